// The test host itself: the start page gets the bridge ahead of the
// front-end's script, and the dialog and path built-ins answer what a test
// queued.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";
import { startHost } from "./lib/harness.mjs";

let host;

before(async () => {
  host = await startHost();
});

after(async () => {
  await host?.stop();
});

test("the start page loads the bridge before the front-end's script", async () => {
  const page = await (await fetch(host.url + "/")).text();
  const bridge = page.indexOf('<script src="/__vestrel/bridge.js"></script>');
  assert.ok(bridge >= 0 && bridge < page.indexOf('<script type="module"'));
  const script = await fetch(host.url + "/__vestrel/bridge.js");
  assert.equal(script.status, 200);
  assert.match(await script.text(), /messageHandlers/);
  assert.equal((await fetch(host.url + "/../etc/passwd")).status, 404);
});

test("dialogs answer the queued values in order, then cancel", async () => {
  await host.queueDialogAnswer("/tmp/chosen-folder");
  await host.queueDialogAnswer({ error: "Dialog failed to open." });
  assert.equal(await host.invoke("plugin:dialog|open", { options: { directory: true, multiple: false } }), "/tmp/chosen-folder");
  await assert.rejects(host.invoke("plugin:dialog|save", { options: {} }), /Dialog failed to open\./);
  assert.equal(await host.invoke("plugin:dialog|save", { options: {} }), null);
});

test("the Download folder and path joining", async () => {
  assert.equal(await host.invoke("plugin:path|resolve_directory", { directory: 7 }), path.join(host.dataDir, "Downloads"));
  await host.setDownloadDir("/tmp/downloads");
  assert.equal(await host.invoke("plugin:path|resolve_directory", { directory: 7 }), "/tmp/downloads");
  assert.equal(await host.invoke("plugin:path|join", { paths: ["/tmp/downloads", "report.csv"] }), "/tmp/downloads/report.csv");
});

test("unknown commands are refused by name, and every call is counted", async () => {
  await assert.rejects(host.invoke("no_such_command"), /^Error: Command no_such_command not found$/);
  const state = await host.state();
  assert.equal(state.calls["no_such_command"], 1);
  assert.equal(state.calls["plugin:path|join"], 1);
  assert.equal(state.exitRequested, false);
});
