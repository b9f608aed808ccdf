// Printing on paper: every sheet on white, the annual statements one donor
// to a sheet, no blank sheet after a report and a statement's total once,
// read from the computed print styles and from the PDF that Chromium prints;
// and the notice that a failed download leaves.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { artifactsDir, launchBrowser, openApp, screenshot, setUpChurch, signIn, startHost, story } from "./lib/harness.mjs";

const step = story(test);
let host;
let browser;
let page;
let year;
let sessionToken;

const donorNames = ["Ana Gómez", "Ben Carter", "Cora Diaz"];

before(async () => {
  host = await startHost();
  const admin = await setUpChurch(host, { username: "admin", password: "admin password" });
  sessionToken = admin.sessionToken;
  const run = (name, input) => host.invoke(name, { input, sessionToken });
  year = new Date().getFullYear();
  await run("create_fund", { name: "Mission Fund", description: "", fundScope: "local" });
  await run("create_account", { name: "Main Checking", accountType: "Checking", openingBalanceCents: 0, description: "" });
  for (const [index, name] of donorNames.entries()) {
    const donors = await run("create_donor", { name, email: "", phone: "", preferredLanguage: "English" });
    const donorId = donors.find((donor) => donor.name === name).id;
    await run("create_donation", {
      date: `${year}-01-0${index + 1}`,
      donorId,
      weeklyBatchId: null,
      fund: "Mission Fund",
      account: "Main Checking",
      amountCents: 1000 * (index + 1),
      reference: "",
    });
  }
  browser = await launchBrowser();
  page = await openApp(browser, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const nav = (name) => page.locator("aside.sidebar").getByRole("button", { name, exact: true }).click();

// The computed background of the document, the body, the mount element and
// the shell.
const frameBackgrounds = () =>
  page.evaluate(() =>
    [document.documentElement, document.body, document.getElementById("root"), document.querySelector("main.app-shell")].map(
      (element) => getComputedStyle(element).backgroundColor,
    ),
  );

// Prints the page as the window would (the mode set by the print button) and
// answers the PDF's number of sheets.
async function printedSheets(name) {
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(path.join(artifactsDir, `${name}.pdf`), pdf);
  return (pdf.toString("latin1").match(/\/Type\s*\/Page(?![a-zA-Z])/g) ?? []).length;
}

// The text of each printed sheet, as pdftotext reads the PDF.
async function printedTexts(name) {
  await printedSheets(name);
  const text = execFileSync("pdftotext", ["-layout", path.join(artifactsDir, `${name}.pdf`), "-"], { encoding: "utf8" });
  return text.split("\f").slice(0, -1);
}

// Pixels of a full-page print screenshot in the screen background's grey.
async function greyPixels() {
  const png = await page.screenshot({ fullPage: true });
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, image.width, image.height).data;
    let grey = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] === 244 && data[i + 1] === 247 && data[i + 2] === 251) grey += 1;
    }
    return grey;
  }, png.toString("base64"));
}

step("sign in and generate one statement per donor", async () => {
  await signIn(page, "admin", "admin password");
  await nav("Annual Statements");
  await page.getByRole("button", { name: "Generate preview" }).click();
  await page.locator(".annual-statement").nth(2).waitFor();
  assert.deepEqual(await page.locator(".annual-statement .statement-recipient strong").allInnerTexts(), donorNames);
});

step("on screen the page keeps its grey background", async () => {
  assert.deepEqual((await frameBackgrounds()).slice(0, 2), ["rgb(244, 247, 251)", "rgb(244, 247, 251)"]);
});

step("in print the document, body, mount element and shell are white", async () => {
  await page.getByRole("button", { name: "Print / Save PDF" }).click();
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-print-mode")), "annual-statements");
  await page.emulateMedia({ media: "print" });
  assert.deepEqual(await frameBackgrounds(), Array(4).fill("rgb(255, 255, 255)"));
  assert.equal(await greyPixels(), 0);
});

step("each statement starts a sheet of its own and no blank sheet follows", async () => {
  const breaks = await page.locator(".annual-statement").evaluateAll((letters) =>
    letters.map((letter) => {
      const style = getComputedStyle(letter);
      return [style.breakBefore, style.breakAfter];
    }),
  );
  assert.deepEqual(breaks, [
    ["auto", "auto"],
    ["page", "auto"],
    ["page", "avoid"],
  ]);
  // They stay in the flow (a block taken out of it breaks no sheets in the
  // window's web view), and still start at the top left of the first sheet.
  assert.deepEqual(
    await page.locator(".annual-statements-print-area").evaluate((area) => {
      const box = area.getBoundingClientRect();
      return [getComputedStyle(area).position, box.top + window.scrollY, box.left];
    }),
    ["static", 0, 0],
  );
  // Three short letters fit on one or two sheets when run together.
  assert.equal(await printedSheets("annual-statements-three-donors"), 3);
});

step("a single statement prints on one sheet", async () => {
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.emulateMedia({ media: "screen" });
  await page.getByLabel("Donor").selectOption({ label: "Ben Carter" });
  await page.getByRole("button", { name: "Generate preview" }).click();
  await page.locator(".annual-statement .statement-recipient strong", { hasText: "Ben Carter" }).waitFor();
  // The three letters of the last preview (Ben Carter's among them) stay
  // until the new one is drawn: wait for them to go, not for a name.
  await page.locator(".annual-statement").nth(1).waitFor({ state: "detached" });
  assert.equal(await page.locator(".annual-statement").count(), 1);
  await page.getByRole("button", { name: "Print / Save PDF" }).click();
  await page.emulateMedia({ media: "print" });
  assert.equal(await printedSheets("annual-statements-one-donor"), 1);
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.emulateMedia({ media: "screen" });
});

step("a statement longer than a sheet prints its annual total once, after the last gift", async () => {
  const donorId = (await host.invoke("list_donors", { sessionToken })).find((donor) => donor.name === "Ben Carter").id;
  for (let gift = 1; gift <= 60; gift += 1) {
    await host.invoke("create_donation", {
      input: {
        date: `${year}-02-01`,
        donorId,
        weeklyBatchId: null,
        fund: "Mission Fund",
        account: "Main Checking",
        amountCents: 500,
        reference: `Gift ${String(gift).padStart(2, "0")}`,
      },
      sessionToken,
    });
  }
  await page.getByRole("button", { name: "Generate preview" }).click();
  await page.locator(".annual-statement tbody tr").nth(60).waitFor();
  await page.getByRole("button", { name: "Print / Save PDF" }).click();
  await page.emulateMedia({ media: "print" });
  const sheets = await printedTexts("annual-statement-long");
  assert.ok(sheets.length > 1, `${sheets.length} sheets`);
  assert.deepEqual(
    sheets.map((sheet) => (sheet.match(/Annual total/g) ?? []).length),
    [...Array(sheets.length - 1).fill(0), 1],
  );
  const last = sheets.at(-1);
  assert.ok(last.indexOf("Gift 60") >= 0 && last.indexOf("Gift 60") < last.indexOf("Annual total"));
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.emulateMedia({ media: "screen" });
});

step("a printed report is on white too, on one sheet", async () => {
  await nav("Reports");
  await page.getByRole("button", { name: "Board report", exact: true }).click();
  await page.getByRole("button", { name: "Calculate board report" }).click();
  await page.locator(".report-summary-text").waitFor();
  await page.getByRole("button", { name: "Print / Save PDF" }).click();
  await page.emulateMedia({ media: "print" });
  assert.deepEqual(await frameBackgrounds(), Array(4).fill("rgb(255, 255, 255)"));
  assert.equal(await greyPixels(), 0);
  // A short report on one sheet: the page around it takes no room on paper.
  assert.equal(await printedSheets("board-report"), 1);
  await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  await page.emulateMedia({ media: "screen" });
});

// What the window dispatches when a download cannot be saved.
const downloadFails = (fileName, reason) =>
  page.evaluate(
    ([name, why]) =>
      window.dispatchEvent(new CustomEvent("vestrel-download-failed", { detail: { fileName: name, reason: why } })),
    [fileName, reason],
  );

step("a failed download is shown until dismissed", async () => {
  await downloadFails("annual-donor-statements-2026.csv", "/home/ana/Downloads: Permission denied");
  const notice = page.getByRole("alert");
  await notice.waitFor();
  assert.equal(
    await notice.locator("p").innerText(),
    "Download failed: annual-donor-statements-2026.csv was not saved (/home/ana/Downloads: Permission denied).",
  );
  await screenshot(page, "download-failed-notice-en", { fullPage: false });
  await notice.getByRole("button", { name: "Dismiss" }).click();
  await notice.waitFor({ state: "detached" });
});

step("signing out leaves no download notice for the next user", async () => {
  await downloadFails("annual-board-report-2026.csv", "No space left on device");
  await page.getByRole("alert").waitFor();
  await page.getByRole("button", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await signIn(page, "admin", "admin password");
  assert.equal(await page.getByRole("alert").count(), 0);
  assert.deepEqual(page.problems, []);
});
