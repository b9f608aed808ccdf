import { errorText, invoke } from "../../shared/bridge";
import type { PageContext } from "../../shell/pageContext";
import { useSingleFlight } from "../../shell/singleFlight";
import type { BookRecord } from "../../shell/types";
import { donorFormProblem, emptyNewDonor } from "./donorDirectory";
import { DonorsScreen } from "./DonorsScreen";

// The Donors page: the directory drawn from the held lists and the one
// command it sends, Save donor. The form and its message are held by the
// shell, so they survive a switch of page.
export function DonorsPage({ context }: { context: PageContext }) {
  const flight = useSingleFlight();
  const { newDonor, setNewDonor, setDonorError } = context;
  const onSubmit = () =>
    flight(async () => {
      setDonorError("");
      const problem = donorFormProblem(newDonor);
      if (problem) {
        setDonorError(problem);
        return;
      }
      try {
        const donors = await invoke<BookRecord[]>("create_donor", {
          input: { ...newDonor },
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
      donorError={context.donorError}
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
