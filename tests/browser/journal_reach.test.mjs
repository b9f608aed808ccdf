// An audit journal kept on a drive that is not plugged in: every change is
// still saved, and the signed-in window says so, in the books' language,
// with the program's own sentence, until the drive is back; then the waiting
// lines are written and the notice goes without any further change.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, renameSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpBooks, signIn, startHost, story } from "./lib/harness.mjs";

const step = story(test);
const cleanUp = [];
let browser;

after(async () => {
  await browser?.close();
  for (const stop of cleanUp.reverse()) await stop();
});

const cases = [
  {
    language: "English",
    dashboard: "Dashboard",
    heading: "Audit journal:",
    says: /connect the drive that holds it/,
  },
  {
    language: "Spanish",
    dashboard: "Panel principal",
    heading: "Journal de auditoría:",
    says: /conecte la unidad que lo contiene/,
  },
];

for (const books of cases) {
  step(`${books.language} books: the notice while the journal's drive is away, gone once it is back`, async () => {
    const host = await startHost();
    cleanUp.push(() => host.stop());
    const { sessionToken, run } = await setUpBooks(host, { language: books.language });

    // The journal folder becomes a link to a drive's mount point; the drive
    // is unplugged, and the mount point stays behind as an empty folder.
    const drives = mkdtempSync(path.join(tmpdir(), "vestrel-journal-drive-"));
    cleanUp.push(() => rmSync(drives, { recursive: true, force: true }));
    const mountPoint = path.join(drives, "stick");
    const unplugged = path.join(drives, "stick-unplugged");
    const journalFolder = path.join(host.dataDir, ".audit-journal");
    renameSync(journalFolder, unplugged);
    mkdirSync(mountPoint);
    symlinkSync(mountPoint, journalFolder);
    await run("create_donor", { name: "Lydia Grant", email: "", phone: "", preferredLanguage: "English" });

    browser ??= await launchBrowser();
    const page = await openApp(browser, host);
    await signIn(page, "admin", "admin password", books.dashboard);
    const notice = page.locator(".journal-notice");
    await notice.waitFor();
    const text = await notice.innerText();
    assert.ok(text.startsWith(books.heading), text);
    assert.match(text, books.says);
    assert.ok(text.includes(mountPoint), text);
    assert.equal(await page.locator(".journal-notice[role=alert]").count(), 1);
    await screenshot(page, `journal-notice-${books.language.toLowerCase()}`, { fullPage: false });

    // The drive plugged in again at its mount point; the window is looked at.
    rmSync(mountPoint, { recursive: true });
    renameSync(unplugged, mountPoint);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await notice.waitFor({ state: "detached" });

    const report = await host.invoke("verify_audit_journal_integrity", { sessionToken });
    assert.deepEqual(report.problems, []);
    // A fund, an account and two donors.
    assert.equal(report.totalEntries, 4);
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });
}
