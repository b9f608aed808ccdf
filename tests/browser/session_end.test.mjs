// What a session leaves behind when it ends: a sign-out takes the typed
// backup password with it, and a restore tells the next user that it worked
// and leaves no page showing results computed from the replaced books.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, openPage, screenshot, setUpChurch, signIn, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let backupDir;
let backupFolder;

before(async () => {
  host = await startHost();
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  backupDir = mkdtempSync(path.join(tmpdir(), "vestrel-session-end-"));
  await host.invoke("create_local_backup", { destinationDir: backupDir, sessionToken: admin.sessionToken });
  backupFolder = path.join(backupDir, readdirSync(backupDir)[0]);
  // More entries after the backup, so the journal the restore brings back is
  // a different one.
  await host.invoke("create_fund", {
    input: { name: "Building", description: "", fundScope: "local" },
    sessionToken: admin.sessionToken,
  });
  browser = await launchBrowser();
  page = await openApp(browser, host);
  page.on("dialog", (dialog) => dialog.accept());
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (backupDir) rmSync(backupDir, { recursive: true, force: true });
});

async function signOut() {
  await page.locator(".topbar").getByRole("button", { name: "Sign out" }).click();
  await page.locator("form.login-form").first().waitFor();
}

const backupPassword = () => page.locator("section.form-panel").getByLabel("Backup password *");
const journalReport = () => page.locator("section.page-panel .success-message", { hasText: "Hidden journal is intact" });

step("a sign-out empties the backup password the last Admin typed", async () => {
  await signIn(page);
  await openPage(page, "Backup");
  await backupPassword().fill("previous admin's secret");
  await signOut();
  await signIn(page);
  await openPage(page, "Backup");
  assert.equal(await backupPassword().inputValue(), "");
});

step("a plain sign-out keeps the reports of the same books", async () => {
  await openPage(page, "Audit Log");
  await page.getByRole("button", { name: "Verify hidden journal" }).click();
  await journalReport().waitFor();
  await openPage(page, "Annual Close");
  await page.getByRole("button", { name: "Calculate year" }).click();
  await page.locator(".annual-checklist").waitFor();
  await signOut();
  await signIn(page);
  await openPage(page, "Audit Log");
  await journalReport().waitFor();
  await openPage(page, "Annual Close");
  await page.locator(".annual-checklist").waitFor();
});

step("after a restore the sign-in screen says so", async () => {
  await openPage(page, "Backup");
  await backupPassword().fill("typed before the restore");
  await host.queueDialogAnswer(backupFolder);
  await page.locator("section.form-panel").getByRole("button", { name: "Restore From Backup" }).click();
  const notice = page.locator("form.login-form .success-message");
  await notice.waitFor();
  assert.equal(await notice.innerText(), "Backup restored. Please log in again.");
  await screenshot(page, "sign-in-after-restore-en");
});

step("no page keeps results from the books before the restore", async () => {
  await signIn(page);
  // The message is gone once someone signs in, and the typed password with
  // the session.
  await signOut();
  assert.equal(await page.locator("form.login-form .success-message").count(), 0);
  await signIn(page);
  await openPage(page, "Audit Log");
  assert.equal(await page.getByText("Hidden journal is intact").count(), 0);
  assert.equal(await page.locator("section.page-panel tbody tr td code").count(), 0);
  await openPage(page, "Annual Close");
  await page.locator(".page-panel .empty-state").waitFor();
  await openPage(page, "Backup");
  assert.equal(await backupPassword().inputValue(), "");
  await page.locator("section.form-panel .success-message").getByText("Backup restored. Please log in again.").waitFor();
  assert.deepEqual(page.problems, []);
});
