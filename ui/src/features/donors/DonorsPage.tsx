import { errorText, invoke } from "../../shared/bridge";
import type { PageContext } from "../../shared/pageContext";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { donorFormProblem, emptyNewDonor, type NewDonor } from "./donorDirectory";
import { DonorsScreen } from "./DonorsScreen";

// The form survives a switch of page and returns to empty at sign-out; the
// message stays.
const memory = pageMemory<{ newDonor: NewDonor; donorError: string }>(
  () => ({ newDonor: emptyNewDonor(), donorError: "" }),
  ["newDonor"],
);

// The Donors page: the directory drawn from the held lists and the one
// command it sends, Save donor.
export function DonorsPage({ context }: { context: PageContext }) {
  const flight = useSingleFlight();
  const { newDonor, donorError } = memory.use(context.sessionToken);
  const setNewDonor = (donor: NewDonor) => memory.set({ newDonor: donor });
  const setDonorError = (text: string) => memory.set({ donorError: text });
  const onSubmit = () =>
    flight(async () => {
      setDonorError("");
      const donor = memory.get().newDonor;
      const problem = donorFormProblem(donor);
      if (problem) {
        setDonorError(problem);
        return;
      }
      try {
        const donors = await invoke("create_donor", {
          input: { ...donor },
          sessionToken: context.sessionToken,
        });
        context.replaceList("donors", donors);
        setNewDonor(emptyNewDonor());
      } catch (reason) {
        setDonorError(errorText(reason));
      }
    });
  return (
    <DonorsScreen
      language={context.language}
      donorError={donorError}
      donors={context.books.donors}
      donations={context.books.donations}
      selectedYear={context.selectedYear}
      newDonor={newDonor}
      onDonorChange={setNewDonor}
      onSubmit={onSubmit}
      onNavigate={context.onNavigate}
      canEdit={context.canEdit}
    />
  );
}
