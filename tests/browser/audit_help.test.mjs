// The Audit Log page (load, journal check, CSV export through the save
// dialog) and the Help page with its own language picker.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpChurch, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let outDir;

before(async () => {
  host = await startHost();
  await setUpChurch(host, { username: "admin", password: "admin password" });
  outDir = mkdtempSync(path.join(tmpdir(), "vestrel-exports-"));
  await host.setDownloadDir(outDir);
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function waitFor(check) {
  for (let i = 0; i < 100; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("condition not reached");
}

async function openPage(name, heading = name) {
  await page.locator("aside.sidebar").getByRole("button", { name }).click();
  await page.getByRole("heading", { level: 1, name: heading }).waitFor();
}

step("the Audit Log starts empty and loads on request", async () => {
  const form = page.locator("form.login-form").first();
  await form.getByLabel("Username").fill("admin");
  await form.getByLabel("Password").fill("admin password");
  await form.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();

  await openPage("Audit Log");
  const screen = page.locator("section.page-panel");
  await screen.getByText("No audit entries yet.").waitFor();
  assert.equal(await screen.getByRole("button", { name: "Export CSV" }).isDisabled(), true);
  assert.equal(await screen.locator(".muted-note").count(), 1);

  await screen.getByRole("button", { name: "Refresh audit" }).click();
  await screen.locator("tbody tr td code").first().waitFor();
  assert.ok((await screen.locator("tbody tr").count()) >= 1);
  assert.equal(await screen.getByRole("button", { name: "Export CSV" }).isDisabled(), false);
});

step("an Admin verifies the hidden journal", async () => {
  const screen = page.locator("section.page-panel");
  await screen.getByRole("button", { name: "Verify hidden journal" }).click();
  const report = screen.locator(".success-message");
  await report.getByText("Hidden journal is intact").waitFor();
  assert.match(await report.innerText(), /Entries: \d+ · Last sequence: \d+ · State sequence: \d+/);
  await screenshot(page, "audit-log-verified-en");
});

step("Export CSV writes the file chosen in the save dialog and audits it", async () => {
  const screen = page.locator("section.page-panel");
  const before = await host.calls("save_text_file");

  // A cancelled dialog writes nothing and calls nothing.
  await host.queueDialogAnswer(null);
  await screen.getByRole("button", { name: "Export CSV" }).click();
  await waitFor(async () => (await host.calls("plugin:dialog|save")) >= 1);
  assert.equal(await host.calls("save_text_file"), before);

  const target = path.join(outDir, "audit.csv");
  await host.queueDialogAnswer(target);
  await screen.getByRole("button", { name: "Export CSV" }).click();
  await waitFor(() => existsSync(target));
  const text = readFileSync(target, "utf8");
  assert.ok(text.startsWith("Date,Action,Entity,ID,Summary,Before,After\n"));
  assert.ok(text.endsWith("\n") && !text.includes("\r"));

  await screen.getByRole("button", { name: "Refresh audit" }).click();
  await screen.getByText("Audit log CSV exported").first().waitFor();
  assert.equal(await screen.locator(".error-message").count(), 0);
});

step("Help follows the language in force and its own picker", async () => {
  await openPage("Help");
  const help = page.locator("section.help-page");
  await help.getByRole("heading", { name: "How to use Vestrel without stress" }).waitFor();
  assert.equal(await help.locator(".user-pill").innerText(), "Your role: Admin");
  assert.equal(await help.locator(".help-card").count(), 9);
  assert.ok((await help.locator(".legal-box").innerText()).includes("Important notice"));

  await help.getByLabel("Help language").selectOption("Spanish");
  await help.getByRole("heading", { name: "Cómo usar Vestrel sin estrés" }).waitFor();
  assert.equal(await help.locator(".user-pill").innerText(), "Tu rol: Administrador");
  assert.ok((await help.locator(".legal-box").innerText()).includes("Aviso importante"));
  // Only this page changes language.
  assert.ok(await page.locator("aside.sidebar").getByRole("button", { name: "Audit Log" }).isVisible());
  await screenshot(page, "help-es");

  // A new visit starts again in the language in force.
  await openPage("Audit Log");
  await openPage("Help");
  await page.getByRole("heading", { name: "How to use Vestrel without stress" }).waitFor();
  // The loaded audit list survived the visit elsewhere.
  await openPage("Audit Log");
  assert.equal(await page.getByText("No audit entries yet.").count(), 0);
  assert.deepEqual(page.problems, []);
});
