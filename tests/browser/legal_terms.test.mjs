// The legal terms in Spanish: declining asks the program to quit, accepting
// in Spanish records the acceptance and leads to first-run setup.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, startHost, story } from "./lib/harness.mjs";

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

step("declining the terms asks the program to quit", async () => {
  await page.getByRole("heading", { name: "Antes de usar Vestrel" }).waitFor();
  await page.getByRole("button", { name: "No aceptar y cerrar" }).click();
  for (let i = 0; i < 100 && !(await host.state()).exitRequested; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal((await host.state()).exitRequested, true);
  assert.equal(await host.invoke("has_accepted_legal_terms"), false);
});

step("accepting in Spanish records the acceptance and opens the setup", async () => {
  await page.getByRole("checkbox").check();
  await host.setCommandDelay(300);
  await page.getByRole("button", { name: "Aceptar y continuar" }).click();
  await page.getByRole("button", { name: "Aceptar y continuar" }).click().catch(() => {});
  await host.setCommandDelay(0);
  await page.getByRole("heading", { name: "Set up Vestrel" }).waitFor();
  assert.equal(await host.calls("accept_legal_terms"), 1);
  assert.equal(await host.invoke("has_accepted_legal_terms"), true);
  assert.equal(await host.invoke("is_configured"), false);
  assert.deepEqual(page.problems, []);
});
