import { WeeklyBatchesPage } from "../features/batches/WeeklyBatchesPage";
import { DonationsPage } from "../features/donations/DonationsPage";
import type { PageContext } from "./pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    case "Donations": return <DonationsPage context={context} />;
    case "Weekly Batches": return <WeeklyBatchesPage context={context} />;
    default:
      return null;
  }
}
