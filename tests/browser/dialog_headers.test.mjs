// The heads of the close, reopen and void-remittance dialogs read top to
// bottom, as the weekly-batch dialogs do: the eyebrow, then the heading on
// the dialog's full width, then the note.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, openPage, screenshot, setUpChurch, signIn, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;

// A past year with every month closed, so that its year close can be asked.
const now = new Date();
const lastYear = now.getFullYear() - 1;
const thisMonth = now.getMonth() + 1;
const firstOfMonth = `${now.getFullYear()}-${String(thisMonth).padStart(2, "0")}-01`;

before(async () => {
  host = await startHost();
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  const sessionToken = admin.sessionToken;
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  await run("create_fund", { name: "Missions Offering", description: "", fundScope: "conference" });
  await run("create_account", { name: "Checking", accountType: "Checking", openingBalanceCents: 0, description: "" });
  const donors = await run("create_donor", { name: "Ruth Miller", email: "", phone: "", preferredLanguage: "English" });
  const donor = (Array.isArray(donors) ? donors : donors[0]).find((entry) => entry.name === "Ruth Miller");
  await run("create_donation", {
    date: firstOfMonth,
    donorId: donor.id,
    fund: "Missions Offering",
    account: "Checking",
    amountCents: 15000,
    reference: "",
  });
  await run("create_conference_remittance_batch", {
    date: firstOfMonth,
    account: "Checking",
    recipient: "North Conference",
    reference: "",
    notes: "",
    lines: [{ fund: "Missions Offering", amountCents: 10000, notes: "" }],
  });
  for (let month = 1; month <= 12; month += 1) await run("close_month", { year: lastYear, month, notes: "" });
  browser = await launchBrowser();
  page = await openApp(browser, host);
  await signIn(page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

// The eyebrow, heading and note of the open dialog lie one under the other,
// and the heading keeps to one line.
async function expectStackedHeader(dialog) {
  const header = dialog.locator(".modal-header");
  const box = async (selector) => header.locator(selector).first().boundingBox();
  const [eyebrow, heading, note] = [await box(".eyebrow"), await box("h2"), await box(".muted-note")];
  assert.ok(eyebrow.y + eyebrow.height <= heading.y + 1, "the heading is below the eyebrow");
  assert.ok(heading.y + heading.height <= note.y + 1, "the note is below the heading");
  assert.ok(Math.abs(eyebrow.x - heading.x) < 2 && Math.abs(heading.x - note.x) < 2, "all three start at one edge");
  const lineHeight = await header
    .locator("h2")
    .evaluate((element) => parseFloat(getComputedStyle(element).fontSize) * 1.6);
  assert.ok(heading.height < lineHeight, `the heading keeps to one line (${heading.height}px)`);
}

async function showDialog(name, screenshotName) {
  const dialog = page.getByRole("dialog", { name });
  await dialog.waitFor();
  await expectStackedHeader(dialog);
  await screenshot(page, screenshotName, { fullPage: false });
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
}

step("the month close and reopen dialogs", async () => {
  await openPage(page, "Monthly Close");
  await page.getByRole("button", { name: "Calculate month" }).click();
  await page.getByRole("button", { name: "Close month" }).click();
  await showDialog("Confirm monthly close", "dialog-month-close-en");

  await page.locator(".topbar select").selectOption(String(lastYear));
  await page.getByRole("button", { name: "Calculate month" }).click();
  await page.getByRole("button", { name: "Reopen" }).click();
  await showDialog("Confirm monthly reopen", "dialog-month-reopen-en");
});

step("the year close and reopen dialogs", async () => {
  await openPage(page, "Annual Close");
  await page.locator(".topbar select").selectOption(String(lastYear));
  await page.getByRole("button", { name: "Calculate year" }).click();
  await page.getByRole("button", { name: "Close year" }).click();
  const closeDialog = page.getByRole("dialog", { name: "Confirm annual close" });
  await closeDialog.waitFor();
  await expectStackedHeader(closeDialog);
  await screenshot(page, "dialog-year-close-en", { fullPage: false });
  await closeDialog.getByRole("button", { name: "Confirm year close" }).click();
  await closeDialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Reopen" }).click();
  await showDialog("Confirm annual reopen", "dialog-year-reopen-en");
});

step("the void-remittance dialog", async () => {
  await openPage(page, "Reports");
  await page.locator(".topbar select").selectOption(String(now.getFullYear()));
  await page.getByRole("button", { name: "Calculate report" }).click();
  await page.getByRole("button", { name: "Void", exact: true }).click();
  await showDialog("Void conference remittance", "dialog-void-remittance-en");
  assert.deepEqual(page.problems, []);
});
