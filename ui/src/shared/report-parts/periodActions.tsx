// The calculate, close and reopen actions of a period page (a month or a
// year), with the state of its two dialogs.
import { useRef, useState, type FormEvent, type ReactNode, type RefObject } from "react";
import { errorText, invoke } from "../bridge";
import { formatMoney } from "../format/money";
import { renderBackendMessage } from "../i18n/backendMessages";
import { closeStatusWord, sharedText } from "../i18n/dictionary";
import { monthName, type Language } from "../i18n/language";
import type { PageContext } from "../pageContext";
import type { AnnualSummary, MonthlySummary } from "../records";
import { useSingleFlight } from "../singleFlight";
import { PeriodCloseDialog, PeriodReopenDialog, type PeriodDialogTexts } from "./PeriodDialogs";

// A month's or a year's summary; the page reads the figures both carry.
export type PeriodSummary = MonthlySummary | AnnualSummary;

// The texts both pages' dictionaries hold under the same keys.
export type PeriodCloseTexts = PeriodDialogTexts & {
  eyebrow: string;
  heading: string;
  calculate: string;
  printChecklist: string;
  readOnly: string;
  reviewTitle: string;
  reviewHasItems: string;
  reviewClean: string;
  fixCritical: string;
  checklistEyebrow: string;
  checklistHeading: string;
  checklist: readonly string[];
  totalIncome: string;
  totalIncomeHelper: string;
  totalExpenses: string;
  totalExpensesHelper: string;
  net: string;
  netHelper: string;
  closeStatus: string;
  closedAt: string;
  stillEditable: string;
  emptyEyebrow: string;
  emptyHeading: string;
  emptyText: string;
  draftEyebrow: string;
  executiveSummary: string;
  netActivity: string;
  notes: string;
  calculateFirst: string;
  exportCsv: string;
  print: string;
  incomeShort: string;
  expensesShort: string;
  netShort: string;
  reasonRequired: string;
};

// What a period page reads of the shell: the selected period, its held
// summary with its message line, and the operations that replace them.
export type PeriodContext = Pick<
  PageContext,
  | "language"
  | "dateFormat"
  | "sessionToken"
  | "canEdit"
  | "selectedMonth"
  | "selectedYear"
  | "periodResults"
  | "setMonthlySummary"
  | "setMonthlySummaryError"
  | "setAnnualSummary"
  | "setAnnualSummaryError"
  | "reloadCloseStatuses"
>;

// A month or a year: where its summary is held, which commands serve it and
// what runs after a close or a reopen. Each command's answer is held as the
// period's summary, and answered.
export type Period<S extends PeriodSummary> = {
  label: string | number;
  summary: S | null;
  error: string;
  setError: (text: string) => void;
  load: () => Promise<S>;
  close: (notes: string) => Promise<S>;
  reopen: (notes: string) => Promise<S>;
  closeMessages: "closeMonth" | "closeYear";
  afterChange: () => Promise<void>;
};

export function monthPeriod(context: PeriodContext): Period<MonthlySummary> {
  const { selectedMonth, sessionToken } = context;
  const { year, month } = selectedMonth;
  const hold = async (answer: Promise<MonthlySummary>) => {
    const summary = await answer;
    context.setMonthlySummary(summary);
    return summary;
  };
  return {
    label: `${monthName(month, context.language)} ${year}`,
    summary: context.periodResults.monthlySummary,
    error: context.periodResults.monthlySummaryError,
    setError: context.setMonthlySummaryError,
    load: () => hold(invoke("get_monthly_summary", { input: { year, month }, sessionToken })),
    close: (notes) => hold(invoke("close_month", { input: { year, month, notes }, sessionToken })),
    reopen: (notes) => hold(invoke("reopen_month", { input: { year, month, notes }, sessionToken })),
    closeMessages: "closeMonth",
    // The entry screens' closed-month warnings are fresh before the dialog
    // closes.
    afterChange: context.reloadCloseStatuses,
  };
}

export function yearPeriod(context: PeriodContext): Period<AnnualSummary> {
  const { selectedYear: year, sessionToken } = context;
  const hold = async (answer: Promise<AnnualSummary>) => {
    const summary = await answer;
    context.setAnnualSummary(summary);
    return summary;
  };
  return {
    label: year,
    summary: context.periodResults.annualSummary,
    error: context.periodResults.annualSummaryError,
    setError: context.setAnnualSummaryError,
    load: () => hold(invoke("get_annual_summary", { input: { year }, sessionToken })),
    close: (notes) => hold(invoke("close_year", { input: { year, notes }, sessionToken })),
    reopen: (notes) => hold(invoke("reopen_year", { input: { year, notes }, sessionToken })),
    closeMessages: "closeYear",
    afterChange: async () => {},
  };
}

export type PeriodActions<S extends PeriodSummary = PeriodSummary> = {
  texts: PeriodCloseTexts;
  language: Language;
  dateFormat: string;
  canClose: boolean;
  summary: S | null;
  error: string;
  onCalculate: () => Promise<void>;
  openClose: () => void;
  openReopen: () => void;
  dialogs: ReactNode;
  // The page's status line, which takes the focus when a close or reopen
  // has disabled the button that opened its dialog.
  statusRef: RefObject<HTMLInputElement>;
  // The period's new state after a close or a reopen, for the page's live
  // status region; empty until then, and again whenever a dialog opens.
  announcement: string;
};

// The calculate, close and reopen actions of a period page, with the state of
// its two dialogs. The dialogs only live while the page is drawn: they cover
// the whole window, so no page switch can happen under them.
export function usePeriodActions<S extends PeriodSummary>(
  period: Period<S>,
  context: PeriodContext,
  t: PeriodCloseTexts,
): PeriodActions<S> {
  const { language } = context;
  const summary = period.summary;
  const [closeDialog, setCloseDialog] = useState<{ notes: string } | null>(null);
  const [reopenDialog, setReopenDialog] = useState<{ reason: string } | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const statusRef = useRef<HTMLInputElement>(null);
  const announce = (changed: S) =>
    setAnnouncement(`${period.label} · ${t.closeStatus}: ${closeStatusWord(changed.closeStatus, language)}`);
  const calculateFlight = useSingleFlight();
  const closeFlight = useSingleFlight();
  const reopenFlight = useSingleFlight();

  const onCalculate = () =>
    calculateFlight(async () => {
      period.setError("");
      try {
        await period.load();
      } catch (reason) {
        period.setError(errorText(reason));
      }
    });

  const onConfirmClose = (event: FormEvent) => {
    event.preventDefault();
    return closeFlight(async () => {
      if (!closeDialog) return;
      period.setError("");
      try {
        const closed = await period.close(closeDialog.notes);
        await period.afterChange();
        setCloseDialog(null);
        announce(closed);
      } catch (reason) {
        period.setError(renderBackendMessage(errorText(reason), period.closeMessages, language));
      }
    });
  };

  const onConfirmReopen = (event: FormEvent) => {
    event.preventDefault();
    return reopenFlight(async () => {
      if (!reopenDialog) return;
      period.setError("");
      if (reopenDialog.reason.trim() === "") {
        period.setError(t.reasonRequired);
        return;
      }
      try {
        const reopened = await period.reopen(reopenDialog.reason);
        await period.afterChange();
        setReopenDialog(null);
        announce(reopened);
      } catch (reason) {
        period.setError(errorText(reason));
      }
    });
  };

  const summaryLine = summary
    ? `${t.incomeShort}: ${formatMoney(summary.totalIncomeCents)} · ${t.expensesShort}: ${formatMoney(summary.totalExpenseCents)} · ${t.netShort}: ${formatMoney(summary.netCents)}`
    : null;
  const currentStatus = summary
    ? `${sharedText(language, "currentStatus")}: ${closeStatusWord(summary.closeStatus, language)}`
    : null;

  const dialogs = (
    <>
      {closeDialog && (
        <PeriodCloseDialog
          texts={t}
          period={period.label}
          summaryLine={summaryLine}
          currentStatus={currentStatus}
          text={closeDialog.notes}
          error={period.error}
          onTextChange={(notes) => setCloseDialog({ notes })}
          onCancel={() => setCloseDialog(null)}
          onSubmit={onConfirmClose}
          focusAfter={() => statusRef.current}
        />
      )}
      {reopenDialog && (
        <PeriodReopenDialog
          texts={t}
          period={period.label}
          summaryLine={summaryLine}
          currentStatus={currentStatus}
          text={reopenDialog.reason}
          error={period.error}
          onTextChange={(reason) => setReopenDialog({ reason })}
          onCancel={() => setReopenDialog(null)}
          onSubmit={onConfirmReopen}
          focusAfter={() => statusRef.current}
        />
      )}
    </>
  );

  return {
    texts: t,
    language,
    dateFormat: context.dateFormat,
    canClose: context.canEdit,
    summary,
    error: period.error,
    onCalculate,
    openClose: () => {
      period.setError("");
      setAnnouncement("");
      setCloseDialog({ notes: "" });
    },
    openReopen: () => {
      period.setError("");
      setAnnouncement("");
      setReopenDialog({ reason: "" });
    },
    dialogs,
    statusRef,
    announcement,
  };
}
