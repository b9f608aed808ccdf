import type { PageContext } from "../../shared/pageContext";
import { DashboardScreen } from "./DashboardScreen";

export function DashboardPage({ context }: { context: PageContext }) {
  return (
    <DashboardScreen
      donations={context.books.donations}
      summaryCards={context.summaryCards}
      onNavigate={context.onNavigate}
      language={context.language}
      dateFormat={context.dateFormat}
    />
  );
}
