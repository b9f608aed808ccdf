// The first-run setup page as the shell draws it: the form and its message
// live in a page memory for as long as the window; a refused start-phase
// decision also lands in the message.
import { errorText, invoke } from "../../shared/bridge";
import type { BootstrapPayload } from "../../shared/records";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { initialSetupData, setupCheck, SetupScreen } from "./SetupScreen";

export const setupMemory = pageMemory(() => ({ setupData: initialSetupData(), setupError: "" }));

// `onCreated` takes in the new church's snapshot, with the user name the
// sign-in form is to start from.
export function SetupPage({ onCreated }: { onCreated: (payload: BootstrapPayload, username: string) => void }) {
  const { setupData, setupError } = setupMemory.use("");
  const flight = useSingleFlight();

  const onSubmit = () =>
    flight(async () => {
      setupMemory.set({ setupError: "" });
      const data = setupMemory.get().setupData;
      const problem = setupCheck(data);
      if (problem) {
        setupMemory.set({ setupError: problem });
        return;
      }
      const { confirmPassword: _unsent, ...input } = data;
      try {
        const payload = await invoke("create_initial_setup", { input });
        onCreated(payload, data.username.trim());
        // The rest of the form stays as typed, but the passwords are not kept
        // in memory once the account exists.
        setupMemory.set((held) => ({ setupData: { ...held.setupData, password: "", confirmPassword: "" } }));
      } catch (reason) {
        setupMemory.set({ setupError: errorText(reason) });
      }
    });

  return (
    <SetupScreen
      setupData={setupData}
      setupError={setupError}
      onFieldChange={(field, value) => setupMemory.set((held) => ({ setupData: { ...held.setupData, [field]: value } }))}
      onSubmit={onSubmit}
    />
  );
}
