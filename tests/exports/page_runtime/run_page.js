// Opens one page in headless Chromium over the DevTools pipe and waits until a probe expression,
// evaluated in the page, returns something other than null. Prints one JSON object:
//   { result, errors, timedOut }
// `errors` collects uncaught exceptions, console errors and failed loads reported by the page.
// Usage: node run_page.js CHROMIUM URL PROBE_FILE TIMEOUT_MS [SCREENSHOT_FILE|-] [SHOTS_FILE]
// SHOTS_FILE (JSON): { window: "W,H", steps: [expression, ...], check: expression }. Once the probe
// answers, each step is evaluated (a promise is awaited), then the page is photographed and the
// picture handed to the page as a data URL in window.pageShots; the check's answer, evaluated
// last, is printed as `checked`. So the pixels of what the browser shows can be tested.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [chromium, url, probeFile, timeoutText, screenshotArg, shotsFile] = process.argv.slice(2);
const screenshot = screenshotArg === "-" ? undefined : screenshotArg;
const probe = fs.readFileSync(probeFile, "utf8");
const shots = shotsFile ? JSON.parse(fs.readFileSync(shotsFile, "utf8")) : null;
const windowSize = (shots && shots.window) || "480,320";
const timeoutMs = Number(timeoutText) || 30000;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "page-profile-"));

const browser = spawn(chromium, [
  "--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  "--ignore-gpu-blocklist", "--window-size=" + windowSize, "--remote-debugging-pipe",
  "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--disable-extensions", "--disable-features=Translate,OptimizationHints,MediaRouter",
  // Nothing but the test's own server on 127.0.0.1 can be reached.
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1",
  "about:blank"
], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });

let stderr = "";
let finished = false;
browser.stderr.on("data", (d) => { stderr += d; });
browser.on("exit", (code, signal) => {
  if (!finished) finish({ result: null, errors: errors.concat(["runner: the browser ended (" + (signal || code) + ")\n" +
    stderr.slice(-2000)]), timedOut: false }, 1);
});
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
const broken = (what) => (e) => finish({ result: null, errors: errors.concat(["runner: " + what + ": " + e.message + "\n" +
  stderr.slice(-2000)]), timedOut: false }, 1);
browser.on("error", broken("the browser could not be started"));
toBrowser.on("error", broken("the browser's pipe"));
fromBrowser.on("error", broken("the browser's pipe"));

let nextId = 1;
const waiting = new Map();
const errors = [];
let buffer = "";

function send(method, params, sessionId) {
  const id = nextId++;
  const message = { id, method, params: params || {} };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + "\0");
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
}

function onEvent(m) {
  const p = m.params || {};
  if (m.method === "Runtime.exceptionThrown") {
    const d = p.exceptionDetails || {};
    errors.push("exception: " + ((d.exception && d.exception.description) || d.text));
  } else if (m.method === "Runtime.consoleAPICalled" && (p.type === "error" || p.type === "assert")) {
    errors.push("console." + p.type + ": " + (p.args || []).map((a) => a.value !== undefined ? a.value : a.description).join(" "));
  } else if (m.method === "Log.entryAdded" && p.entry && p.entry.level === "error") {
    errors.push("log: " + p.entry.text + (p.entry.url ? " (" + p.entry.url + ")" : ""));
  }
}

fromBrowser.on("data", (chunk) => {
  buffer += chunk;
  let end;
  while ((end = buffer.indexOf("\0")) >= 0) {
    const m = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    if (m.id && waiting.has(m.id)) {
      const w = waiting.get(m.id);
      waiting.delete(m.id);
      if (m.error) w.reject(new Error(m.error.message)); else w.resolve(m.result);
    } else if (m.method) {
      onEvent(m);
    }
  }
});

function finish(out, code) {
  if (finished) return;
  finished = true;
  process.stdout.write(JSON.stringify(out));
  try { browser.kill("SIGKILL"); } catch (e) { /* gone already */ }
  try { fs.rmSync(profile, { recursive: true, force: true }); } catch (e) { /* best effort */ }
  process.exit(code);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

(async () => {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  await send("Runtime.enable", {}, sessionId);
  await send("Log.enable", {}, sessionId);
  await send("Page.enable", {}, sessionId);
  await send("Page.navigate", { url }, sessionId);
  const started = Date.now();
  let result = null;
  while (Date.now() - started < timeoutMs) {
    await sleep(200);
    const r = await send("Runtime.evaluate", { expression: probe, returnByValue: true, awaitPromise: true }, sessionId);
    if (r.exceptionDetails) {
      errors.push("probe: " + ((r.exceptionDetails.exception && r.exceptionDetails.exception.description) || r.exceptionDetails.text));
      break;
    }
    if (r.result && r.result.value !== undefined && r.result.value !== null) {
      result = r.result.value;
      break;
    }
  }
  if (screenshot && result !== null) {
    const shot = await send("Page.captureScreenshot", { format: "png" }, sessionId);
    fs.writeFileSync(screenshot, Buffer.from(shot.data, "base64"));
  }
  let checked = null;
  if (shots && result !== null) {
    const evaluate = async (expression) => {
      const r = await send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true }, sessionId);
      if (r.exceptionDetails) {
        errors.push("shots: " + ((r.exceptionDetails.exception && r.exceptionDetails.exception.description) || r.exceptionDetails.text));
        return undefined;
      }
      return r.result ? r.result.value : undefined;
    };
    for (const step of shots.steps || []) {
      await evaluate(step);
      const shot = await send("Page.captureScreenshot", { format: "png" }, sessionId);
      await evaluate("(window.pageShots = window.pageShots || []).push(\"data:image/png;base64," + shot.data + "\"), null");
    }
    if (shots.check) checked = await evaluate(shots.check);
    if (checked === undefined) checked = null;
  }
  finish({ result, errors, timedOut: result === null, checked }, 0);
})().catch((e) => {
  errors.push("runner: " + (e && e.stack || e) + (stderr ? "\n" + stderr.slice(-2000) : ""));
  finish({ result: null, errors, timedOut: false }, 1);
});

setTimeout(() => finish({ result: null, errors: errors.concat(["runner: no answer from the browser"]), timedOut: true }, 1),
  timeoutMs + 20000).unref();
