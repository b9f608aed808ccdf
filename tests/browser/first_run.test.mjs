// A newcomer's first minutes: the legal terms in both languages, setting up
// the church and its first Admin, the recovery key shown once, signing in,
// the Admin's frame, signing out.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, startHost, story } from "./lib/harness.mjs";

const step = story(test);

let host;
let browser;
let page;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

step("the legal terms open in Spanish and switch to English", async () => {
  await page.getByRole("heading", { name: "Antes de usar Vestrel" }).waitFor();
  const accept = page.getByRole("button", { name: "Aceptar y continuar" });
  assert.equal(await accept.isDisabled(), true);
  await page.getByRole("checkbox").check();
  assert.equal(await accept.isEnabled(), true);
  await page.getByRole("checkbox").uncheck();
  assert.equal(await accept.isDisabled(), true);
  await screenshot(page, "legal-terms-es");

  await page.getByLabel("Idioma").selectOption("English");
  await page.getByRole("heading", { name: "Before using Vestrel" }).waitFor();
  assert.match(await page.locator(".legal-copy").innerText(), /Important notice:/);
  assert.match(await page.locator(".muted-note").innerText(), /Terms version: 2026-05-22\.1/);
  await screenshot(page, "legal-terms-en");
});

step("accepting the terms leads to first-run setup", async () => {
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Accept and continue" }).click();
  await page.getByRole("heading", { name: "Set up Vestrel" }).waitFor();
  assert.equal(await host.calls("accept_legal_terms"), 1);
});

step("the setup form checks its fields before sending anything", async () => {
  await page.getByRole("button", { name: "Create and continue" }).click();
  await page.getByText("Church name and address are required.").waitFor();

  await page.getByLabel("Church name *").fill("Iglesia Central");
  await page.getByLabel("Address *").fill("12 Oak Street");
  await page.getByLabel("City *").fill("Springfield");
  await page.getByLabel("State *").fill("IL");
  await page.getByLabel("ZIP code *").fill("62701");
  await page.getByLabel("Full name *").fill("Ada Admin");
  await page.getByLabel("Username *").fill("  ada  ");
  await page.getByLabel("Password *", { exact: true }).fill("short12");
  await page.getByLabel("Confirm password *").fill("short12");
  await page.getByRole("button", { name: "Create and continue" }).click();
  await page.getByText("Password must be at least 8 characters.").waitFor();

  await page.getByLabel("Password *", { exact: true }).fill("correct horse");
  await page.getByLabel("Confirm password *").fill("correct horsE");
  await page.getByRole("button", { name: "Create and continue" }).click();
  await page.getByText("Passwords do not match.").waitFor();
  assert.equal(await host.calls("create_initial_setup"), 0);

  // Choosing Spanish turns the form Spanish at once.
  await page.getByLabel("Default language").selectOption("Spanish");
  await page.getByRole("heading", { name: "Configurar Vestrel" }).waitFor();
  await page.getByLabel("Confirmar contraseña *").fill("correct horse");
  await screenshot(page, "setup-es");
});

step("setup shows the recovery key once over the sign-in screen, and it can be copied", async () => {
  // A second press while the command runs must not set up twice.
  await host.setCommandDelay(300);
  const submit = page.getByRole("button", { name: "Crear y continuar" });
  await submit.click();
  await submit.click().catch(() => {});
  await host.setCommandDelay(0);

  const dialog = page.getByRole("dialog", { name: "Clave de recuperación" });
  await dialog.waitFor();
  assert.equal(await host.calls("create_initial_setup"), 1);
  const key = (await dialog.locator(".recovery-key-display").innerText()).trim();
  assert.ok(key.length >= 16, `recovery key "${key}" looks too short`);
  await screenshot(page, "recovery-key-setup-es", { fullPage: false });

  await dialog.getByRole("button", { name: "Copiar clave" }).click();
  await dialog.getByRole("button", { name: "Copiada" }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), key);

  await dialog.getByRole("button", { name: "Ya la guardé" }).click();
  await dialog.waitFor({ state: "detached" });
  // The sign-in form holds the trimmed user name and no password.
  assert.equal(await page.getByLabel("Usuario", { exact: true }).first().inputValue(), "ada");
  assert.equal(await page.getByLabel("Contraseña", { exact: true }).inputValue(), "");
  assert.equal(await page.locator(".auth-intro .eyebrow").textContent(), "Iglesia Central");
  await screenshot(page, "sign-in-es");
});

step("signing in shows the Admin's frame with all seventeen pages", async () => {
  await page.getByLabel("Contraseña", { exact: true }).fill("correct horse");
  await page.getByRole("button", { name: "Iniciar sesión" }).click();
  await page.getByRole("heading", { level: 1, name: "Panel principal" }).waitFor();
  const nav = page.getByRole("complementary").getByRole("button");
  assert.equal(await nav.count(), 17);
  assert.equal(await page.locator(".user-pill").innerText(), "Administrador");
  await screenshot(page, "dashboard-admin-es");

  await nav.filter({ hasText: "Copia de seguridad" }).click();
  await page.getByRole("heading", { level: 1, name: "Copia de seguridad" }).waitFor();
  assert.match((await page.locator(".nav-item.active").innerText()).trim(), /Copia de seguridad/);
});

step("signing out returns to the sign-in screen with the church's name and language", async () => {
  await page.getByRole("button", { name: "Cerrar sesión" }).click();
  await page.getByRole("heading", { name: "Iniciar sesión" }).waitFor();
  assert.equal(await page.locator(".auth-intro .eyebrow").textContent(), "Iglesia Central");
  assert.equal(await page.getByLabel("Usuario", { exact: true }).first().inputValue(), "");
  assert.equal(await host.calls("logout"), 1);
  assert.deepEqual(page.problems, []);
});
