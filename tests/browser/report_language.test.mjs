// Each printable report speaks its own language to a screen reader: a
// report in Spanish on an English screen, and one in English on a Spanish
// screen, carry the language of their words, not the screen's.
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

// The screen's language, the other one chosen for the reports, and the words
// by which each report and each of the screen's own reports is found.
const cases = [
  {
    screen: "English",
    report: "Spanish",
    screenCode: "en",
    reportCode: "es",
    dashboard: "Dashboard",
    reports: "Reports",
    reportLanguage: "Report language",
    boardTab: "Board report",
    statements: "Annual Statements",
    statementLanguage: "Language",
    generate: "Generate preview",
    monthlyClose: "Monthly Close",
    conferenceTitle: "Reporte a la Conferencia",
    boardTitle: "Reporte mensual para la junta",
    letterEyebrow: "Resumen anual de donaciones",
    closeReportTitle: "Monthly Board Report",
    checklistTitle: "Monthly close checklist",
    calculateMonth: "Calculate month",
  },
  {
    screen: "Spanish",
    report: "English",
    screenCode: "es",
    reportCode: "en",
    dashboard: "Panel principal",
    reports: "Reportes",
    reportLanguage: "Idioma del reporte",
    boardTab: "Reporte para la Junta",
    statements: "Estados anuales",
    statementLanguage: "Idioma",
    generate: "Generar vista previa",
    monthlyClose: "Cierre mensual",
    conferenceTitle: "Conference Report",
    boardTitle: "Monthly Board Report",
    letterEyebrow: "Annual giving statement",
    closeReportTitle: "Reporte mensual para la junta",
    checklistTitle: "Lista de cierre mensual",
    calculateMonth: "Calcular mes",
  },
];

// The language a screen reader reads an element's words in: that of the
// nearest element that names one.
const languageOf = (locator) => locator.evaluate((element) => element.closest("[lang]").getAttribute("lang"));

for (const c of cases) {
  test(`${c.report} reports on a${c.screen === "English" ? "n" : ""} ${c.screen} screen`, async () => {
    const host = await startHost();
    try {
      const { run, donor } = await setUpBooks(host, { language: c.screen });
      const today = new Date().toISOString().slice(0, 10);
      const gift = { date: today, donorId: donor.id, weeklyBatchId: null, fund: "General", account: "Checking", reference: "" };
      await run("create_donation", { ...gift, amountCents: 2500 });

      const page = await openApp(browser, host);
      await signIn(page, "admin", "admin password", c.dashboard);
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.screenCode);

      // Reports: each tab's report in the other language.
      await openPage(page, c.reports);
      await page.getByLabel(c.reportLanguage).selectOption(c.report);
      const conference = page.locator(".conference-report-panel .printable-report");
      assert.equal(await languageOf(conference.locator(".report-letterhead").getByText(c.conferenceTitle)), c.reportCode);
      await page.getByRole("button", { name: c.boardTab, exact: true }).click();
      await page.getByLabel(c.reportLanguage).selectOption(c.report);
      const board = page.locator(".board-report-panel .printable-report");
      assert.equal(await languageOf(board.locator(".report-letterhead").getByText(c.boardTitle)), c.reportCode);

      // Annual Statements: the letters in the other language.
      await openPage(page, c.statements);
      await page.getByLabel(c.statementLanguage).selectOption(c.report);
      await page.getByRole("button", { name: c.generate }).click();
      assert.equal(await languageOf(page.locator(".annual-statement").getByText(c.letterEyebrow)), c.reportCode);

      // The Monthly Close page's report and checklist are in the screen's
      // language, and say so too.
      await openPage(page, c.monthlyClose);
      await page.getByRole("button", { name: c.calculateMonth }).click();
      const closeReport = page.locator(".board-report-panel .printable-report .report-letterhead");
      assert.equal(await languageOf(closeReport.getByText(c.closeReportTitle)), c.screenCode);
      assert.equal(await languageOf(page.getByRole("heading", { name: c.checklistTitle })), c.screenCode);
      assert.deepEqual(page.problems, []);
    } finally {
      await host.stop();
    }
  });
}
