// A treasurer's week: a weekly batch, a gift recorded into it and corrected,
// the batch counted and closed with a note on the difference, reopened with a
// reason, and the gift voided.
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
  await host.invoke("create_fund", { input: { name: "Mission Fund", description: "" }, sessionToken });
  await host.invoke("create_account", {
    input: { name: "Main Checking", accountType: "Checking", openingBalanceCents: 10000, description: "" },
    sessionToken,
  });
  for (const name of ["Ana Diaz", "Ben Cole"]) {
    await host.invoke("create_donor", {
      input: { name, email: "", phone: "", preferredLanguage: "English" },
      sessionToken,
    });
  }
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

async function signIn(username, password) {
  const form = page.locator("form.login-form").first();
  await form.getByLabel("Username").fill(username);
  await form.getByLabel("Password").fill(password);
  await form.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();
}

const openPage = async (name) => {
  await page.locator("aside.sidebar").getByRole("button", { name }).click();
  await page.getByRole("heading", { level: 1, name }).waitFor();
};
const field = (name) => page.locator(`[name="${name}"]`);
const rowTexts = async () => page.locator(".table-wrap tbody tr").allInnerTexts();

step("a weekly batch saved with a blank title is named after its week", async () => {
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await signIn("admin", "admin password");
  await openPage("Weekly Batches");
  assert.deepEqual(await rowTexts(), ["No weekly batches saved yet."]);
  await field("weekStartDate").fill("04/26/2026");
  await field("weekEndDate").fill("13/02/2026");
  await page.getByRole("button", { name: "Save weekly batch" }).click();
  await page.getByText("Enter a valid date using MM/DD/YYYY.").waitFor();

  await field("weekEndDate").fill("05/02/2026");
  await page.getByRole("button", { name: "Save weekly batch" }).click();
  await page.getByRole("cell", { name: "Week of 04/26/2026" }).waitFor();
  const cells = await page.locator(".table-wrap tbody tr").first().locator("td").allInnerTexts();
  assert.deepEqual(cells.slice(0, 8), ["Week of 04/26/2026", "04/26/2026", "05/02/2026", "-", "open", "$0.00", "—", "—"]);
  assert.equal(await page.locator(".error-message").count(), 0);
  // The form is back to its start: today in both week dates.
  assert.equal(await field("weekEndDate").inputValue(), new Date().toISOString().slice(0, 10));
});

step("a donation is checked, saved into the batch and the donor stays chosen", async () => {
  await openPage("Donations");
  assert.deepEqual(await rowTexts(), ["No donations saved yet."]);
  await field("date").fill("04/27/2026");
  await field("donorId").selectOption({ label: "Ana Diaz" });
  await field("weeklyBatchId").selectOption({ label: "Week of 04/26/2026" });
  await field("amount").fill("0.004");
  await page.getByRole("button", { name: "Save donation" }).click();
  await page.getByText("Enter a valid amount greater than zero.").waitFor();

  await field("amount").fill("1,234.5");
  await field("fund").selectOption("Mission Fund");
  await field("account").selectOption("Main Checking");
  const notes = await page.locator("form.stacked-form .muted-note").allInnerTexts();
  assert.deepEqual(notes, [
    "Current fund balance: $0.00 · After this donation: $1,234.50",
    "Current account balance: $100.00 · After this donation: $1,334.50",
  ]);
  await page.getByRole("button", { name: "Save donation" }).click();
  await page.getByRole("cell", { name: "$1,234.50" }).waitFor();
  assert.equal(await field("donorId").inputValue(), await field("donorId").locator("option", { hasText: "Ana Diaz" }).getAttribute("value"));
  assert.equal(await field("amount").inputValue(), "");
  assert.equal(await field("fund").inputValue(), "");
  assert.equal(await page.locator(".error-message").count(), 0);
});

step("a correction changes the amount and leaves correction mode", async () => {
  await page.getByRole("button", { name: "Edit" }).click();
  await page.getByRole("heading", { name: "Edit donation" }).waitFor();
  assert.equal(await field("amount").inputValue(), "1234.50");
  assert.equal(await field("date").inputValue(), "04/27/2026");
  // The gift being corrected is not counted in its own balance line.
  await page.getByText("Current fund balance: $0.00 · After this donation: $1,234.50").waitFor();
  await field("amount").fill("200");
  await screenshot(page, "donations-correction-en");
  await page.getByRole("button", { name: "Save correction" }).click();
  await page.getByRole("cell", { name: "$200.00" }).waitFor();
  await page.getByRole("heading", { name: "New donation" }).waitFor();
  assert.equal((await rowTexts()).length, 1);
});

step("closing the batch asks for a note when the counted total differs", async () => {
  await openPage("Weekly Batches");
  await page.getByRole("cell", { name: "$200.00" }).waitFor();
  await page.getByRole("button", { name: "Close", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm weekly close" });
  assert.equal(await dialog.locator('[name="countedTotal"]').inputValue(), "200.00");
  await dialog.getByText("No difference").waitFor();
  await dialog.locator('[name="countedTotal"]').fill("150");
  await dialog.getByText("Review required").waitFor();
  await dialog.getByText("Difference: -$50.00").waitFor();
  await dialog.getByRole("button", { name: "Confirm batch close" }).click();
  await dialog
    .getByText("A note is required when the counted total does not match the registered total.")
    .waitFor();
  await dialog.locator('[name="closingNotes"]').fill("One envelope went to the wrong week.");
  await screenshot(page, "weekly-batch-close-dialog-en", { fullPage: false });
  await dialog.getByRole("button", { name: "Confirm batch close" }).click();
  await dialog.waitFor({ state: "detached" });
  const cells = await page.locator(".table-wrap tbody tr").first().locator("td").allInnerTexts();
  assert.deepEqual(cells.slice(4, 9), ["closed", "$200.00", "$150.00", "-$50.00", "Reopen"]);
  await screenshot(page, "weekly-batches-en");
});

step("a closed batch locks its donations until it is reopened with a reason", async () => {
  await openPage("Donations");
  await page.getByRole("cell", { name: "Reopen batch to correct" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Edit" }).count(), 0);
  // The closed batch is no longer offered for new gifts.
  assert.deepEqual(await field("weeklyBatchId").locator("option").allInnerTexts(), ["No weekly batch"]);

  await openPage("Weekly Batches");
  await page.getByRole("button", { name: "Reopen" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm weekly reopen" });
  await dialog.getByRole("button", { name: "Confirm reopen" }).click();
  await dialog.getByText("A reason is required to reopen a weekly batch.").waitFor();
  await dialog.locator('[name="reopenReason"]').fill("A donation was found in the wrong batch.");
  await dialog.getByRole("button", { name: "Confirm reopen" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Close", exact: true }).waitFor();
});

step("voiding needs a reason and removes the gift from the list", async () => {
  await openPage("Donations");
  await page.getByRole("button", { name: "Void" }).click();
  const dialog = page.getByRole("dialog", { name: "Void donation" });
  await dialog.getByText("Date: 04/27/2026").waitFor();
  await dialog.getByRole("button", { name: "Void donation" }).click();
  await dialog.getByText("Enter a reason to void this donation.").waitFor();
  await dialog.locator('[name="voidReason"]').fill("Entered twice");
  await screenshot(page, "donation-void-dialog-en", { fullPage: false });
  await dialog.locator('[name="voidReason"]').press("Enter");
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(await rowTexts(), ["No donations saved yet."]);
  assert.equal(await page.locator(".error-message").count(), 0);
});

step("a dollar sign and spaces are read as part of the amount", async () => {
  await field("date").fill("04/28/2026");
  await field("donorId").selectOption({ label: "Ben Cole" });
  await field("amount").fill("$ 12");
  await field("fund").selectOption("Mission Fund");
  await field("account").selectOption("Main Checking");
  await page.getByRole("button", { name: "Save donation" }).click();
  await page.getByRole("cell", { name: "$12.00" }).waitFor();
  await screenshot(page, "donations-list-en");
  assert.deepEqual(page.problems, []);
});
