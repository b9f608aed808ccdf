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
import { launchBrowser, openApp, setUpChurch, startHost } from "./lib/harness.mjs";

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
    await page.waitForFunction((target) => target === document.activeElement, element, { timeout: 5000 });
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

for (const t of languages) {
  test(`focus after a void, a weekly batch close, a month close and reopen, and a year close (${t.language})`, async () => {
    const host = await startHost();
    try {
      const { sessionToken } = await setUpChurch(host, {
        language: t.language,
        username: "admin",
        password: "admin password",
      });
      const run = (name, input) => host.invoke(name, { input, sessionToken });
      await run("create_fund", { name: "General", description: "", fundScope: "local" });
      await run("create_account", { name: "Checking", accountType: "Checking", openingBalanceCents: 0, description: "" });
      const [donor] = await run("create_donor", { name: "Ruth Miller", email: "", phone: "", preferredLanguage: "English" });
      const date = `${thisYear}-${String(thisMonth).padStart(2, "0")}-01`;
      for (const amountCents of [2500, 4000]) {
        const entry = { date, donorId: donor.id, weeklyBatchId: null, fund: "General", account: "Checking", reference: "" };
        await run("create_donation", { ...entry, amountCents });
      }
      await run("create_weekly_batch", { title: "Week one", weekStartDate: date, weekEndDate: date, depositDate: "", notes: "" });
      for (let month = 1; month <= 12; month += 1) await run("close_month", { year: closedYear, month, notes: "" });

      const page = await openApp(browser, host);
      const form = page.locator("form.login-form").first();
      await form.getByLabel("Username").fill("admin");
      await form.getByLabel("Password").fill("admin password");
      await form.getByRole("button", { name: "Sign in" }).click();
      const openPage = async (name) => {
        await page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();
        await page.locator(".topbar h1").getByText(name, { exact: true }).waitFor();
      };
      await page.locator(".topbar h1").getByText(t.dashboard, { exact: true }).waitFor();

      // A void: the voided row leaves the list, so its heading takes the focus.
      await openPage(t.donations);
      await page.locator(".page-panel tbody tr").first().getByRole("button", { name: t.void, exact: true }).click();
      const voidDialog = page.getByRole("dialog", { name: t.voidDonation });
      await voidDialog.getByLabel(t.reason).fill("Entered twice");
      await voidDialog.getByLabel(t.reason).press("Enter");
      await voidDialog.waitFor({ state: "detached" });
      await expectFocusOn(page, page.getByRole("heading", { name: t.donationList }), "the list's heading");
      assert.equal(await page.locator(".page-panel tbody tr").count(), 1);
      await expectTabStaysOnPage(page);

      // A weekly batch close: the row's button stays, and now reopens.
      await openPage(t.weeklyBatches);
      const batchButton = page.locator(".page-panel tbody tr").first().getByRole("button");
      await batchButton.click();
      const batchDialog = page.getByRole("dialog", { name: t.batch.closeDialog });
      await batchDialog.getByRole("button", { name: t.batch.confirm }).click();
      await batchDialog.waitFor({ state: "detached" });
      await expectFocusOn(page, batchButton.filter({ hasText: t.batch.reopen }), "the row's button");
      assert.equal(await liveStatus(page).innerText(), `Week one · ${t.status}: ${t.closed}`);

      // A month close, then its reopen: each disables its own opener.
      await openPage(t.monthlyClose);
      const status = page.locator(".toolbar").getByLabel(t.status, { exact: true });
      await page.getByRole("button", { name: t.month.calculate }).click();
      await page.getByRole("button", { name: t.month.close }).click();
      const closeDialog = page.getByRole("dialog", { name: t.month.closeDialog });
      await closeDialog.getByLabel(t.month.notes).fill("Reviewed");
      await closeDialog.getByRole("button", { name: t.month.confirmClose }).click();
      await closeDialog.waitFor({ state: "detached" });
      assert.equal(await page.getByRole("button", { name: t.month.close }).isDisabled(), true);
      await expectFocusOn(page, status, "the status line");
      assert.equal(await status.inputValue(), t.closed);
      assert.equal(await liveStatus(page).innerText(), `${t.monthName} ${thisYear} · ${t.closeStatus}: ${t.closed}`);
      await expectTabStaysOnPage(page);

      await page.getByRole("button", { name: t.month.reopen, exact: true }).click();
      const reopenDialog = page.getByRole("dialog", { name: t.month.reopenDialog });
      assert.equal(await liveStatus(page).innerText(), "", "an open dialog empties the announcement");
      await reopenDialog.getByLabel(t.month.reason).fill("A gift was misfiled");
      await reopenDialog.getByRole("button", { name: t.month.confirmReopen }).click();
      await reopenDialog.waitFor({ state: "detached" });
      await expectFocusOn(page, status, "the status line");
      assert.equal(await status.inputValue(), t.reopened);
      assert.equal(await liveStatus(page).innerText(), `${t.monthName} ${thisYear} · ${t.closeStatus}: ${t.reopened}`);

      // A year close.
      await openPage(t.annualClose);
      await page.locator(".toolbar").getByLabel(t.year, { exact: true }).fill(String(closedYear));
      await page.getByRole("button", { name: t.annual.calculate }).click();
      await page.getByRole("button", { name: t.annual.close }).click();
      const yearDialog = page.getByRole("dialog", { name: t.annual.closeDialog });
      await yearDialog.getByLabel(t.annual.notes).fill("Books closed");
      await yearDialog.getByRole("button", { name: t.annual.confirmClose }).click();
      await yearDialog.waitFor({ state: "detached" });
      assert.equal(await page.getByRole("button", { name: t.annual.close }).isDisabled(), true);
      const yearStatus = page.locator(".toolbar").getByLabel(t.status, { exact: true });
      await expectFocusOn(page, yearStatus, "the status line");
      assert.equal(await yearStatus.inputValue(), t.closed);
      assert.equal(await liveStatus(page).innerText(), `${closedYear} · ${t.closeStatus}: ${t.closed}`);
      await expectTabStaysOnPage(page);
      assert.deepEqual(page.problems, []);
    } finally {
      await host.stop();
    }
  });
}
