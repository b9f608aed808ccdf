// Shared pieces of the browser tests: a test host with a fresh data folder,
// Debian's Chromium driven by playwright-core, and screenshots kept as test
// artifacts.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "../../..");

const hostBinary = process.env.VESTREL_TEST_HOST ?? path.join(repoRoot, "build/vestrel-test-host");
const uiDist = process.env.VESTREL_UI_DIST ?? path.join(repoRoot, "build/ui-dist");
export const artifactsDir = process.env.VESTREL_TEST_ARTIFACTS ?? path.join(repoRoot, "build/test-artifacts");

// Starts the test host on a free port with an empty data folder.
export async function startHost() {
  const dataDir = mkdtempSync(path.join(tmpdir(), "vestrel-browser-"));
  const child = spawn(hostBinary, ["--dist", uiDist, "--data-dir", dataDir], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const port = await new Promise((resolve, reject) => {
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk.toString();
      const match = /^port (\d+)$/m.exec(seen);
      if (match) resolve(Number(match[1]));
    });
    child.on("exit", (code) => reject(new Error(`test host ended early with code ${code}`)));
    child.on("error", reject);
  });
  const url = `http://127.0.0.1:${port}`;

  async function post(endpoint, value) {
    const response = await fetch(url + endpoint, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(value),
    });
    return response.json();
  }

  return {
    url,
    dataDir,
    // Invokes one backend command the way the page does; resolves with the
    // result and rejects with the failure text.
    async invoke(name, args = {}) {
      const answer = await post(`/__vestrel/invoke/${encodeURIComponent(name)}`, args);
      if (!answer.ok) throw new Error(answer.value);
      return answer.value;
    },
    async state() {
      return (await fetch(url + "/__test/state")).json();
    },
    async calls(name) {
      return (await this.state()).calls[name] ?? 0;
    },
    queueDialogAnswer: (value) => post("/__test/dialog", value),
    setDownloadDir: (dir) => post("/__test/download-dir", dir),
    setCommandDelay: (ms) => post("/__test/delay", ms),
    async stop() {
      child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",
    ],
  });
}

// A page the size of the application window, allowed to use the clipboard.
export async function openApp(browser, host) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.url });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(host.url + "/");
  page.problems = problems;
  return page;
}

// A screen with a dialog open is taken as the window shows it, since the
// dialog's backdrop covers the window, not the whole page.
export async function screenshot(page, name, { fullPage = true } = {}) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage });
}

// A church set up through the commands, for tests that start at sign-in.
export const church = {
  churchName: "Grace Community Church",
  address: "12 Oak Street",
  city: "Springfield",
  state: "IL",
  zipCode: "62701",
  phone: "",
  email: "",
  dateFormat: "Auto",
  logoPath: "",
};

export async function setUpChurch(host, { language = "English", username = "admin", password = "correct horse" } = {}) {
  await host.invoke("accept_legal_terms", {
    input: { termsVersion: "2026-05-22.1", language: "English", accepted: true },
  });
  return host.invoke("create_initial_setup", {
    input: { ...church, defaultLanguage: language, fullName: "Ada Admin", username, password },
  });
}

// A church with one fund, one account and one donor, set up through the
// commands; answers the session and a runner of commands that read a record.
export async function setUpBooks(host, { language = "English" } = {}) {
  const { sessionToken } = await setUpChurch(host, { language, username: "admin", password: "admin password" });
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  await run("create_fund", { name: "General", description: "", fundScope: "local" });
  await run("create_account", { name: "Checking", accountType: "Checking", openingBalanceCents: 0, description: "" });
  const [donor] = await run("create_donor", { name: "Ruth Miller", email: "", phone: "", preferredLanguage: "English" });
  return { sessionToken, run, donor };
}

// Steps of one story: each runs as its own test, and once one fails the rest
// are skipped rather than each waiting out its own time-out.
export function story(testFn) {
  let broken = false;
  return (name, fn) =>
    testFn(name, async (t) => {
      if (broken) {
        t.skip("an earlier step failed");
        return;
      }
      try {
        await fn(t);
      } catch (error) {
        broken = true;
        throw error;
      }
    });
}

// Signs in through the sign-in form and waits for the Dashboard, under its
// name in the church's language (the first sign-in screen of a run is
// English whatever that language is).
export async function signIn(page, username = "admin", password = "admin password", dashboard = "Dashboard") {
  const form = page.locator("form.login-form").first();
  await form.getByLabel("Username").fill(username);
  await form.getByLabel("Password").fill(password);
  await form.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { level: 1, name: dashboard }).waitFor();
}

// Opens a page from the sidebar and waits for its heading.
export async function openPage(page, name) {
  await page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();
  await page.getByRole("heading", { level: 1, name }).waitFor();
}
