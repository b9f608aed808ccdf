import { AccountsPage } from "../features/accounts/AccountsPage";
import { AnnualStatementsPage } from "../features/statements/AnnualStatementsPage";
import { AuditLogPage } from "../features/audit-log/AuditLogScreen";
import { BackupPage } from "../features/backup/BackupPage";
import { DashboardPage } from "../features/dashboard/DashboardPage";
import { DonationsPage } from "../features/donations/DonationsPage";
import { DonorsPage } from "../features/donors/DonorsPage";
import { ExpensesPage } from "../features/expenses/ExpensesScreen";
import { FundsPage } from "../features/funds/FundsPage";
import { HelpScreen } from "../features/help/HelpScreen";
import { AnnualCloseScreen } from "../features/annual-close/AnnualCloseScreen";
import { InternalTransfersPage } from "../features/transfers/InternalTransfersScreen";
import { MonthlyCloseScreen } from "../features/monthly-close/MonthlyCloseScreen";
import { ReportsScreen } from "../features/reports/ReportsScreen";
import { SettingsPage } from "../features/settings/SettingsPage";
import { TransactionsPage } from "../features/transactions/TransactionsPage";
import { WeeklyBatchesPage } from "../features/batches/WeeklyBatchesPage";
import type { PageContext } from "../shared/pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    case "Funds": return <FundsPage context={context} />;
    case "Accounts": return <AccountsPage context={context} />;
    case "Backup": return <BackupPage context={context} />;
    case "Settings": return <SettingsPage context={context} />;
    case "Internal Transfers": return <InternalTransfersPage context={context} />;
    case "Expenses": return <ExpensesPage context={context} />;
    case "Donations": return <DonationsPage context={context} />;
    case "Weekly Batches": return <WeeklyBatchesPage context={context} />;
    case "Audit Log": return <AuditLogPage context={context} />;
    case "Help": return <HelpScreen key="help" language={context.language} userRole={context.user?.role ?? "Viewer"} />;
    case "Dashboard": return <DashboardPage context={context} />;
    case "Donors": return <DonorsPage context={context} />;
    case "Transactions": return <TransactionsPage context={context} />;
    case "Annual Statements": return <AnnualStatementsPage context={context} />;
    case "Monthly Close": return <MonthlyCloseScreen context={context} />;
    case "Annual Close": return <AnnualCloseScreen context={context} />;
    case "Reports": return <ReportsScreen context={context} />;
    default:
      return null;
  }
}
