// The treasurer's overview pages: the Dashboard's cards and recent gifts, the
// donor directory with its form, the read-only Transactions ledger and the
// annual giving letters.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpChurch, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let year;

before(async () => {
  host = await startHost();
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  const sessionToken = admin.sessionToken;
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  year = new Date().getFullYear();
  await run("create_fund", { name: "Mission Fund", description: "", fundScope: "local" });
  await run("create_fund", { name: "Building Fund", description: "", fundScope: "local" });
  await run("create_account", { name: "Main Checking", accountType: "Checking", openingBalanceCents: 0, description: "" });
  const donors = await run("create_donor", { name: "Ben Carter", email: "ben@example.org", phone: "555-0100", preferredLanguage: "English" });
  const donorId = donors[0].id;
  const gift = (date, amountCents, reference) =>
    run("create_donation", { date, donorId, weeklyBatchId: null, fund: "Mission Fund", account: "Main Checking", amountCents, reference });
  await gift(`${year}-01-04`, 10000, "CHK-1");
  await gift(`${year}-01-11`, 2500, "");
  await gift(`${year - 1}-12-31`, 700, "");
  await run("create_expense", {
    date: `${year}-01-12`,
    payee: "Power Co",
    fund: "Mission Fund",
    account: "Main Checking",
    amountCents: 1500,
    category: "",
    reference: "INV-7",
    notes: "",
  });
  await run("create_internal_transfer", {
    date: `${year}-01-13`,
    fromFund: "Mission Fund",
    toFund: "Building Fund",
    fromAccount: "Main Checking",
    toAccount: "Main Checking",
    amountCents: 5000,
    reference: "",
    notes: "",
  });
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const cards = () => page.locator(".summary-grid .summary-card strong").allInnerTexts();
const nav = (name) => page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();

step("the Dashboard sums the selected year and lists the newest gifts", async () => {
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  const form = page.locator("form.login-form").first();
  await form.getByLabel("Username").fill("admin");
  await form.getByLabel("Password").fill("admin password");
  await form.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();

  assert.deepEqual(await cards(), ["$125.00", "1", "3", "1"]);
  const recent = page.locator(".large-panel tbody tr");
  assert.equal(await recent.count(), 3);
  assert.deepEqual(await recent.first().locator("td").allInnerTexts(), [`01/11/${year}`, "Ben Carter", "Mission Fund", "$25.00"]);
  assert.equal(await page.locator(".letter-preview strong").innerText(), "Dear {{donorName}},");
  await screenshot(page, "dashboard-en");

  // Last year's gift counts only while last year is selected.
  await page.locator(".topbar select").selectOption(String(year - 1));
  assert.equal((await cards())[0], "$7.00");
  await page.locator(".topbar select").selectOption(String(year));
});

step("the donor form checks the name and the email before saving", async () => {
  await page.locator(".quick-actions").getByRole("button", { name: "New Donor" }).click();
  await page.getByRole("heading", { level: 1, name: "Donors" }).waitFor();
  assert.deepEqual(await page.locator(".page-panel thead th").allTextContents(), [
    "Name",
    "Email",
    "Phone",
    "Language",
    `${year} Total`,
    "Status",
  ]);
  assert.deepEqual(await page.locator(".page-panel tbody tr").first().locator("td").allInnerTexts(), [
    "Ben Carter",
    "ben@example.org",
    "555-0100",
    "English",
    "$125.00",
    "Active",
  ]);

  const form = page.locator("form.stacked-form");
  await form.getByLabel("Name *").fill("   ");
  await form.getByRole("button", { name: "Save donor" }).click();
  await form.getByText("Donor name is required.").waitFor();

  // The browser's own check of the email field stops the form before any command.
  await form.getByLabel("Name *").fill("Ana Gómez");
  await form.getByLabel("Email").fill("not-an-email");
  await form.getByRole("button", { name: "Save donor" }).click();
  assert.equal(await host.calls("create_donor"), 1);

  await form.getByLabel("Email").fill("");
  await form.getByLabel("Preferred language").selectOption("Spanish");
  await form.getByRole("button", { name: "Save donor" }).click();
  await page.locator(".page-panel tbody tr", { hasText: "Ana Gómez" }).waitFor();
  assert.equal(await host.calls("create_donor"), 2);
  assert.equal(await form.getByLabel("Name *").inputValue(), "");
  assert.equal(await form.getByLabel("Preferred language").inputValue(), "English");
  assert.equal(await form.locator(".error-message").count(), 0);
  await screenshot(page, "donors-en");
});

step("Transactions merges every list into one ledger with six totals", async () => {
  await nav("Transactions");
  await page.getByRole("heading", { level: 2, name: "Transactions" }).waitFor();
  assert.deepEqual(await cards(), ["$132.00", "$15.00", "$117.00", "$15.00", "$0.00", "$50.00"]);
  const rows = page.locator(".page-panel tbody tr");
  assert.equal(await rows.count(), 6);
  assert.deepEqual(await rows.nth(0).locator("td").allInnerTexts(), [
    `01/13/${year}`,
    "Transfer in",
    "Mission Fund → Building Fund",
    "Building Fund",
    "Main Checking",
    "—",
    "$50.00",
    "—",
    "$50.00",
  ]);
  assert.equal(await rows.nth(1).locator("td").last().innerText(), "-$50.00");
  await screenshot(page, "transactions-en");
});

step("Annual Statements generates letters and follows the statement language", async () => {
  await nav("Annual Statements");
  const outputs = ["Export summary CSV", "Export detail CSV", "Print / Save PDF"];
  for (const name of outputs) assert.equal(await page.getByRole("button", { name }).isDisabled(), true);

  await page.getByRole("button", { name: "Generate preview" }).click();
  await page.locator(".annual-statement").first().waitFor();
  assert.equal(await page.locator(".annual-statement").count(), 1);
  assert.equal(await page.locator(".statement-summary").innerText(), `1 donor statement · $125.00 total giving for ${year}`);
  for (const name of outputs) assert.equal(await page.getByRole("button", { name }).isEnabled(), true);
  const letter = page.locator(".annual-statement");
  assert.equal(await letter.locator(".statement-letterhead h1").innerText(), "Grace Community Church");
  assert.match(await letter.innerText(), /your total giving was \$125\.00\./);
  assert.deepEqual(await letter.locator("tbody tr").nth(1).locator("td").allInnerTexts(), [
    `01/11/${year}`,
    "Mission Fund",
    "—",
    "$25.00",
  ]);

  // The letters switch language at once; the page's controls stay English.
  await page.getByLabel("Language").selectOption("Spanish");
  assert.match(await letter.innerText(), /Gracias por sus donaciones durante el año/);
  assert.equal(await letter.locator("tfoot td").first().innerText(), "Total anual");
  await screenshot(page, "annual-statements-es-letter");

  // A donor without gifts: the letters are replaced by the page's own message.
  await page.getByLabel("Donor").selectOption({ label: "Ana Gómez" });
  await page.getByRole("button", { name: "Generate preview" }).click();
  await page.getByText("No posted donations found for that year.").waitFor();
  assert.equal(await page.locator(".annual-statement").count(), 0);

  // The backend's refusal is shown as it comes.
  await page.getByLabel("Statement year").fill("");
  await page.getByRole("button", { name: "Generate preview" }).click();
  await page.getByText("Enter a valid statement year.").waitFor();
  assert.deepEqual(page.problems, []);
});
