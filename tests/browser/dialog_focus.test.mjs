// After a dialog's action the keyboard stays where the user was, in both
// languages: a void leaves the focus on the list it voided from (the row
// is gone, so on its heading); a month's or a year's close or reopen, which
// disables the button that opened the dialog, leaves it on the page's status
// line; a weekly batch's close leaves it on the row's button, which now
// reopens. Each close or reopen says the new state in the page's live status
// region. The next Tab goes on within the page, never back to the sidebar's
// first button.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, openPage, setUpBooks, signIn, startHost } from "./lib/harness.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const now = new Date();
const thisYear = now.getFullYear();
const thisMonth = now.getMonth() + 1;
// A year without activity whose twelve months are closed beforehand, so that
// the year itself can close.
const closedYear = thisYear - 2;
const spanishMonths = ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"];

const languages = [
  {
    language: "English",
    dashboard: "Dashboard",
    donations: "Donations",
    weeklyBatches: "Weekly Batches",
    monthlyClose: "Monthly Close",
    annualClose: "Annual Close",
    void: "Void",
    voidDonation: "Void donation",
    reason: "Reason *",
    donationList: "Donation list",
    status: "Status",
    year: "Year",
    closeStatus: "Close status",
    closed: "closed",
    reopened: "reopened",
    monthName: now.toLocaleString("en-US", { month: "long" }),
    batch: { close: "Close", closeDialog: "Confirm weekly close", confirm: "Confirm batch close", reopen: "Reopen" },
    month: {
      calculate: "Calculate month",
      close: "Close month",
      closeDialog: "Confirm monthly close",
      notes: "Closing notes",
      confirmClose: "Confirm month close",
      reopen: "Reopen",
      reopenDialog: "Confirm monthly reopen",
      reason: "Reopen reason *",
      confirmReopen: "Confirm reopen",
    },
    annual: {
      calculate: "Calculate year",
      close: "Close year",
      closeDialog: "Confirm annual close",
      notes: "Annual closing notes",
      confirmClose: "Confirm year close",
    },
  },
  {
    language: "Spanish",
    dashboard: "Panel principal",
    donations: "Donaciones",
    weeklyBatches: "Cierre semanal",
    monthlyClose: "Cierre mensual",
    annualClose: "Cierre anual",
    void: "Anular",
    voidDonation: "Anular donación",
    reason: "Razón *",
    donationList: "Lista de donaciones",
    status: "Estado",
    year: "Año",
    closeStatus: "Estado de cierre",
    closed: "cerrado",
    reopened: "reabierto",
    monthName: spanishMonths[now.getMonth()],
    batch: { close: "Cerrar", closeDialog: "Confirmar cierre semanal", confirm: "Confirmar cierre del lote", reopen: "Reabrir" },
    month: {
      calculate: "Calcular mes",
      close: "Cerrar mes",
      closeDialog: "Confirmar cierre mensual",
      notes: "Notas de cierre",
      confirmClose: "Confirmar cierre del mes",
      reopen: "Reabrir",
      reopenDialog: "Confirmar reapertura mensual",
      reason: "Razón de reapertura *",
      confirmReopen: "Confirmar reapertura",
    },
    annual: {
      calculate: "Calcular año",
      close: "Cerrar año",
      closeDialog: "Confirmar cierre anual",
      notes: "Notas de cierre anual",
      confirmClose: "Confirmar cierre del año",
    },
  },
];

// Waits until `locator` holds the focus, and answers what holds it if it
// never does.
async function expectFocusOn(page, locator, what) {
  const element = await locator.elementHandle();
  try {
    await page.waitForFunction((target) => target === document.activeElement, element);
  } catch {
    const holder = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120) ?? "nothing");
    assert.fail(`the focus is not on ${what} but on ${holder}`);
  }
}

// The next Tab stays in the workspace: it does not start over at the sidebar.
async function expectTabStaysOnPage(page) {
  await page.keyboard.press("Tab");
  const inWorkspace = await page.evaluate(() => document.activeElement?.closest(".workspace") !== null);
  assert.ok(inWorkspace, "Tab left the page for the sidebar");
}

const liveStatus = (page) => page.locator('.page-panel [role="status"].visually-hidden');

// Opens a dialog with `opener`, types `text` into its field `field` (when it
// has one), confirms it and waits until it has closed.
async function confirmDialog(page, { opener, name, field, text, confirm }) {
  await opener.click();
  const dialog = page.getByRole("dialog", { name });
  if (field) await dialog.getByLabel(field).fill(text);
  await dialog.getByRole("button", { name: confirm }).click();
  await dialog.waitFor({ state: "detached" });
}

// After a period's close or reopen: the dialog's opener is disabled, the
// status line holds the focus and shows `word`, and `announcement` is read
// out.
async function expectStatusLine(page, { opener, status, word, announcement }) {
  assert.equal(await opener.isDisabled(), true);
  await expectFocusOn(page, status, "the status line");
  assert.equal(await status.inputValue(), word);
  assert.equal(await liveStatus(page).innerText(), announcement);
}

for (const t of languages) {
  test(`focus after a void, a weekly batch close, a month close and reopen, and a year close (${t.language})`, async () => {
    const host = await startHost();
    try {
      const { run, donor } = await setUpBooks(host, { language: t.language });
      const date = `${thisYear}-${String(thisMonth).padStart(2, "0")}-01`;
      const gift = { date, donorId: donor.id, weeklyBatchId: null, fund: "General", account: "Checking", reference: "" };
      for (const amountCents of [2500, 4000]) await run("create_donation", { ...gift, amountCents });
      await run("create_weekly_batch", { title: "Week one", weekStartDate: date, weekEndDate: date, depositDate: "", notes: "" });
      for (let month = 1; month <= 12; month += 1) await run("close_month", { year: closedYear, month, notes: "" });

      const page = await openApp(browser, host);
      await signIn(page, "admin", "admin password", t.dashboard);
      const button = (name) => page.getByRole("button", { name, exact: true });
      const status = page.locator(".toolbar").getByLabel(t.status, { exact: true });

      // A void: the voided row leaves the list, so its heading takes the focus.
      await openPage(page, t.donations);
      await confirmDialog(page, {
        opener: page.locator(".page-panel tbody tr").first().getByRole("button", { name: t.void, exact: true }),
        name: t.voidDonation,
        field: t.reason,
        text: "Entered twice",
        confirm: t.voidDonation,
      });
      await expectFocusOn(page, page.getByRole("heading", { name: t.donationList }), "the list's heading");
      assert.equal(await page.locator(".page-panel tbody tr").count(), 1);
      await expectTabStaysOnPage(page);

      // A weekly batch close: the row's button stays, and now reopens.
      await openPage(page, t.weeklyBatches);
      const batchButton = page.locator(".page-panel tbody tr").first().getByRole("button");
      await confirmDialog(page, { opener: batchButton, name: t.batch.closeDialog, confirm: t.batch.confirm });
      await expectFocusOn(page, batchButton.filter({ hasText: t.batch.reopen }), "the row's button");
      assert.equal(await liveStatus(page).innerText(), `Week one · ${t.status}: ${t.closed}`);

      // A month close, then its reopen: each disables its own opener.
      await openPage(page, t.monthlyClose);
      await button(t.month.calculate).click();
      const m = t.month;
      await confirmDialog(page, { opener: button(m.close), name: m.closeDialog, field: m.notes, text: "Reviewed", confirm: m.confirmClose });
      const monthState = (word) => `${t.monthName} ${thisYear} · ${t.closeStatus}: ${word}`;
      await expectStatusLine(page, { opener: button(m.close), status, word: t.closed, announcement: monthState(t.closed) });
      await expectTabStaysOnPage(page);

      await button(m.reopen).click();
      assert.equal(await liveStatus(page).innerText(), "", "an open dialog empties the announcement");
      const reopenDialog = page.getByRole("dialog", { name: m.reopenDialog });
      await reopenDialog.getByLabel(m.reason).fill("A gift was misfiled");
      await reopenDialog.getByRole("button", { name: m.confirmReopen }).click();
      await reopenDialog.waitFor({ state: "detached" });
      await expectStatusLine(page, { opener: button(m.reopen), status, word: t.reopened, announcement: monthState(t.reopened) });

      // A year close.
      await openPage(page, t.annualClose);
      await page.locator(".toolbar").getByLabel(t.year, { exact: true }).fill(String(closedYear));
      await button(t.annual.calculate).click();
      const a = t.annual;
      await confirmDialog(page, { opener: button(a.close), name: a.closeDialog, field: a.notes, text: "Books closed", confirm: a.confirmClose });
      const yearState = `${closedYear} · ${t.closeStatus}: ${t.closed}`;
      await expectStatusLine(page, { opener: button(a.close), status, word: t.closed, announcement: yearState });
      await expectTabStaysOnPage(page);
      assert.deepEqual(page.problems, []);
    } finally {
      await host.stop();
    }
  });
}
