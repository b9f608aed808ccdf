// Signing in against a configured church: a start at the sign-in screen, the
// lock-out after five wrong passwords, and a password reset with the
// recovery key that shows the new key once.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openApp, screenshot, setUpChurch, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let recoveryKey;

before(async () => {
  host = await startHost();
  const payload = await setUpChurch(host, { username: "treasurer1", password: "first password" });
  recoveryKey = payload.recoveryKey;
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const signInForm = () => page.locator("form.login-form").first();

step("a start with everything in place opens the sign-in screen in English, named Vestrel", async () => {
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  assert.equal(await page.locator(".auth-intro .eyebrow").textContent(), "Vestrel");
  await screenshot(page, "sign-in-en");
});

step("five wrong passwords lock the name out, even for the right password", async () => {
  const form = signInForm();
  await form.getByLabel("Username").fill("treasurer1");
  for (let attempt = 1; attempt <= 5; attempt += 1) {
    await form.getByLabel("Password").fill(`wrong password ${attempt}`);
    await answered("login", () => form.getByRole("button", { name: "Sign in" }).click());
    await form.locator(".error-message").filter({ hasText: "Invalid username or password." }).waitFor();
  }
  assert.equal(await host.calls("login"), 5);
  await form.getByLabel("Password").fill("first password");
  await form.getByRole("button", { name: "Sign in" }).click();
  await form.locator(".error-message").filter({ hasText: /^Too many failed attempts\. Try again in \d+ seconds\.$/ }).waitFor();
  // The typed values stay after a failure.
  assert.equal(await form.getByLabel("Username").inputValue(), "treasurer1");
  await screenshot(page, "sign-in-locked-out-en");
});

step("the recovery form checks its fields before sending anything", async () => {
  await page.getByText("Forgot password").click();
  const form = page.locator(".password-recovery-panel form");
  await form.getByRole("button", { name: "Reset password" }).click();
  await form.getByText("Enter the username.").waitFor();
  await form.getByLabel("Username").fill("treasurer1");
  await form.getByRole("button", { name: "Reset password" }).click();
  await form.getByText("Enter the recovery key.").waitFor();
  await form.getByLabel("Recovery key").fill(recoveryKey);
  await form.getByLabel("New password", { exact: true }).fill("seven77");
  await form.getByLabel("Confirm new password").fill("seven77");
  await form.getByRole("button", { name: "Reset password" }).click();
  await form.getByText("New password must be at least 8 characters.").waitFor();
  await form.getByLabel("New password", { exact: true }).fill("second password");
  await form.getByLabel("Confirm new password").fill("second passwort");
  await form.getByRole("button", { name: "Reset password" }).click();
  await form.getByText("New password and confirmation do not match.").waitFor();
  assert.equal(await host.calls("reset_password_with_recovery"), 0);
});

step("a reset with the recovery key shows the new key once and fills the sign-in name", async () => {
  const form = page.locator(".password-recovery-panel form");
  await form.getByLabel("Confirm new password").fill("second password");
  await host.setCommandDelay(300);
  await form.getByRole("button", { name: "Reset password" }).click();
  await form.getByRole("button", { name: "Reset password" }).click().catch(() => {});
  await host.setCommandDelay(0);

  const dialog = page.getByRole("dialog", { name: "New recovery key" });
  await dialog.waitFor();
  assert.equal(await host.calls("reset_password_with_recovery"), 1);
  const newKey = (await dialog.locator(".recovery-key-display").innerText()).trim();
  assert.notEqual(newKey, recoveryKey);
  await dialog.getByText("The previous key no longer works. Save this new key now.").waitFor();
  await screenshot(page, "recovery-key-reset-en", { fullPage: false });

  // A clipboard that refuses: the button keeps reading "Copy key" and the
  // reason is shown instead of being swallowed.
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error("Write permission denied."));
  });
  await dialog.getByRole("button", { name: "Copy key" }).click();
  await dialog.getByText("Could not copy the key: Write permission denied.").waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Copy key" }).count(), 1);
  await dialog.getByRole("button", { name: "I saved it" }).click();
  await dialog.waitFor({ state: "detached" });

  await form.locator(".success-message").waitFor();
  assert.equal(await form.getByLabel("Recovery key").inputValue(), "");
  assert.equal(await signInForm().getByLabel("Username").inputValue(), "treasurer1");

  // The old key no longer works.
  await assert.rejects(
    host.invoke("reset_password_with_recovery", {
      input: { username: "treasurer1", recoveryKey, newPassword: "third password" },
    }),
  );
});

// Runs `action` and waits until the page has the answer of the command it sent.
async function answered(name, action) {
  await Promise.all([page.waitForResponse((response) => response.url().endsWith(`/invoke/${name}`)), action()]);
}
