import { AuditLogPage } from "../features/audit-log/AuditLogScreen";
import { HelpScreen } from "../features/help/HelpScreen";
import { AnnualCloseScreen } from "../features/annual-close/AnnualCloseScreen";
import { MonthlyCloseScreen } from "../features/monthly-close/MonthlyCloseScreen";
import { ReportsScreen } from "../features/reports/ReportsScreen";
import type { PageContext } from "./pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    case "Audit Log": return <AuditLogPage context={context} />;
    case "Help": return <HelpScreen key="help" language={context.language} userRole={context.user?.role ?? "Viewer"} />;
    case "Monthly Close": return <MonthlyCloseScreen context={context} />;
    case "Annual Close": return <AnnualCloseScreen context={context} />;
    case "Reports": return <ReportsScreen context={context} />;
    default:
      return null;
  }
}
