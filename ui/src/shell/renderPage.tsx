import { DonationsPage } from "../features/donations/DonationsPage";
import { ExpensesPage } from "../features/expenses/ExpensesScreen";
import { InternalTransfersPage } from "../features/transfers/InternalTransfersScreen";
import { WeeklyBatchesPage } from "../features/batches/WeeklyBatchesPage";
import type { PageContext } from "./pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    case "Internal Transfers": return <InternalTransfersPage context={context} />;
    case "Expenses": return <ExpensesPage context={context} />;
    case "Donations": return <DonationsPage context={context} />;
    case "Weekly Batches": return <WeeklyBatchesPage context={context} />;
    default:
      return null;
  }
}
