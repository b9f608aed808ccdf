// The Reports page: the conference report with its remittance form and
// history, and the monthly board report, one at a time behind two tabs. The
// page holds what both tabs share (the month, the print mark, the remittance
// form and its void dialog); each tab draws itself.
import { useState, type FormEvent } from "react";
import { flushSync } from "react-dom";
import { errorText, invoke } from "../../shared/bridge";
import { printInMode } from "../../shared/exports";
import { todayLocal } from "../../shared/format/dates";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { languageOf, type Language } from "../../shared/i18n/language";
import type { ConferenceRemittanceBatch } from "../../shared/records";
import { PeriodMonthField, PeriodYearField } from "../../shared/report-parts/PeriodClose";
import { voidWithReason } from "../../shared/void-dialog/VoidReasonDialog";
import type { PageContext } from "../../shared/pageContext";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { BoardPanel } from "./BoardPanel";
import { ConferencePanel, RemittanceVoidDialog } from "./ConferencePanel";
import { checkRemittanceForm, emptyRemittanceForm, type RemittanceForm } from "./remittance";
import { reportTexts } from "./texts";

type Tab = "conference" | "board";

// The remittance batch form and its message outlive a page switch and a
// sign-out alike: the next user finds a half-entered batch where it was left.
// A restore empties the form, whose accounts and funds came from the books it
// replaced.
const remittanceMemory = pageMemory(
  () => ({ form: emptyRemittanceForm(todayLocal()), remittanceError: "" }),
  [],
  ["form"],
);

export function ReportsScreen({ context }: { context: PageContext }) {
  const { language, dateFormat, selectedMonth, sessionToken } = context;
  const { year, month } = selectedMonth;
  const tS = reportTexts(language);
  const [tab, setTab] = useState<Tab>("conference");
  const [conferenceLanguage, setConferenceLanguage] = useState<Language>(languageOf(language));
  const [boardLanguage, setBoardLanguage] = useState<Language>(languageOf(language));
  const [printing, setPrinting] = useState<Tab | null>(null);
  const [voidDialog, setVoidDialog] = useState<{ batch: ConferenceRemittanceBatch; reason: string } | null>(null);

  const { form, remittanceError } = remittanceMemory.use(sessionToken);
  const setForm = (update: (held: RemittanceForm) => RemittanceForm) =>
    remittanceMemory.set((held) => ({ form: update(held.form) }));
  const setRemittanceError = (message: string) => remittanceMemory.set({ remittanceError: message });
  const remittanceMessage = (reason: unknown) => renderBackendMessage(errorText(reason), "remittanceBatch", language);

  const calculateFlight = useSingleFlight();
  const boardFlight = useSingleFlight();
  const saveFlight = useSingleFlight();
  const voidFlight = useSingleFlight();

  const changeMonth = (nextYear: number, nextMonth: number) => {
    context.setSelectedMonth({ year: nextYear, month: nextMonth });
    context.setConferenceReport(null);
    context.setConferenceReportError("");
    context.setMonthlySummary(null);
    context.setMonthlySummaryError("");
  };

  const loadConferenceReport = async () => {
    context.setConferenceReportError("");
    try {
      context.setConferenceReport(await invoke("get_conference_report", { input: { year, month }, sessionToken }));
    } catch (reason) {
      context.setConferenceReportError(errorText(reason));
    }
  };

  const onLoadMonthlySummary = () =>
    boardFlight(async () => {
      context.setMonthlySummaryError("");
      try {
        context.setMonthlySummary(await invoke("get_monthly_summary", { input: { year, month }, sessionToken }));
      } catch (reason) {
        context.setMonthlySummaryError(errorText(reason));
      }
    });

  const onSaveRemittance = (event: FormEvent) => {
    event.preventDefault();
    return saveFlight(async () => {
      setRemittanceError("");
      const checked = checkRemittanceForm(form, dateFormat, language);
      if ("error" in checked) {
        setRemittanceError(checked.error);
        return;
      }
      try {
        const answer = await invoke("create_conference_remittance_batch", { input: checked.input, sessionToken });
        context.applyRemittanceLists(answer);
        remittanceMemory.set({ form: emptyRemittanceForm(todayLocal()) });
      } catch (reason) {
        setRemittanceError(remittanceMessage(reason));
        return;
      }
      await loadConferenceReport();
    });
  };

  const onConfirmVoid = () =>
    voidFlight(async () => {
      setRemittanceError("");
      if (!voidDialog) return;
      const voided = await voidWithReason({
        reason: voidDialog.reason,
        required: tS.voidReasonRequired,
        setError: setRemittanceError,
        shownAs: (message) => remittanceMessage(message),
        run: async (reason) => {
          const input = { id: voidDialog.batch.id, reason };
          context.applyRemittanceLists(await invoke("void_conference_remittance_batch", { input, sessionToken }));
          setVoidDialog(null);
        },
      });
      if (voided) await loadConferenceReport();
    });

  // The chosen report carries the active mark before the print starts; the
  // mark goes when the print is over, unless another print has taken it.
  const printTab = (which: Tab) => {
    flushSync(() => setPrinting(which));
    void printInMode("report", () => setPrinting((held) => (held === which ? null : held)));
  };
  const printClass = (which: Tab) =>
    `printable-report ${printing === which ? "active-print-report" : "inactive-print-report"}`;

  // The month and the report's language, above either report.
  const toolbar = (reportLanguage: Language, onLanguage: (value: Language) => void) => (
    <div className="toolbar three-columns no-print">
      <PeriodYearField label={tS.year} year={year} onChange={(nextYear) => changeMonth(nextYear, month)} />
      <PeriodMonthField label={tS.month} month={month} onChange={(nextMonth) => changeMonth(year, nextMonth)} />
      <label>
        {tS.reportLanguage}
        <select value={reportLanguage} onChange={(event) => onLanguage(languageOf(event.target.value))}>
          <option value="Spanish">{tS.spanish}</option>
          <option value="English">{tS.english}</option>
        </select>
      </label>
    </div>
  );

  return (
    <section className="panel page-panel">
      <div className="panel-header no-print">
        <div>
          <p className="eyebrow">{tS.reportsEyebrow}</p>
          <h2>{tS.reportsHeading}</h2>
        </div>
      </div>
      <div className="report-tabs no-print" role="group" aria-label={tS.chooseReport}>
        <button
          type="button"
          className={tab === "conference" ? "report-tab active" : "report-tab"}
          onClick={() => setTab("conference")}
        >
          {tS.conferenceTab}
        </button>
        <button
          type="button"
          className={tab === "board" ? "report-tab active" : "report-tab"}
          onClick={() => setTab("board")}
        >
          {tS.boardTab}
        </button>
      </div>
      <div className="report-workspace single-report-workspace">
        {tab === "conference" ? (
          <ConferencePanel
            context={context}
            reportLanguage={conferenceLanguage}
            toolbar={toolbar(conferenceLanguage, setConferenceLanguage)}
            printClassName={printClass("conference")}
            onCalculate={() => calculateFlight(loadConferenceReport)}
            onPrint={() => printTab("conference")}
            form={form}
            setForm={setForm}
            remittanceError={remittanceError}
            onSaveRemittance={onSaveRemittance}
            onVoid={(batch) => {
              setRemittanceError("");
              setVoidDialog({ batch, reason: "" });
            }}
          />
        ) : (
          <BoardPanel
            context={context}
            reportLanguage={boardLanguage}
            toolbar={toolbar(boardLanguage, setBoardLanguage)}
            printClassName={printClass("board")}
            onCalculate={onLoadMonthlySummary}
            onPrint={() => printTab("board")}
          />
        )}
      </div>

      {voidDialog && (
        <RemittanceVoidDialog
          context={context}
          batch={voidDialog.batch}
          reason={voidDialog.reason}
          error={remittanceError}
          onReasonChange={(reason) => setVoidDialog((held) => (held ? { ...held, reason } : held))}
          onSubmit={onConfirmVoid}
          onCancel={() => setVoidDialog(null)}
        />
      )}
    </section>
  );
}
