// The treasurer's month end: the conference report with a remittance
// recorded and voided, the board report printed and exported, the month
// closed and reopened, and the year's close refused while months are open.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpChurch, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let exportDir;

// The month the page selects on start: the local calendar's.
const now = new Date();
const year = now.getFullYear();
const month = now.getMonth() + 1;
const mm = String(month).padStart(2, "0");
const firstOfMonth = `${year}-${mm}-01`;

before(async () => {
  host = await startHost();
  exportDir = mkdtempSync(path.join(tmpdir(), "vestrel-closes-"));
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  const sessionToken = admin.sessionToken;
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  await run("create_fund", { name: "Missions Offering", description: "", fundScope: "conference" });
  await run("create_fund", { name: "Building", description: "", fundScope: "local" });
  await run("create_account", { name: "Checking", accountType: "Checking", openingBalanceCents: 0, description: "" });
  const donors = await run("create_donor", { name: "Ruth Miller", email: "", phone: "", preferredLanguage: "English" });
  const donor = (Array.isArray(donors) ? donors : donors[0]).find((entry) => entry.name === "Ruth Miller");
  for (const [fund, amountCents] of [
    ["Missions Offering", 15000],
    ["Building", 5000],
  ]) {
    await run("create_donation", {
      date: firstOfMonth,
      donorId: donor.id,
      fund,
      account: "Checking",
      amountCents,
      reference: "",
    });
  }
  await host.invoke("create_user", {
    input: { fullName: "Vera Viewer", username: "viewer1", password: "Viewer password", role: "Viewer" },
    sessionToken,
  });
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (exportDir) rmSync(exportDir, { recursive: true, force: true });
});

async function signIn(username, password) {
  const form = page.locator("form.login-form").first();
  await form.getByLabel("Username").fill(username);
  await form.getByLabel("Password").fill(password);
  await form.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();
}

async function openPage(name) {
  await page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();
  await page.getByRole("heading", { level: 1, name }).waitFor();
}

const card = (label) => page.locator(".summary-card", { hasText: label }).locator("strong");

step("the conference report shows what is owed and records a remittance", async () => {
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await signIn("admin", "admin password");
  await openPage("Reports");
  const exportButton = page.getByRole("button", { name: "Export CSV" });
  assert.equal(await exportButton.isDisabled(), true);

  await page.getByRole("button", { name: "Calculate report" }).click();
  await card("Total received for conference").filter({ hasText: "$150.00" }).waitFor();
  assert.equal(await card("Pending remittance").innerText(), "$150.00");

  // A line with notes only is refused; an empty line is dropped.
  const form = page.locator("form.stacked-form");
  await form.getByLabel("Account *").selectOption("Checking");
  await form.getByLabel("Recipient *").fill("North Conference");
  await form.locator(".remittance-line").first().getByLabel("Notes").fill("only notes");
  await form.getByRole("button", { name: "Save remittance" }).click();
  await page.locator(".form-panel .error-message", { hasText: "Each line must have a selected fund." }).waitFor();

  const line = form.locator(".remittance-line").first();
  await line.getByLabel("Fund *").selectOption("Missions Offering");
  assert.match(await line.locator(".muted-note").innerText(), /Available in fund: \$150\.00/);
  await line.getByLabel("Amount *").fill("1,00");
  await line.getByLabel("Notes").fill("");
  await form.getByLabel("Recipient *").click();
  assert.equal(await line.getByLabel("Amount *").inputValue(), "$100.00");
  await form.getByRole("button", { name: "Add line" }).click();
  assert.match(await form.locator("h3").innerText(), /Check total: \$100\.00/);
  await form.getByRole("button", { name: "Save remittance" }).click();

  await card("Total remitted").filter({ hasText: "$100.00" }).waitFor();
  assert.equal(await card("Pending remittance").innerText(), "$50.00");
  const history = page.locator(".conference-report-panel .table-wrap tbody tr");
  assert.match(await history.first().innerText(), /North Conference/);
  // The form is back to its start: empty recipient, one empty line.
  assert.equal(await form.getByLabel("Recipient *").inputValue(), "");
  assert.equal(await form.locator(".remittance-line").count(), 1);
  await screenshot(page, "reports-conference-en");

  // Export through the save dialog: the file is written and audited.
  const target = path.join(exportDir, "conference.csv");
  await host.queueDialogAnswer(target);
  await exportButton.first().click();
  await expectFile(target, /Total to conference,150\.00/);
});

step("a remittance is voided with a reason", async () => {
  await page.getByRole("button", { name: "Void", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Void conference remittance" });
  await dialog.getByRole("button", { name: "Void remittance" }).click();
  await dialog.locator(".error-message", { hasText: "Void reason is required." }).waitFor();
  await dialog.getByLabel("Void reason *").fill("Wrong check number");
  await dialog.getByRole("button", { name: "Void remittance" }).click();
  await dialog.waitFor({ state: "detached" });
  await card("Total remitted").filter({ hasText: "$0.00" }).waitFor();
  assert.equal(await card("Pending remittance").innerText(), "$150.00");
});

step("the board report prints alone", async () => {
  await page.getByRole("button", { name: "Board report", exact: true }).click();
  await page.getByRole("button", { name: "Calculate board report" }).click();
  await page.locator(".report-summary-text").waitFor();
  const printsBefore = (await host.state()).printRequests;
  await page.getByRole("button", { name: "Print / Save PDF" }).click();
  await page.locator(".board-report-panel .printable-report.active-print-report").waitFor();
  await expectState(() => host.state(), (state) => state.printRequests === printsBefore + 1);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-print-mode")), "report");
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.locator(".board-report-panel .printable-report.inactive-print-report").waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-print-mode")), false);
});

step("the month is reviewed, closed and reopened", async () => {
  await page.getByRole("button", { name: "Go to monthly close" }).click();
  await page.getByRole("heading", { level: 1, name: "Monthly Close" }).waitFor();
  // The board summary calculated on Reports is the one shown here.
  const review = page.locator(".smart-review");
  assert.match(await review.innerText(), /Pending remittance to Conference: \$150\.00/);
  assert.equal(await page.getByRole("button", { name: "Reopen" }).isDisabled(), true);
  await page.getByRole("button", { name: "Calculate month" }).click();
  await card("Total income").filter({ hasText: "$200.00" }).waitFor();

  await page.getByRole("button", { name: "Close month" }).click();
  const closeDialog = page.getByRole("dialog", { name: "Confirm monthly close" });
  await closeDialog.getByLabel("Closing notes").fill("Reviewed with the board");
  await screenshot(page, "monthly-close-dialog-en", { fullPage: false });
  await closeDialog.getByRole("button", { name: "Confirm month close" }).click();
  await closeDialog.waitFor({ state: "detached" });
  assert.equal(await page.getByLabel("Status").inputValue(), "closed");
  assert.equal(await page.getByRole("button", { name: "Close month" }).isDisabled(), true);
  assert.match(await page.locator(".report-notes").innerText(), /Notes: Reviewed with the board/);
  await screenshot(page, "monthly-close-closed-en");

  // Reports now treats the month as closed.
  await openPage("Reports");
  await page.locator(".form-panel .error-message", { hasText: "Closed month" }).waitFor();
  await page.getByRole("button", { name: "Go to monthly close" }).click();
  await page.getByRole("heading", { level: 1, name: "Monthly Close" }).waitFor();

  // Going to the monthly close clears the summary; calculate again.
  await page.getByRole("button", { name: "Calculate month" }).click();
  await page.getByRole("button", { name: "Reopen" }).click();
  const reopenDialog = page.getByRole("dialog", { name: "Confirm monthly reopen" });
  await reopenDialog.getByLabel("Reopen reason *").fill("   ");
  await reopenDialog.getByRole("button", { name: "Confirm reopen" }).click();
  await reopenDialog.locator(".error-message", { hasText: "A reason is required to reopen this month." }).waitFor();
  await reopenDialog.getByLabel("Reopen reason *").fill("A donation had the wrong fund");
  await reopenDialog.getByRole("button", { name: "Confirm reopen" }).click();
  await reopenDialog.waitFor({ state: "detached" });
  assert.equal(await page.getByLabel("Status").inputValue(), "reopened");
});

step("the year cannot close while months are open", async () => {
  await openPage("Annual Close");
  assert.equal(await page.getByLabel("Closed at").inputValue(), "Not closed");
  await page.getByRole("button", { name: "Calculate year" }).click();
  const review = page.locator(".smart-review");
  await review.waitFor();
  assert.match(await review.innerText(), /Unclosed months: 01, 02/);
  assert.equal(await page.getByRole("button", { name: "Close year" }).isDisabled(), true);
  assert.equal(await page.locator(".page-panel .table-wrap").first().locator("tbody tr").count(), 12);
  await screenshot(page, "annual-close-en");
  assert.deepEqual(page.problems, []);
});

step("a Viewer reads the closes but cannot change them", async () => {
  await page.getByRole("button", { name: "Sign out" }).click();
  await signIn("viewer1", "Viewer password");
  await openPage("Monthly Close");
  await page.getByText("Read-only role: you can calculate and print reports").waitFor();
  await page.getByRole("button", { name: "Calculate month" }).click();
  await card("Total income").filter({ hasText: "$200.00" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Close month" }).isDisabled(), true);
  await openPage("Reports");
  await page.getByText("This role can review the report but cannot create remittances.").waitFor();
  assert.equal(await page.getByRole("columnheader", { name: "Action" }).count(), 0);
});

async function expectState(read, accept) {
  for (let i = 0; i < 50; i += 1) {
    if (accept(await read())) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail("the expected state was not reached");
}

async function expectFile(file, pattern) {
  await expectState(
    async () => {
      try {
        return readFileSync(file, "utf8");
      } catch {
        return "";
      }
    },
    (text) => pattern.test(text),
  );
}
