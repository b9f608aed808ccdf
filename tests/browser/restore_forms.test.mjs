// Forms filled from the books and a restore: a plain sign-out leaves a
// transfer correction and a half-entered remittance batch for the next user,
// but a restore ends every correction and empties every such form, so that
// no command can carry a value of the replaced books into the restored ones.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, openPage, setUpChurch, signIn, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let backupDir;
let backupFolder;
// Every command the page sends, with its arguments, in order.
const sent = [];

before(async () => {
  host = await startHost();
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  const sessionToken = admin.sessionToken;
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  await run("create_fund", { name: "General Fund", description: "", fundScope: "local" });
  await run("create_fund", { name: "Conference Tithe", description: "", fundScope: "conference" });
  await run("create_account", { name: "Checking", accountType: "Checking", openingBalanceCents: 100000, description: "" });
  await run("create_account", { name: "Savings", accountType: "Savings", openingBalanceCents: 0, description: "" });
  const donors = await run("create_donor", { name: "Ana Diaz", email: "", phone: "", preferredLanguage: "English" });
  const donorId = donors.find((donor) => donor.name === "Ana Diaz").id;
  for (const fund of ["Conference Tithe", "General Fund"]) {
    await run("create_donation", {
      date: "2026-05-01",
      donorId,
      weeklyBatchId: null,
      fund,
      account: "Checking",
      amountCents: 50000,
      reference: "",
    });
  }
  backupDir = mkdtempSync(path.join(tmpdir(), "vestrel-restore-forms-"));
  await host.invoke("create_local_backup", { destinationDir: backupDir, sessionToken });
  backupFolder = path.join(backupDir, readdirSync(backupDir)[0]);
  // Records the restored books will not hold: corrections of them begun
  // before the restore would fail, or worse, land on a record of the same id.
  await run("create_internal_transfer", {
    date: "2026-05-02",
    fromFund: "General Fund",
    toFund: "General Fund",
    fromAccount: "Checking",
    toAccount: "Savings",
    amountCents: 12000,
    reference: "",
    notes: "",
  });
  await run("create_expense", {
    date: "2026-05-03",
    payee: "Power Co",
    amountCents: 8000,
    fund: "General Fund",
    account: "Checking",
    category: "",
    reference: "",
    notes: "",
  });
  browser = await launchBrowser();
  page = await openApp(browser, host);
  page.on("dialog", (dialog) => dialog.accept());
  page.on("request", (request) => {
    const match = /\/__vestrel\/invoke\/([^/?]+)$/.exec(request.url());
    if (match) sent.push({ name: decodeURIComponent(match[1]), body: request.postData() ?? "" });
  });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (backupDir) rmSync(backupDir, { recursive: true, force: true });
});

const form = () => page.locator("form.stacked-form").first();
const field = (name) => form().locator(`[name="${name}"]`);
const listRows = () => page.locator(".page-panel tbody tr");
const remittanceForm = () => page.locator("section.form-panel form.stacked-form");

async function signOut() {
  await page.locator(".topbar").getByRole("button", { name: "Sign out" }).click();
  await page.locator("form.login-form").first().waitFor();
}

// What the open corrections and filled forms of the books before the restore
// hold, typed but not saved.
const oldValues = { transferNote: "Typed before the restore", expensePayee: "Power Company", recipient: "Old Conference" };

async function beginTransferCorrection() {
  await openPage(page, "Internal Transfers");
  await listRows().first().getByRole("button", { name: "Edit" }).click();
  await page.getByRole("heading", { level: 2, name: "Edit internal transfer" }).waitFor();
  await field("amount").fill("99");
  await field("notes").fill(oldValues.transferNote);
}

async function fillRemittanceForm() {
  await openPage(page, "Reports");
  await remittanceForm().getByLabel("Account *").selectOption("Checking");
  await remittanceForm().getByLabel("Recipient *").fill(oldValues.recipient);
  await remittanceForm().locator(".remittance-line").first().getByLabel("Fund *").selectOption("Conference Tithe");
  await remittanceForm().locator(".remittance-line").first().getByLabel("Amount *").fill("200");
}

step("a plain sign-out keeps a transfer correction and a remittance batch for the next user", async () => {
  await signIn(page);
  await beginTransferCorrection();
  await fillRemittanceForm();
  await signOut();
  await signIn(page);
  await openPage(page, "Internal Transfers");
  await page.getByRole("heading", { level: 2, name: "Edit internal transfer" }).waitFor();
  assert.equal(await field("notes").inputValue(), oldValues.transferNote);
  await openPage(page, "Reports");
  assert.equal(await remittanceForm().getByLabel("Recipient *").inputValue(), oldValues.recipient);
});

step("corrections and forms of every kind are open when the backup is restored", async () => {
  await openPage(page, "Expenses");
  await listRows().first().getByRole("button", { name: "Edit" }).click();
  await page.getByText("Correction mode").waitFor();
  await field("payee").fill(oldValues.expensePayee);
  await openPage(page, "Donations");
  await listRows().first().getByRole("button", { name: "Edit" }).click();
  await page.getByText("Correction mode").waitFor();
  await field("amount").fill("321");
  await openPage(page, "Backup");
  await host.queueDialogAnswer(backupFolder);
  await page.locator("section.form-panel").getByRole("button", { name: "Restore From Backup" }).click();
  await page.locator("form.login-form .success-message").getByText("Backup restored. Please log in again.").waitFor();
});

step("after the restore no correction is open and every form filled from the old books is empty", async () => {
  const firstAfterRestore = sent.length;
  await signIn(page);

  await openPage(page, "Internal Transfers");
  await page.getByText("No internal transfers saved yet.").waitFor();
  assert.equal(await page.getByRole("heading", { level: 2, name: "Edit internal transfer" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Update internal transfer" }).count(), 0);
  for (const name of ["amount", "notes", "fromFund", "toFund", "fromAccount", "toAccount"]) {
    assert.equal(await field(name).inputValue(), "", name);
  }
  await form().getByRole("button", { name: "Save internal transfer" }).click();

  await openPage(page, "Expenses");
  await page.getByText("No expenses saved yet.").waitFor();
  assert.equal(await page.getByText("Correction mode").count(), 0);
  assert.equal(await field("payee").inputValue(), "");
  await form().getByRole("button", { name: "Save expense" }).click();

  await openPage(page, "Donations");
  assert.equal(await page.getByText("Correction mode").count(), 0);
  assert.equal(await field("amount").inputValue(), "");
  await form().getByRole("button", { name: "Save donation" }).click();

  await openPage(page, "Reports");
  assert.equal(await remittanceForm().getByLabel("Recipient *").inputValue(), "");
  assert.equal(await remittanceForm().getByLabel("Account *").inputValue(), "");
  assert.equal(await remittanceForm().locator(".remittance-line").count(), 1);
  assert.equal(await remittanceForm().locator(".remittance-line").getByLabel("Amount *").inputValue(), "");
  await remittanceForm().getByRole("button", { name: "Save remittance" }).click();
  await remittanceForm().locator("..").locator(".error-message").first().waitFor();

  // Every save was pressed, and the checks on the page stopped each one: no
  // command after the restore carried a value typed before it.
  const afterRestore = sent.slice(firstAfterRestore);
  assert.deepEqual(
    afterRestore.map((command) => command.name).filter((name) => /^(create|update|void)_/.test(name)),
    [],
  );
  for (const command of afterRestore) {
    for (const value of Object.values(oldValues)) assert.ok(!command.body.includes(value), `${command.name} sent ${value}`);
  }
  assert.deepEqual(page.problems, []);
});
