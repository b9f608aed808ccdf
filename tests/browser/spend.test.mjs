// Money moving inside the books and out of them: an internal transfer saved
// and corrected, then an expense saved, corrected and voided, as a treasurer
// would do it in the window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpChurch, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;

before(async () => {
  host = await startHost();
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  const sessionToken = admin.sessionToken;
  for (const name of ["General Fund", "Missions"]) {
    await host.invoke("create_fund", { sessionToken, input: { name, description: "" } });
  }
  for (const [name, openingBalanceCents] of [
    ["Checking", 100000],
    ["Savings", 0],
  ]) {
    await host.invoke("create_account", {
      sessionToken,
      input: { name, accountType: "Checking", openingBalanceCents, description: "" },
    });
  }
  const donors = await host.invoke("create_donor", {
    sessionToken,
    input: { name: "Ana Diaz", email: "", phone: "", preferredLanguage: "English" },
  });
  const donor = donors.find((entry) => entry.name === "Ana Diaz");
  await host.invoke("create_donation", {
    sessionToken,
    input: { date: "2026-05-01", donorId: donor.id, fund: "General Fund", account: "Checking", amountCents: 50000, reference: "" },
  });
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const form = () => page.locator("form.stacked-form");
const field = (name) => form().locator(`[name="${name}"]`);
const listRows = () => page.locator(".page-panel tbody tr");

async function openPage(name) {
  await page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();
  await page.getByRole("heading", { level: 1, name }).waitFor();
}

step("a transfer is checked on the client, saved and listed", async () => {
  const signIn = page.locator("form.login-form").first();
  await signIn.getByLabel("Username").fill("admin");
  await signIn.getByLabel("Password").fill("admin password");
  await signIn.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();
  await openPage("Internal Transfers");
  await page.getByText("No internal transfers saved yet.").waitFor();

  // A complete year-first date turns into the church's format at once.
  await field("date").fill("2026-05-22");
  assert.equal(await field("date").inputValue(), "05/22/2026");
  await field("fromFund").selectOption("General Fund");
  await field("toFund").selectOption("General Fund");
  await field("fromAccount").selectOption("Checking");
  await field("toAccount").selectOption("Checking");
  await form().getByText("Available in source fund: $500.00").waitFor();
  await form().getByText("Available in source account: $1,500.00").waitFor();
  await field("amount").fill("120.5");
  await form().getByRole("button", { name: "Save internal transfer" }).click();
  await page.locator(".page-panel .error-message").filter({ hasText: "Source and destination cannot be the same." }).waitFor();

  // The backend's balance refusal shows above the list; the form keeps its text.
  await field("toAccount").selectOption("Savings");
  await field("fromFund").selectOption("Missions");
  await form().getByRole("button", { name: "Save internal transfer" }).click();
  await page
    .locator(".page-panel .error-message")
    .filter({ hasText: /^Insufficient source fund balance for Missions\./ })
    .waitFor();
  assert.equal(await field("amount").inputValue(), "120.5");

  await field("fromFund").selectOption("General Fund");
  await form().getByRole("button", { name: "Save internal transfer" }).click();
  await listRows().first().getByText("$120.50").waitFor();
  assert.equal(await page.locator(".page-panel .error-message").count(), 0);
  assert.deepEqual(await listRows().first().locator("td").allInnerTexts(), [
    "05/22/2026",
    "General Fund",
    "General Fund",
    "Checking",
    "Savings",
    "$120.50",
    "—",
    "—",
    "Edit",
  ]);
  // The form starts afresh.
  assert.equal(await field("amount").inputValue(), "");
  assert.equal(await field("fromFund").inputValue(), "");
});

step("a transfer is corrected", async () => {
  await listRows().first().getByRole("button", { name: "Edit" }).click();
  await page.getByRole("heading", { level: 2, name: "Edit internal transfer" }).waitFor();
  assert.equal(await field("amount").inputValue(), "120.50");
  // The transfer being corrected still counts in the source balance.
  await form().getByText("Available in source account: $1,379.50").waitFor();
  await field("amount").fill("100");
  await field("reference").fill("Move to savings");
  await screenshot(page, "internal-transfer-correction-en");
  await form().getByRole("button", { name: "Update internal transfer" }).click();
  await listRows().first().getByText("$100.00").waitFor();
  await listRows().first().getByText("Move to savings").waitFor();
  await page.getByRole("heading", { level: 2, name: "Transfers between funds and accounts" }).nth(1).waitFor();
  assert.equal(await listRows().count(), 1);
});

step("an expense is saved, corrected and voided", async () => {
  await openPage("Expenses");
  await page.getByText("No expenses saved yet.").waitFor();
  await form().getByRole("button", { name: "Save expense" }).click();
  await form().locator(".error-message").filter({ hasText: "Payee is required." }).waitFor();

  // The expense date stays as typed.
  await field("date").fill("2026-05-23");
  assert.equal(await field("date").inputValue(), "2026-05-23");
  await field("payee").fill("Power Co");
  await field("amount").fill("80");
  await field("fund").selectOption("General Fund");
  await field("account").selectOption("Checking");
  await form().getByText("Available in fund: $500.00").waitFor();
  await form().getByText("Available in account: $1,400.00").waitFor();
  await form().getByRole("button", { name: "Save expense" }).click();
  await listRows().first().getByText("$80.00").waitFor();
  assert.equal(await form().locator(".error-message").count(), 0);

  await listRows().first().getByRole("button", { name: "Edit" }).click();
  await page.getByText("Correction mode").waitFor();
  // The expense being corrected is left out of the balance before it.
  await form().getByText("Available in fund: $500.00").waitFor();
  await field("amount").fill("75");
  await form().getByRole("button", { name: "Save correction" }).click();
  await listRows().first().getByText("$75.00").waitFor();
  await page.getByRole("heading", { level: 2, name: "New expense" }).waitFor();

  await listRows().first().getByRole("button", { name: "Void" }).click();
  const dialog = page.getByRole("dialog", { name: "Void expense" });
  await dialog.getByText("Category: —").waitFor();
  await dialog.getByRole("button", { name: "Void expense" }).click();
  await dialog.getByText("Enter a reason to void this expense.").waitFor();
  assert.equal(await host.calls("void_expense"), 0);
  await dialog.getByLabel("Reason").fill("Entered twice");
  await screenshot(page, "void-expense-dialog-en", { fullPage: false });
  await dialog.getByLabel("Reason").press("Enter");
  await dialog.waitFor({ state: "detached" });
  await page.getByText("No expenses saved yet.").waitFor();
  assert.equal(await host.calls("void_expense"), 1);
  assert.deepEqual(page.problems, []);
});
