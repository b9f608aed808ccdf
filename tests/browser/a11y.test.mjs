// The screens with a keyboard and a screen reader: axe-core over every screen
// in both languages, the page language and title, the keyboard kept inside an
// open dialog and given back to its opener, and Edit taking the user to the
// correction form. One church, one window: the Spanish session first, then
// the same pages after the default language is switched to English.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { expectAccessible } from "./lib/axe.mjs";
import { launchBrowser, openApp, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;

const now = new Date();
const today = [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((n) => String(n).padStart(2, "0")).join("-");

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const pageLanguage = () => page.evaluate(() => document.documentElement.lang);
const sidebar = () => page.locator("aside.sidebar nav button");

// Books with a few of everything, so that every list has rows to read, and
// enough of them that each correction form starts below the window's edge.
async function fillBooks() {
  const { sessionToken } = await host.invoke("login", { input: { username: "ada", password: "correct horse" } });
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  const eight = [1, 2, 3, 4, 5, 6, 7, 8];
  await run("create_fund", { name: "Missions Offering", description: "", fundScope: "conference" });
  for (const n of eight.slice(1)) await run("create_fund", { name: `Fund ${n}`, description: "", fundScope: "local" });
  await run("create_account", { name: "Checking", accountType: "Checking", openingBalanceCents: 500000, description: "" });
  for (const n of eight.slice(1)) {
    await run("create_account", { name: `Account ${n}`, accountType: "Cash", openingBalanceCents: 0, description: "" });
  }
  const donors = await run("create_donor", { name: "Ruth Miller", email: "", phone: "", preferredLanguage: "Spanish" });
  const donorId = donors.find((donor) => donor.name === "Ruth Miller").id;
  await run("create_weekly_batch", { title: "Week one", weekStartDate: today, weekEndDate: today, depositDate: "", notes: "" });
  const entry = { date: today, fund: "Missions Offering", account: "Checking" };
  for (const n of eight) {
    await run("create_donation", { ...entry, donorId, weeklyBatchId: null, amountCents: 10000 * n, reference: "CHK-1" });
    await run("create_expense", { ...entry, payee: "Power Co", amountCents: 100 * n, category: "", reference: "", notes: "" });
    await run("create_internal_transfer", {
      date: today,
      fromFund: "Missions Offering",
      toFund: "Fund 2",
      fromAccount: "Checking",
      toAccount: "Account 2",
      amountCents: 100 * n,
      reference: "",
      notes: "",
    });
  }
  await run("create_conference_remittance_batch", {
    date: today,
    account: "Checking",
    recipient: "North Conference",
    reference: "",
    notes: "",
    lines: [{ fund: "Missions Offering", amountCents: 1000, notes: "" }],
  });
}

// Opens each page of the sidebar in turn and checks it with axe-core. The
// Audit Log is checked with its entries loaded. Its table and that of
// Transactions scroll sideways, so the keyboard must reach them: each is a
// named region that Tab stops at.
async function checkEveryPage(language) {
  const count = await sidebar().count();
  assert.equal(count, 17);
  for (let index = 0; index < count; index += 1) {
    const button = sidebar().nth(index);
    const name = (await button.innerText()).trim();
    await button.click();
    await page.locator(".topbar h1").getByText(name, { exact: true }).waitFor();
    if (index === 12) {
      await page.locator(".page-panel .panel-header button").first().click();
      await page.locator(".page-panel tbody tr").nth(1).waitFor();
    }
    if (index === 5 || index === 12) {
      assert.equal(await page.getByRole("region", { name }).getAttribute("tabindex"), "0");
    }
    await expectAccessible(page, `${name} (${language})`);
  }
}

// The element that has the focus, described well enough to compare.
const focused = () =>
  page.evaluate(() => {
    const element = document.activeElement;
    const dialog = element?.closest('[role="dialog"]');
    return { tag: element?.tagName, text: element?.textContent?.trim(), name: element?.getAttribute("name"), inDialog: !!dialog };
  });

step("the legal terms: Spanish first, then English, with the page language following", async () => {
  await page.getByRole("heading", { name: "Antes de usar Vestrel" }).waitFor();
  assert.equal(await page.title(), "Vestrel");
  assert.equal(await pageLanguage(), "es");
  // The terms box is a stop of the Tab key, with a name.
  const terms = page.getByRole("region", { name: "Condiciones legales" });
  assert.equal(await terms.getAttribute("tabindex"), "0");
  await expectAccessible(page, "legal terms (Spanish)");

  await page.getByLabel("Idioma").selectOption("English");
  await page.getByRole("heading", { name: "Before using Vestrel" }).waitFor();
  assert.equal(await pageLanguage(), "en");
  await expectAccessible(page, "legal terms (English)");
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Accept and continue" }).click();
});

step("first-run setup in both languages, and the recovery key dialog that only its button closes", async () => {
  await page.getByRole("heading", { name: "Set up Vestrel" }).waitFor();
  assert.equal(await pageLanguage(), "en");
  await page.getByRole("button", { name: "Create and continue" }).click();
  // The refusal is announced.
  await page.getByRole("alert").getByText("Church name and address are required.").waitFor();
  await expectAccessible(page, "setup (English)");

  await page.getByLabel("Default language").selectOption("Spanish");
  await page.getByRole("heading", { name: "Configurar Vestrel" }).waitFor();
  assert.equal(await pageLanguage(), "es");
  await expectAccessible(page, "setup (Spanish)");
  const fields = [
    ["Nombre de la iglesia *", "Iglesia Central"],
    ["Dirección *", "12 Oak Street"],
    ["Ciudad *", "Springfield"],
    ["Estado *", "IL"],
    ["Código postal *", "62701"],
    ["Nombre completo *", "Ada Admin"],
    ["Usuario *", "ada"],
    ["Contraseña *", "correct horse"],
    ["Confirmar contraseña *", "correct horse"],
  ];
  for (const [label, value] of fields) await page.getByLabel(label, { exact: true }).fill(value);
  await page.getByRole("button", { name: "Crear y continuar" }).click();

  const dialog = page.getByRole("dialog", { name: "Clave de recuperación" });
  await dialog.waitFor();
  assert.equal(await pageLanguage(), "es");
  await expectAccessible(page, "recovery key dialog (Spanish)");
  // Tab goes round the dialog's two buttons and never leaves it.
  const seen = [];
  for (let press = 0; press < 4; press += 1) {
    await page.keyboard.press("Tab");
    const now = await focused();
    assert.ok(now.inDialog, `Tab press ${press + 1} left the dialog`);
    seen.push(now.text);
  }
  assert.deepEqual(seen, ["Copiar clave", "Ya la guardé", "Copiar clave", "Ya la guardé"]);
  await page.keyboard.press("Shift+Tab");
  assert.equal((await focused()).text, "Copiar clave");
  // No Cancel, so Escape leaves it open.
  await page.keyboard.press("Escape");
  assert.equal(await dialog.isVisible(), true);
  await dialog.getByRole("button", { name: "Ya la guardé" }).click();
  await dialog.waitFor({ state: "detached" });
  await expectAccessible(page, "sign-in (Spanish)");
});

step("every page in Spanish", async () => {
  await fillBooks();
  await page.getByLabel("Contraseña", { exact: true }).fill("correct horse");
  await page.getByRole("button", { name: "Iniciar sesión" }).click();
  await page.getByRole("heading", { level: 1, name: "Panel principal" }).waitFor();
  assert.equal(await pageLanguage(), "es");
  await checkEveryPage("Spanish");
});

step("a dialog keeps the keyboard, Escape cancels it, and the focus returns to its opener", async () => {
  await sidebar().nth(1).click(); // Donations
  await page.locator(".topbar h1").getByText("Donaciones", { exact: true }).waitFor();
  const opener = page.locator(".page-panel tbody tr").first().getByRole("button", { name: "Anular" });
  await opener.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.equal((await focused()).name, "voidReason", "the reason takes the focus");
  await expectAccessible(page, "void dialog (Spanish)");

  const stops = await dialog.evaluate(
    (element) => element.querySelectorAll("input, textarea, select, button, [tabindex]").length,
  );
  for (let press = 0; press <= stops; press += 1) {
    await page.keyboard.press("Tab");
    assert.ok((await focused()).inDialog, `Tab press ${press + 1} left the dialog`);
  }
  for (let press = 0; press <= stops; press += 1) {
    await page.keyboard.press("Shift+Tab");
    assert.ok((await focused()).inDialog, `Shift+Tab press ${press + 1} left the dialog`);
  }

  const voids = await host.calls("void_donation");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await host.calls("void_donation"), voids, "Escape voids nothing");
  assert.equal(await opener.evaluate((element) => element === document.activeElement), true);
});

// Each list's Edit, pressed with the window scrolled to the top: the list
// fills the window and the form lies below it.
const editCases = [
  { index: 1, firstField: "date" }, // Donations
  { index: 6, firstField: "date" }, // Internal Transfers
  { index: 7, firstField: "date" }, // Expenses
  { index: 9, firstField: "name" }, // Funds
  { index: 10, firstField: "name" }, // Accounts
];

const inView = (element) => {
  const box = element.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= window.innerHeight;
};

step("Edit brings the correction form into view with the focus on its first field", async () => {
  for (const { index, firstField } of editCases) {
    const button = sidebar().nth(index);
    const name = (await button.innerText()).trim();
    await button.click();
    await page.locator(".topbar h1").getByText(name, { exact: true }).waitFor();
    await page.evaluate(() => window.scrollTo(0, 0));
    const field = page.locator(`.form-panel [name="${firstField}"]`);
    assert.equal(await field.evaluate(inView), false, `${name}: the form starts out of sight`);
    await page.locator(".page-panel tbody tr").first().getByRole("button", { name: "Editar" }).click();
    assert.equal(await field.evaluate((element) => element === document.activeElement), true, name);
    assert.equal(await field.evaluate(inView), true, `${name}: the form is brought into view`);
  }
});

step("every page in English once the church's language is English", async () => {
  await sidebar().nth(16).click(); // Settings
  await page.locator(".topbar h1").getByText("Configuración", { exact: true }).waitFor();
  const profile = page.locator("form", { has: page.locator('select[name="defaultLanguage"]') });
  await profile.locator('select[name="defaultLanguage"]').selectOption("English");
  await profile.locator('button[type="submit"]').click();
  await page.locator(".topbar h1").getByText("Settings", { exact: true }).waitFor();
  await page.getByRole("status").first().waitFor();
  assert.equal(await pageLanguage(), "en");
  await checkEveryPage("English");

  await page.getByRole("button", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await expectAccessible(page, "sign-in (English)");
  assert.deepEqual(page.problems, []);
});
