// The signed-in frame by role: a Viewer's sidebar lists only the Viewer's
// pages, a Treasurer's has no Backup and no Settings.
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
  for (const [username, role] of [
    ["viewer1", "Viewer"],
    ["treasurer1", "Treasurer"],
  ]) {
    await host.invoke("create_user", {
      input: { fullName: `${role} One`, username, password: `${role} password`, role },
      sessionToken: admin.sessionToken,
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

async function sidebar() {
  return page.locator("aside.sidebar .nav-item").allInnerTexts();
}

step("a Viewer sees only the Viewer's pages", async () => {
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await signIn("viewer1", "Viewer password");
  assert.deepEqual(await sidebar(), [
    "Dashboard",
    "Monthly Close",
    "Annual Close",
    "Reports",
    "Audit Log",
    "Annual Statements",
    "Help",
  ]);
  assert.equal(await page.locator(".user-pill").innerText(), "Viewer");
  assert.equal(await page.locator(".topbar .eyebrow").textContent(), "Grace Community Church");
  await screenshot(page, "dashboard-viewer-en");

  await page.locator("aside.sidebar").getByRole("button", { name: "Reports" }).click();
  await page.getByRole("heading", { level: 1, name: "Reports" }).waitFor();
  await page.getByRole("button", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  assert.equal(await page.locator(".auth-intro .eyebrow").textContent(), "Grace Community Church");
});

step("a Treasurer's sidebar has no Backup and no Settings", async () => {
  await signIn("treasurer1", "Treasurer password");
  const pages = await sidebar();
  assert.equal(pages.length, 15);
  assert.ok(!pages.includes("Backup") && !pages.includes("Settings"));
  // Sign-in starts on the Dashboard even when the last session ended elsewhere.
  assert.equal((await page.locator(".nav-item.active").innerText()).trim(), "Dashboard");
  assert.equal(await page.locator(".user-pill").innerText(), "Treasurer");

  // The header's year: next, this and last year; a choice is kept across pages.
  const year = await page.evaluate(() => new Date().getFullYear());
  const selector = page.locator(".topbar select");
  assert.deepEqual(await selector.locator("option").allInnerTexts(), [year + 1, year, year - 1].map(String));
  await selector.selectOption(String(year - 1));
  await page.locator("aside.sidebar").getByRole("button", { name: "Reports" }).click();
  assert.equal(await selector.inputValue(), String(year - 1));
  assert.deepEqual(page.problems, []);
});
