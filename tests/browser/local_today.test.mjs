// Today is the treasurer's own calendar date. At 21:30 on New Year's Eve in
// Chicago it is already 1 January in UTC: every form still offers 31
// December and the period pages still start in December; after midnight the
// forms that start afresh offer the new day.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { church, launchBrowser, openPage, signIn, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let context;
let page;

before(async () => {
  host = await startHost();
  await host.invoke("accept_legal_terms", {
    input: { termsVersion: "2026-05-22.1", language: "English", accepted: true },
  });
  // Year-first dates, so that every field shows the stored text.
  await host.invoke("create_initial_setup", {
    input: {
      ...church,
      dateFormat: "YYYY-MM-DD",
      defaultLanguage: "English",
      fullName: "Ada Admin",
      username: "admin",
      password: "admin password",
    },
  });
  browser = await launchBrowser();
  context = await browser.newContext({ viewport: { width: 1280, height: 820 }, timezoneId: "America/Chicago" });
  page = await context.newPage();
  page.setDefaultTimeout(10000);
  await page.clock.setFixedTime(new Date("2026-12-31T21:30:00-06:00"));
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  await page.goto(host.url + "/");
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const valueOf = (selector) => page.locator(`.page-panel ${selector}, .form-panel ${selector}`).first().inputValue();

step("in the evening every form offers the local date", async () => {
  assert.equal(await page.evaluate(() => new Date().toISOString().slice(0, 10)), "2027-01-01");
  await signIn(page);
  for (const [name, fields] of [
    ["Donations", ["input[name=date]"]],
    ["Expenses", ["input[name=date]"]],
    ["Internal Transfers", ["input[name=date]"]],
    ["Weekly Batches", ["input[name=weekStartDate]", "input[name=weekEndDate]"]],
  ]) {
    await openPage(page, name);
    for (const field of fields) assert.equal(await valueOf(field), "2026-12-31", `${name} ${field}`);
  }
  await openPage(page, "Reports");
  assert.equal(await page.locator("form.stacked-form").getByLabel("Date *").inputValue(), "2026-12-31");
});

step("the period pages start in the local year and month", async () => {
  assert.equal(await page.locator(".topbar select").inputValue(), "2026");
  const toolbar = page.locator(".toolbar").first();
  assert.equal(await toolbar.getByLabel("Month").inputValue(), "12");
  await openPage(page, "Monthly Close");
  assert.equal(await page.locator(".topbar select").inputValue(), "2026");
  assert.equal(await page.locator(".page-panel .toolbar select").inputValue(), "12");
  await openPage(page, "Annual Statements");
  assert.equal(await page.locator(".topbar select").inputValue(), "2026");
});

step("after midnight a form that starts afresh offers the new day", async () => {
  await page.clock.setFixedTime(new Date("2027-01-01T00:30:00-06:00"));
  await page.locator(".topbar").getByRole("button", { name: "Sign out" }).click();
  await signIn(page);
  await openPage(page, "Donations");
  assert.equal(await valueOf("input[name=date]"), "2027-01-01");
  await openPage(page, "Expenses");
  assert.equal(await valueOf("input[name=date]"), "2027-01-01");
  assert.deepEqual(page.problems, []);
});
