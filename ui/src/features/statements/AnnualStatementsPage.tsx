import { errorText, invoke } from "../../shared/bridge";
import type { PageContext } from "../../shared/pageContext";
import { useSingleFlight } from "../../shared/singleFlight";
import { AnnualStatementsScreen } from "./AnnualStatementsScreen";
import { pageTexts, statementsRequest } from "./statementTexts";

// The Annual Statements page. Its filters, letters and message are held by
// the shell: the header's year moves the filters and empties the letters.
export function AnnualStatementsPage({ context }: { context: PageContext }) {
  const flight = useSingleFlight();
  const { statementFilters, setDonorStatements, setDonorStatementsError } = context;
  const onGenerate = () =>
    flight(async () => {
      setDonorStatementsError("");
      try {
        const answer = await invoke("get_annual_donor_statements", {
          input: statementsRequest(statementFilters),
          sessionToken: context.sessionToken,
        });
        const statements = Array.isArray(answer) ? answer : [];
        setDonorStatements(statements);
        if (statements.length === 0) setDonorStatementsError(pageTexts(context.language).noneFound);
      } catch (reason) {
        // The letters of the last generation stay on screen.
        setDonorStatementsError(errorText(reason));
      }
    });
  return (
    <AnnualStatementsScreen
      language={context.language}
      dateFormat={context.dateFormat}
      churchProfile={context.churchProfile}
      donors={context.books.donors}
      filters={statementFilters}
      statements={context.donorStatements}
      error={context.donorStatementsError}
      onFiltersChange={context.setStatementFilters}
      onGenerate={onGenerate}
    />
  );
}
