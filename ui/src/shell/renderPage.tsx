import { AuditLogPage } from "../features/audit-log/AuditLogScreen";
import { HelpScreen } from "../features/help/HelpScreen";
import type { PageContext } from "./pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    case "Audit Log": return <AuditLogPage context={context} />;
    case "Help": return <HelpScreen key="help" language={context.language} userRole={context.user?.role ?? "Viewer"} />;
    default:
      return null;
  }
}
