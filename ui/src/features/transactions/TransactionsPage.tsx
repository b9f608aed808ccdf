import type { PageContext } from "../../shared/pageContext";
import { TransactionsScreen } from "./TransactionsScreen";

export function TransactionsPage({ context }: { context: PageContext }) {
  const { books } = context;
  return (
    <TransactionsScreen
      language={context.language}
      dateFormat={context.dateFormat}
      donations={books.donations}
      expenses={books.expenses}
      internalTransfers={books.internalTransfers}
      conferenceRemittances={books.conferenceRemittances}
    />
  );
}
