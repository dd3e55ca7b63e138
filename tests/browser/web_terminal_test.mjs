// web_terminal_test.mjs - the browser terminal end to end, in Debian's
// Chromium driven by playwright-core: a demo folder made by `bbshost init
// --demo` (its ports moved to free ones), `bbshost run` on it, and a
// headless browser that opens the page, logs in as the sysop, reaches the
// module's console, opens the rate form, makes the window too small for it
// and then large again, and sees the screen change each time. A screenshot
// per step is kept in the artefact folder.
//
//   node tests/browser/web_terminal_test.mjs BBSHOST_PROGRAM ARTEFACT_DIR [CHROMIUM]
//
// Prints one line per step and "N passed, N failed"; the exit status is 0
// only when every step passed. Every wait is bounded; the host is stopped
// (SIGTERM) whatever happens, and its exit status is checked.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const here = path.dirname(new URL(import.meta.url).pathname);
const { chromium } = require(path.join(here, '../../web/node_modules/playwright-core'));

const [program, artefacts, browserPath = '/usr/bin/chromium'] = process.argv.slice(2);
if (!program || !artefacts) {
  console.error('usage: web_terminal_test.mjs BBSHOST_PROGRAM ARTEFACT_DIR [CHROMIUM]');
  process.exit(2);
}
fs.mkdirSync(artefacts, { recursive: true });
for (const old of fs.readdirSync(artefacts)) if (old.endsWith('.png')) fs.rmSync(path.join(artefacts, old));

let passed = 0;
let failed = 0;
function step(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : ': ' + detail}`);
  return ok;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Resolves with the first line of STREAM matching PATTERN, or null after MS.
function waitForLine(lines, pattern, ms) {
  return new Promise((resolve) => {
    const deadline = Date.now() + ms;
    const look = () => {
      const found = lines.find((l) => pattern.test(l));
      if (found) return resolve(found);
      if (Date.now() > deadline) return resolve(null);
      setTimeout(look, 50);
    };
    look();
  });
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bbshost-browser-'));
const data = path.join(folder, 'data');
let host = null;
let browser = null;
try {
  // The demo folder, its ports moved to free ones so that nothing else on
  // the machine is in the way.
  const init = execFileSync(program, ['init', '--demo', data], { encoding: 'utf8' });
  const sysopLine = init.split('\n').find((l) => /^\s+SYSOP\s/.test(l));
  const password = sysopLine ? sysopLine.trim().split(/\s+/).pop() : '';
  step('init --demo prints the sysop password', password.length > 0);
  const configFile = path.join(data, 'bbshost.toml');
  let config = fs.readFileSync(configFile, 'utf8');
  step('the demo has a web listener on 127.0.0.1:8080', /kind = "web"[^\n]*\naddress = "127\.0\.0\.1"\nport = 8080\n/.test(config));
  const webPort = await freePort();
  for (const [from, to] of [[2323, await freePort()], [2324, await freePort()], [2222, await freePort()], [8080, webPort]])
    config = config.split(`port = ${from}\n`).join(`port = ${to}\n`).split(`:${from}/`).join(`:${to}/`);
  fs.writeFileSync(configFile, config);

  const lines = [];
  host = spawn(program, ['run', data], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => host.on('exit', (code, signal) => resolve({ code, signal })));
  let partial = '';
  const collect = (chunk) => {
    partial += chunk.toString();
    const parts = partial.split('\n');
    partial = parts.pop();
    lines.push(...parts);
  };
  host.stdout.on('data', collect);
  host.stderr.on('data', collect);
  const serving = await waitForLine(lines, new RegExp(`in a browser: http://127\\.0\\.0\\.1:${webPort}/`), 15000);
  if (!step('bbshost run serves the web listener', serving !== null, lines.slice(-5).join(' | '))) throw new Error('no host');

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  const page = await context.newPage();
  const foreign = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.host !== `127.0.0.1:${webPort}`) foreign.push(request.url());
  });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });

  // The terminal's screen as text, one line per row.
  const screen = () =>
    page.evaluate(() => {
      const term = window.bbshostTerminal;
      if (!term) return '';
      const buffer = term.buffer.active;
      const rows = [];
      for (let y = 0; y < term.rows; y++) {
        const line = buffer.getLine(buffer.viewportY + y);
        rows.push(line ? line.translateToString(true) : '');
      }
      return rows.join('\n');
    });
  const size = () => page.evaluate(() => [window.bbshostTerminal.cols, window.bbshostTerminal.rows]);
  // Waits for a screen that PATTERN (a RegExp, or a test of the text) takes.
  const waitScreen = async (pattern, ms = 10000) => {
    const deadline = Date.now() + ms;
    const takes = typeof pattern === 'function' ? pattern : (text) => pattern.test(text);
    for (;;) {
      const text = await screen();
      if (takes(text)) return text;
      if (Date.now() > deadline) return null;
      await page.waitForTimeout(100);
    }
  };
  let shot = 0;
  const screenshot = (name) =>
    page.screenshot({ path: path.join(artefacts, `${String(++shot).padStart(2, '0')}-${name}.png`) });
  const type = async (text) => {
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  };

  await page.goto(`http://127.0.0.1:${webPort}/`);
  step('the page opens and asks for the user id', (await waitScreen(/User id:/)) !== null,
       (await screen()) + pageErrors.join(' '));
  await screenshot('page');
  await page.locator('.xterm-helper-textarea').focus();
  await type('SYSOP');
  step('the password is asked for', (await waitScreen(/Password:/)) !== null, await screen());
  await type(password);
  const menu = await waitScreen(/Choice \(/);
  step('the sysop logs in and sees the host menu', menu !== null, await screen());
  await screenshot('menu');
  await type('v r');
  step("the module's rate console comes", (await waitScreen(/\(A, D, E, L, S, R, P, X\):/)) !== null, await screen());
  await screenshot('module-console');
  await type('a');
  const form = await waitScreen(/Rate Schedule/);
  step('the rate form opens full screen', form !== null && /Done:/.test(form), await screen());
  await screenshot('rate-form');

  // Too small a window for the form: the screen says so.
  await page.setViewportSize({ width: 520, height: 360 });
  const small = await waitScreen(/Forms need an 80x24 window/);
  const [smallColumns, smallRows] = await size();
  step('a small window is told the form needs 80x24', small !== null && smallColumns < 80, await screen());
  step('the host was told the new size', small !== null && small.includes(`yours is ${smallColumns}x${smallRows}`));
  await screenshot('window-small');
  // Large again: the form is drawn again.
  await page.setViewportSize({ width: 1100, height: 760 });
  const again = await waitScreen((text) => /Rate Schedule/.test(text) && !/Forms need/.test(text));
  step('a large window gets the form back', again !== null, await screen());
  await screenshot('window-large');
  await page.keyboard.press('Control+X');
  step('Ctrl-X leaves the form for the rate console', (await waitScreen(/\(A, D, E, L, S, R, P, X\):/)) !== null, await screen());
  await screenshot('form-left');

  step('the page loaded nothing from another host', foreign.length === 0, foreign.join(' '));
  step('the page ran without script errors', pageErrors.length === 0, pageErrors.join(' '));
  await browser.close();
  browser = null;
  step('the call ended in the host log', (await waitForLine(lines, /SYSOP: logoff/, 10000)) !== null, lines.slice(-5).join(' | '));

  host.kill('SIGTERM');
  const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 15000))]);
  step('the host stops cleanly on SIGTERM', end !== null && end.code === 0, JSON.stringify(end));
  host = null;
} catch (error) {
  step('the run went through', false, String(error && error.stack ? error.stack : error));
} finally {
  if (browser) await browser.close().catch(() => {});
  if (host) host.kill('SIGKILL');
  fs.rmSync(folder, { recursive: true, force: true });
}
console.log(`screenshots in ${artefacts}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
