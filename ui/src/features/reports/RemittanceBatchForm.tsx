// The remittance batch form of the conference tab: date, account, recipient,
// reference and notes, then one line per conference fund, each with what the
// fund holds through the batch's date.
import type { FormEvent } from "react";
import { accountBalanceThrough, fundBalanceThrough } from "../../shared/balances";
import { datePatternLabel, displayDate, readDate } from "../../shared/format/dates";
import { formatMoney, tidyAmount } from "../../shared/format/money";
import type { Language } from "../../shared/i18n/language";
import type { PageContext } from "../../shared/pageContext";
import { checkTotal, emptyRemittanceLine, type RemittanceForm, type RemittanceLine } from "./remittance";
import { reportTexts } from "./texts";

const isActive = (record: { status: string }) => record.status.toLowerCase() === "active";

// What a fund or an account holds, red when below zero; nothing while none is
// chosen.
function Available({ label, amount }: { label: string; amount: number | null }) {
  if (amount === null) return null;
  return (
    <p className={amount < 0 ? "danger-note" : "muted-note"}>
      {label}: {formatMoney(amount)}
    </p>
  );
}

export function RemittanceBatchForm(props: {
  context: PageContext;
  reportLanguage: Language;
  form: RemittanceForm;
  setForm: (update: (held: RemittanceForm) => RemittanceForm) => void;
  onSubmit: (event: FormEvent) => void;
}) {
  const { context, form, setForm } = props;
  const { language, dateFormat, books } = context;
  const tS = reportTexts(language);
  const tC = reportTexts(props.reportLanguage);
  const formDate = readDate(form.date, dateFormat, language) ?? form.date;
  const conferenceFunds = books.funds.filter((fund) => isActive(fund) && fund.fundScope === "conference");
  const activeAccounts = books.accounts.filter(isActive);

  const setField = (field: "date" | "account" | "recipient" | "reference" | "notes", value: string) =>
    setForm((held) => ({ ...held, [field]: value }));
  const changeLine = (index: number, changes: Partial<RemittanceLine>) =>
    setForm((held) => ({
      ...held,
      lines: held.lines.map((line, at) => (at === index ? { ...line, ...changes } : line)),
    }));
  const removeLine = (index: number) =>
    setForm((held) => {
      const lines = held.lines.filter((_, at) => at !== index);
      return { ...held, lines: lines.length > 0 ? lines : [emptyRemittanceLine()] };
    });

  return (
    <form className="stacked-form" onSubmit={props.onSubmit}>
      <label>
        {tC.date} *
        <input
          value={displayDate(form.date, dateFormat, language)}
          placeholder={datePatternLabel(dateFormat, language)}
          onChange={(event) => setField("date", event.target.value)}
        />
      </label>
      <label>
        {tC.account} *
        <select value={form.account} onChange={(event) => setField("account", event.target.value)}>
          <option value="">{tC.select}</option>
          {activeAccounts.map((account) => (
            <option key={String(account.id)} value={account.name}>
              {account.name}
            </option>
          ))}
        </select>
      </label>
      <Available
        label={tS.availableInAccount}
        amount={form.account === "" ? null : accountBalanceThrough(form.account, formDate, books.accounts, books)}
      />
      <label>
        {tC.recipient} *
        <input value={form.recipient} onChange={(event) => setField("recipient", event.target.value)} />
      </label>
      <label>
        {tC.referenceCheck}
        <input value={form.reference} onChange={(event) => setField("reference", event.target.value)} />
      </label>
      <label>
        {tC.notes}
        <textarea value={form.notes} onChange={(event) => setField("notes", event.target.value)} />
      </label>
      <div className="panel soft-panel">
        <p className="eyebrow">{tC.fundLines}</p>
        <h3>
          {tC.checkTotal}: {formatMoney(checkTotal(form.lines))}
        </h3>
        <button type="button" onClick={() => setForm((held) => ({ ...held, lines: [...held.lines, emptyRemittanceLine()] }))}>
          {tC.addLine}
        </button>
        {form.lines.map((line, index) => (
          <div className="inline-grid remittance-line" key={index}>
            <div>
              <label>
                {tC.fund} *
                <select value={line.fund} onChange={(event) => changeLine(index, { fund: event.target.value })}>
                  <option value="">{tC.select}</option>
                  {conferenceFunds.map((fund) => (
                    <option key={String(fund.id)} value={fund.name}>
                      {fund.name}
                    </option>
                  ))}
                </select>
              </label>
              <Available
                label={tS.availableInFund}
                amount={line.fund === "" ? null : fundBalanceThrough(line.fund, formDate, books.funds, books)}
              />
            </div>
            <label>
              {tC.amount} *
              <input
                inputMode="decimal"
                placeholder="$0.00"
                value={line.amount}
                onChange={(event) => changeLine(index, { amount: event.target.value })}
                onBlur={(event) => changeLine(index, { amount: tidyAmount(event.target.value) })}
              />
            </label>
            <label>
              {tC.notes}
              <input value={line.notes} onChange={(event) => changeLine(index, { notes: event.target.value })} />
            </label>
            <button type="button" onClick={() => removeLine(index)}>
              {tC.remove}
            </button>
          </div>
        ))}
      </div>
      <button type="submit" className="primary full-width">
        {tC.saveRemittance}
      </button>
    </form>
  );
}
