// The Admin's pages as an Admin walks them: funds and accounts, the users,
// the profile and the password on Settings, and a real backup into a
// temporary folder that is then restored, which signs everyone out.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpChurch, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let backupDir;
// The confirmation boxes: what each one asked, and whether to press OK.
const questions = [];
let answerConfirm = true;

before(async () => {
  host = await startHost();
  await setUpChurch(host, { username: "admin", password: "admin password" });
  backupDir = mkdtempSync(path.join(tmpdir(), "vestrel-admin-backups-"));
  browser = await launchBrowser();
  page = await openApp(browser, host);
  page.on("dialog", async (dialog) => {
    questions.push(dialog.message());
    if (answerConfirm) await dialog.accept();
    else await dialog.dismiss();
  });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (backupDir) rmSync(backupDir, { recursive: true, force: true });
});

async function signIn() {
  const form = page.locator("form.login-form").first();
  await form.getByLabel("Username").fill("admin");
  await form.getByLabel("Password").fill("admin password");
  await form.getByRole("button", { name: "Sign in" }).click();
  await page.locator(".topbar h1").getByText("Dashboard").waitFor();
}

async function open(name) {
  await page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();
  await page.locator(".topbar h1").getByText(name, { exact: true }).waitFor();
}

// Waits until a check of the backend's or the page's state holds.
async function until(check) {
  for (let tries = 0; tries < 100; tries += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail("the expected state never came");
}

const formPanel = () => page.locator("section.form-panel").first();

step("funds: create, change the destination in the row, edit and archive", async () => {
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await signIn();
  await open("Funds");
  const form = formPanel();

  // A blank name is refused on the screen, without a command.
  const before = await host.calls("create_fund");
  await form.getByLabel("Name *").fill("   ");
  await form.getByRole("button", { name: "Save fund" }).click();
  await form.getByText("Fund name is required.").waitFor();
  assert.equal(await host.calls("create_fund"), before);

  await form.getByLabel("Name *").fill("Missions");
  await form.getByLabel("Description").fill("Mission offerings");
  await form.getByLabel("Destination").selectOption("conference");
  await form.getByRole("button", { name: "Save fund" }).click();
  const row = page.locator(".funds-destination-table tr", { hasText: "Missions" });
  await row.waitFor();
  assert.equal(await form.getByLabel("Name *").inputValue(), "");
  assert.equal(await row.locator("select.fund-scope-select").inputValue(), "conference");

  // The destination saves at once, with no confirmation.
  const asked = questions.length;
  const scopes = await host.calls("update_fund_scope");
  await row.locator("select.fund-scope-select").selectOption("custom");
  await until(async () => (await host.calls("update_fund_scope")) === scopes + 1);
  await until(async () => (await row.locator("select.fund-scope-select").inputValue()) === "custom");
  const funds = await host.invoke("list_funds", { sessionToken: await sessionToken() });
  assert.equal(funds.find((fund) => fund.name === "Missions").fundScope, "custom");
  assert.equal(questions.length, asked);

  // A duplicate name comes back from the backend, in the form's error line.
  await form.getByLabel("Name *").fill("missions");
  await form.getByRole("button", { name: "Save fund" }).click();
  await form.getByText("Another fund already uses this name.").waitFor();

  await row.getByRole("button", { name: "Edit" }).click();
  await form.getByRole("heading", { name: "Edit fund" }).waitFor();
  assert.equal(await form.getByLabel("Name *").inputValue(), "Missions");
  assert.equal(await form.getByLabel("Destination").inputValue(), "custom");
  await screenshot(page, "admin-funds-editing");

  // The only active fund cannot be archived; the refusal keeps the edit.
  await row.getByRole("button", { name: "Archive" }).click();
  await form.getByText("At least one active fund is required.").waitFor();
  assert.equal(questions.at(-1), 'Archive fund "Missions"? History will be preserved.');
  await form.getByRole("heading", { name: "Edit fund" }).waitFor();
  await form.getByRole("button", { name: "Cancel edit" }).click();
  await form.getByLabel("Name *").fill("Building");
  await form.getByRole("button", { name: "Save fund" }).click();
  await page.locator(".funds-destination-table tr", { hasText: "Building" }).waitFor();

  // Archiving the fund in the form ends the edit.
  await row.getByRole("button", { name: "Edit" }).click();
  await form.getByRole("heading", { name: "Edit fund" }).waitFor();
  await row.getByRole("button", { name: "Archive" }).click();
  await row.getByRole("button", { name: "Reactivate" }).waitFor();
  assert.equal(questions.at(-1), 'Archive fund "Missions"? History will be preserved.');
  await form.getByRole("heading", { name: "New fund" }).waitFor();
  assert.equal(await row.locator("td").nth(4).innerText(), "Inactive");
});

// The page holds no token of its own; the test signs in beside it to read.
let readToken = "";
async function sessionToken() {
  if (!readToken) {
    const payload = await host.invoke("login", { input: { username: "admin", password: "admin password" } });
    readToken = payload.sessionToken;
  }
  return readToken;
}

step("accounts: opening balances are read on the screen and fixed once saved", async () => {
  await open("Accounts");
  const form = formPanel();
  await form.getByLabel("Name *").fill("Cash Box");
  await form.getByLabel("Type").selectOption("Cash");
  for (const typed of ["-5", "12.345", "1e3"]) {
    await form.getByLabel("Opening Balance").fill(typed);
    await form.getByRole("button", { name: "Save account" }).click();
    await form.getByText("Opening balance must be a valid amount.").waitFor();
  }
  await form.getByLabel("Opening Balance").fill("$1,250.5");
  await form.getByRole("button", { name: "Save account" }).click();
  const row = page.locator(".table-wrap tr", { hasText: "Cash Box" });
  await row.waitFor();
  assert.match(await row.innerText(), /\$1,250\.50/);
  assert.equal(await form.locator(".error-message").count(), 0);

  // Switching pages keeps a half-typed form.
  await form.getByLabel("Name *").fill("Savings box");
  await open("Funds");
  await open("Accounts");
  assert.equal(await formPanel().getByLabel("Name *").inputValue(), "Savings box");

  await row.getByRole("button", { name: "Edit" }).click();
  const balance = formPanel().getByLabel("Opening Balance");
  assert.equal(await balance.inputValue(), "1250.50");
  assert.equal(await balance.isDisabled(), true);
  await formPanel().getByLabel("Description").fill("Front desk");
  await formPanel().getByRole("button", { name: "Save changes" }).click();
  await row.getByText("Front desk").waitFor();
  const accounts = await host.invoke("list_accounts", { sessionToken: await sessionToken() });
  assert.equal(accounts.find((account) => account.name === "Cash Box").openingBalanceCents, 125050);
});

step("settings: users, password and recovery key", async () => {
  await open("Settings");
  const users = page.locator("section.form-panel", { hasText: "User accounts" });
  await users.getByText("Click Refresh to load users.").waitFor();
  await users.getByRole("button", { name: "Refresh" }).click();
  const adminRow = users.locator("tr", { hasText: "Ada Admin" });
  await adminRow.waitFor();

  // The own user cannot be deactivated, and no confirmation is asked.
  const asked = questions.length;
  await adminRow.getByRole("button", { name: "Deactivate" }).click();
  await users.getByText("You cannot deactivate your own user while signed in.").waitFor();
  assert.equal(questions.length, asked);

  const newUser = users.locator("form").last();
  await newUser.getByLabel("Full name *").fill("Tom Treasurer");
  await newUser.getByLabel("Username *").fill("tom");
  await newUser.getByLabel("Password *").fill("1234567");
  const created = await host.calls("create_user");
  await newUser.getByRole("button", { name: "Create user" }).click();
  await users.getByText("Password must be at least 8 characters.").waitFor();
  assert.equal(await host.calls("create_user"), created);
  await newUser.getByLabel("Password *").fill("12345678");
  await newUser.getByRole("button", { name: "Create user" }).click();
  await users.getByText("User created successfully.").waitFor();
  const tomRow = users.locator("tr", { hasText: "tom" }).filter({ hasText: "Tom Treasurer" });
  assert.match(await tomRow.innerText(), /Treasurer/);

  await tomRow.getByRole("button", { name: "Deactivate" }).click();
  await users.getByText("User tom was deactivated.").waitFor();
  assert.equal(questions.at(-1), "Deactivate user tom? They will no longer be able to sign in.");
  assert.equal(await tomRow.getByRole("button", { name: "Edit" }).isDisabled(), true);
  await tomRow.getByRole("button", { name: "Reactivate" }).click();
  await users.getByText("User tom was reactivated.").waitFor();
  await tomRow.getByRole("button", { name: "Edit" }).click();
  const editor = users.locator("form.inline-editor");
  await editor.getByLabel("Role").selectOption("Viewer");
  await editor.getByRole("button", { name: "Save user" }).click();
  await users.getByText("User updated successfully.").waitFor();
  await editor.waitFor({ state: "detached" });
  assert.match(await tomRow.innerText(), /Viewer/);

  const security = page.locator("section.form-panel", { hasText: "Change password" });
  await security.getByLabel("Current password *").fill("admin password");
  await security.getByLabel("New password *", { exact: true }).fill("admin password 2");
  await security.getByLabel("Confirm new password *").fill("admin password 3");
  await security.getByRole("button", { name: "Change password" }).click();
  await security.getByText("New password and confirmation do not match.").waitFor();
  assert.equal(await security.getByLabel("Confirm new password *").inputValue(), "admin password 3");
  await security.getByLabel("Current password *").fill("wrong password");
  await security.getByLabel("Confirm new password *").fill("admin password 2");
  await security.getByRole("button", { name: "Change password" }).click();
  await security.getByText("Current password is incorrect.").waitFor();

  // Cancelling the rotation asks once and changes nothing.
  const rotations = await host.calls("rotate_password_recovery_key");
  answerConfirm = false;
  const askedBefore = questions.length;
  await security.getByRole("button", { name: "Generate new recovery key" }).click();
  await until(() => questions.length === askedBefore + 1);
  answerConfirm = true;
  assert.equal(questions.at(-1), "This will invalidate the previous recovery key. Generate a new key?");
  assert.equal(await host.calls("rotate_password_recovery_key"), rotations);
  await security.getByRole("button", { name: "Generate new recovery key" }).click();
  const dialog = page.getByRole("dialog", { name: "New recovery key" });
  await dialog.getByText("The previous key no longer works. Save this new key now.").waitFor();
  assert.match((await dialog.locator(".recovery-key-display").innerText()).trim(), /^(\w{4}-){4}\w{4}$/);
  await security.getByText("New recovery key created. Save it now.").waitFor();
  await dialog.getByRole("button", { name: "I saved it" }).click();
  await dialog.waitFor({ state: "detached" });
});

step("settings: the profile checks its fields and a saved language takes over", async () => {
  const profile = page.locator("section.form-panel", { hasText: "Update profile" });
  const preview = page.locator(".letter-preview");
  await profile.getByLabel("ZIP code *").fill(" ");
  await profile.getByRole("button", { name: "Save church profile" }).click();
  await profile.getByText("Church name, address, city, state, and zip code are required.").waitFor();

  // A chosen logo is copied at once into the program's logo folder; the path
  // field and the preview follow, and Remove Logo only empties the field.
  const logo = path.join(backupDir, "logo.png");
  writeFileSync(logo, Buffer.from("89504e470d0a1a0a", "hex"));
  await host.queueDialogAnswer(logo);
  await profile.getByRole("button", { name: "Choose Logo" }).click();
  await profile.getByText("Logo copied into the app. Click “Save church profile” to keep it.").waitFor();
  const logoPath = await profile.getByLabel("Logo file path").inputValue();
  assert.ok(logoPath.startsWith(path.join(host.dataDir, "logos", "church-logo-")), logoPath);
  assert.equal(await preview.locator("img.settings-logo-preview").count(), 1);
  await profile.getByRole("button", { name: "Remove Logo" }).click();
  assert.equal(await profile.getByLabel("Logo file path").inputValue(), "");
  assert.equal(await profile.getByRole("button", { name: "Remove Logo" }).isDisabled(), true);
  assert.equal(await preview.locator("img").count(), 0);
  await preview.getByText("Logo path: No logo selected yet").waitFor();

  await profile.getByLabel("ZIP code *").fill("62702");
  await profile.getByLabel("Phone").fill("555-0100");
  await profile.getByLabel("Email").fill("office@grace.example");
  // The preview follows every keystroke, before saving.
  await preview.getByText("Springfield, IL 62702").waitFor();
  await preview.getByText("555-0100 · office@grace.example").waitFor();
  await profile.getByLabel("Date format").selectOption("YYYY-MM-DD");
  await profile.getByLabel("Default language").selectOption("Spanish");
  await preview.getByText("Default language: Spanish").waitFor();
  await screenshot(page, "admin-settings");
  await profile.getByRole("button", { name: "Save church profile" }).click();

  // The success text is in the language of the moment of saving; everything
  // else follows the saved language at once.
  await page.getByText("Church profile saved. Reports will use the updated information.").waitFor();
  await page.locator(".topbar h1").getByText("Configuración").waitFor();
  await page.getByRole("heading", { name: "Perfil de la iglesia" }).waitFor();
  await page.locator(".letter-preview").getByText("Formato de fecha: Año-Mes-Día").waitFor();
});

step("backup: a folder and an encrypted file into a chosen folder, then a restore", async () => {
  await page.locator("aside.sidebar").getByRole("button", { name: "Copia de seguridad" }).click();
  const side = page.locator("section.form-panel");
  await page.locator(".path-list dd").first().waitFor();
  assert.equal(await page.locator(".path-list dd").first().innerText(), host.dataDir);

  await host.queueDialogAnswer(backupDir);
  await side.getByRole("button", { name: "Crear copia de seguridad de carpeta" }).click();
  const success = side.locator(".success-message");
  await success.getByText("Copia de seguridad creada: ").waitFor();
  const folderPath = (await success.innerText()).replace("Copia de seguridad creada: ", "");
  assert.ok(path.basename(folderPath).startsWith("vestrel-backup-"));
  assert.ok(existsSync(path.join(folderPath, "vestrel.sqlite3")));

  // An 11-character password is refused before any dialog; 12 spaces pass.
  const password = side.getByLabel("Contraseña de la copia de seguridad *");
  await password.fill("elevenchars");
  const opened = await host.calls("create_encrypted_backup");
  await side.getByRole("button", { name: "Crear copia de seguridad cifrada" }).click();
  await side
    .getByText("La contraseña de la copia de seguridad cifrada debe tener al menos 12 caracteres.")
    .waitFor();
  assert.equal(await success.count(), 0);
  assert.equal(await host.calls("create_encrypted_backup"), opened);

  await password.fill("backup secret 2026");
  await host.queueDialogAnswer(backupDir);
  await side.getByRole("button", { name: "Crear copia de seguridad cifrada" }).click();
  await success.getByText("Copia de seguridad cifrada creada: ").waitFor();
  assert.equal(await password.inputValue(), "");
  const file = readdirSync(backupDir).find((name) => name.endsWith(".qwbackup"));
  assert.ok(file, "the encrypted backup file was written");

  // A failing dialog is reported in the error line.
  await host.queueDialogAnswer({ error: "Dialog failed to open." });
  await side.getByRole("button", { name: "Crear copia de seguridad de carpeta" }).click();
  await side.locator(".error-message").getByText("Dialog failed to open.").waitFor();
  assert.equal(await success.count(), 0);
  await screenshot(page, "admin-backup-es");

  // The restore of the encrypted file ends the session.
  await password.fill("backup secret 2026");
  await host.queueDialogAnswer(path.join(backupDir, file));
  await side.getByRole("button", { name: "Restaurar copia de seguridad cifrada" }).click();
  await page.locator("form.login-form").first().waitFor();
  assert.match(questions.at(-1), /^La restauración descifrará la copia seleccionada/);
});

step("after the restore the message waits on the Backup page", async () => {
  const form = page.locator("form.login-form").first();
  await form.locator("input").first().fill("admin");
  await form.locator("input[type=password]").first().fill("admin password");
  await form.locator("button[type=submit]").click();
  await page.locator("aside.sidebar").getByRole("button", { name: "Copia de seguridad" }).click();
  const side = page.locator("section.form-panel");
  await side.locator(".success-message").waitFor();
  assert.equal(await side.getByLabel("Contraseña de la copia de seguridad *").inputValue(), "");
  assert.deepEqual(page.problems, []);
});
