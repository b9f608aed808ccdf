import { describe, expect, it } from "vitest";
import { checkRemittanceForm, checkTotal, emptyRemittanceForm, inMonth, totalRemitted, type RemittanceForm } from "./remittance";

const form = (changes: Partial<RemittanceForm>): RemittanceForm => ({
  ...emptyRemittanceForm("2026-05-10"),
  account: "Checking",
  recipient: "Conference",
  ...changes,
});
const line = (fund: string, amount: string, notes = "") => ({ fund, amount, notes });

describe("remittance form checks", () => {
  it.each([
    [{ date: "31/31/2026" }, "Enter a valid date using MM/DD/YYYY."],
    [{ account: "" }, "Select the account used for this remittance."],
    [{ recipient: "   " }, "Enter the remittance recipient."],
    [{ lines: [line("", "")] }, "Add at least one fund line for this remittance."],
    [{ lines: [line("", "", "only notes")] }, "Each line must have a selected fund."],
    [{ lines: [line("Missions", "0")] }, "Each line must have a valid amount greater than zero."],
    [{ lines: [line("Missions", "abc")] }, "Each line must have a valid amount greater than zero."],
  ])("%j is refused", (changes, message) => {
    expect(checkRemittanceForm(form(changes), "Auto", "English")).toEqual({ error: message });
  });

  it("answers in Spanish", () => {
    expect(checkRemittanceForm(form({ account: "" }), "Auto", "Spanish")).toEqual({
      error: "Selecciona la cuenta usada para la remesa.",
    });
  });

  it("drops empty lines and sends the read date and cents", () => {
    const checked = checkRemittanceForm(
      form({ date: "05/12/2026", notes: " keep ", lines: [line("Missions", "1,234.5", "May"), line("", "")] }),
      "Auto",
      "English",
    );
    expect(checked).toEqual({
      input: {
        date: "2026-05-12",
        account: "Checking",
        recipient: "Conference",
        reference: "",
        notes: " keep ",
        lines: [{ fund: "Missions", amountCents: 123450, notes: "May" }],
      },
    });
  });
});

describe("conference figures", () => {
  const batches = [
    { date: "2026-05-02", totalCents: 10000, status: "posted" },
    { date: "2026-05-20", totalCents: 5000, status: "posted" },
    { date: "2026-05-21", totalCents: 7000, status: "Voided" },
    { date: "2026-06-01", totalCents: 9000, status: "posted" },
  ];
  it("takes the month's batches, leaving voided ones out", () => {
    const month = inMonth(batches, 2026, 5);
    expect(month.map((batch) => batch.totalCents)).toEqual([10000, 5000]);
    expect(totalRemitted(month, [{ amountCents: 1 }])).toBe(15000);
    expect(totalRemitted([], [{ amountCents: 300 }, { amountCents: 200 }])).toBe(500);
    expect(inMonth(batches, 2026, 12)).toEqual([]);
  });

  it("adds the line amounts that read, counting the others as zero", () => {
    expect(checkTotal([line("A", "$10.00"), line("B", "x"), line("C", "2.5")])).toBe(1250);
  });
});
