import { DashboardPage } from "../features/dashboard/DashboardPage";
import { DonorsPage } from "../features/donors/DonorsPage";
import { AnnualStatementsPage } from "../features/statements/AnnualStatementsPage";
import { TransactionsPage } from "../features/transactions/TransactionsPage";
import type { PageContext } from "./pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    case "Dashboard": return <DashboardPage context={context} />;
    case "Donors": return <DonorsPage context={context} />;
    case "Transactions": return <TransactionsPage context={context} />;
    case "Annual Statements": return <AnnualStatementsPage context={context} />;
    default:
      return null;
  }
}
