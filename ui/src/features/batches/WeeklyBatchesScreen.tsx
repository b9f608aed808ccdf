import type { FormEvent } from "react";
import { datePatternLabel, displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import type { Language } from "../../shared/i18n/language";
import type { WeeklyBatch, WeeklyBatchForm } from "./batchLogic";
import { batchTexts, statusLabel } from "./texts";

export type WeeklyBatchesScreenProps = {
  language: Language;
  dateFormat: string;
  weeklyBatchError: string;
  weeklyBatches: WeeklyBatch[];
  newWeeklyBatch: WeeklyBatchForm;
  onWeeklyBatchChange: (form: WeeklyBatchForm) => void;
  onSubmit: () => void;
  onCloseBatch: (batch: WeeklyBatch) => void;
  onReopenBatch: (batch: WeeklyBatch) => void;
  canEdit: boolean;
  // A batch's new state after a close or a reopen, read out but not drawn.
  announcement: string;
};

// The weekly batches with their totals, and the form for a new batch.
export function WeeklyBatchesScreen(props: WeeklyBatchesScreenProps) {
  const { language, dateFormat, newWeeklyBatch: form } = props;
  const t = batchTexts(language);
  const pattern = datePatternLabel(dateFormat, language);
  const shown = (date: string) => displayDate(date, dateFormat, language);
  const change = (field: keyof WeeklyBatchForm, value: string) =>
    props.onWeeklyBatchChange({ ...form, [field]: value });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  // The three money columns are right-aligned; their headers are not among
  // the shared table's amount words, so the table is drawn here.
  const columns: [string, boolean][] = [
    [t.title, false],
    [t.weekStart, false],
    [t.weekEnd, false],
    [t.depositDate, false],
    [t.status, false],
    [t.registeredTotal, true],
    [t.countedTotal, true],
    [t.difference, true],
    [t.action, false],
  ];
  const amountClass = (index: number) => (columns[index][1] ? "amount" : undefined);

  const actionCell = (batch: WeeklyBatch) => {
    if (!props.canEdit) return t.readOnly;
    return batch.status === "closed" ? (
      <button type="button" onClick={() => props.onReopenBatch(batch)}>
        {t.reopen}
      </button>
    ) : (
      <button type="button" className="primary" onClick={() => props.onCloseBatch(batch)}>
        {t.close}
      </button>
    );
  };

  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.weeklyGiving}</p>
            <h2>{t.donationBatches}</h2>
          </div>
        </div>
        {props.weeklyBatchError && <p className="error-message" role="alert">{props.weeklyBatchError}</p>}
        <p className="visually-hidden" role="status">
          {props.announcement}
        </p>
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                {columns.map(([name], index) => (
                  <th key={index} className={amountClass(index)}>
                    {name}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {props.weeklyBatches.length === 0 ? (
                <tr>
                  <td colSpan={columns.length}>{t.noBatches}</td>
                </tr>
              ) : (
                props.weeklyBatches.map((batch) => {
                  const closed = batch.status === "closed";
                  const cells = [
                    batch.title,
                    shown(batch.weekStartDate),
                    shown(batch.weekEndDate),
                    batch.depositDate ? shown(batch.depositDate) : "-",
                    statusLabel(batch.status, language),
                    formatMoney(batch.totalCents),
                    closed ? formatMoney(batch.countedTotalCents) : "—",
                    closed ? formatMoney(batch.differenceCents) : "—",
                    actionCell(batch),
                  ];
                  return (
                    <tr key={batch.id}>
                      {cells.map((cell, index) => (
                        <td key={index} className={amountClass(index)}>
                          {cell}
                        </td>
                      ))}
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>
      </section>
      {props.canEdit ? (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{t.weeklyRegister}</p>
            <h2>{t.newWeeklyBatch}</h2>
          </div>
          <form className="stacked-form" onSubmit={submit}>
            <label>
              {t.title}
              <input
                type="text"
                name="title"
                value={form.title}
                placeholder={t.weekTitlePlaceholder}
                onChange={(event) => change("title", event.target.value)}
              />
            </label>
            <label>
              {t.weekStart} *
              <input
                type="text"
                name="weekStartDate"
                value={form.weekStartDate}
                placeholder={pattern}
                onChange={(event) => change("weekStartDate", event.target.value)}
              />
            </label>
            <label>
              {t.weekEnd} *
              <input
                type="text"
                name="weekEndDate"
                value={form.weekEndDate}
                placeholder={pattern}
                onChange={(event) => change("weekEndDate", event.target.value)}
              />
            </label>
            <label>
              {t.depositDate}
              <input
                type="text"
                name="depositDate"
                value={form.depositDate}
                placeholder={pattern}
                onChange={(event) => change("depositDate", event.target.value)}
              />
            </label>
            <label>
              {t.notes}
              <input
                type="text"
                name="notes"
                value={form.notes}
                onChange={(event) => change("notes", event.target.value)}
              />
            </label>
            <button type="submit" className="primary full-width">
              {t.saveWeeklyBatch}
            </button>
          </form>
        </section>
      ) : (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{t.readOnly}</p>
            <h2>{t.viewerAccess}</h2>
            <p className="muted-note">{t.viewerNote}</p>
          </div>
        </section>
      )}
    </div>
  );
}
