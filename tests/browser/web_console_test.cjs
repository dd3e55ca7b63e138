// web_console_test.cjs - the sysop's web console in headless Chromium
// (Debian's chromium, driven by playwright-core from web/node_modules): a
// demo folder made by `bbshost init --demo`, the host run on it with its
// clock sped up, a caller on telnet, and the pages used as a sysop would:
// log in, see the caller appear live, look at the rates' grid and the
// earnings' plots (their SVG elements, not pixels), download the ledger's
// CSV, log the caller off, act on an account. User ids and lock reasons
// with markup, quotes and control bytes must show as text on every page.
// A screenshot of each page goes to the artefact folder.
//
//   node tests/browser/web_console_test.cjs BBSHOST_PROGRAM ARTEFACT_DIR
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');

const here = __dirname;
const { chromium } = require(path.join(here, '../../web/node_modules/playwright-core'));
const program = path.resolve(process.argv[2] || 'build/bin/bbshost');
const artefacts = path.resolve(process.argv[3] || 'build/browser-artefacts');
const folder = path.join(artefacts, 'console-folder');
const WAIT = 15000;  // ms for anything to happen; the whole test is bounded below

function fail(message) { throw new Error(message); }
function check(condition, message) { if (!condition) fail(message); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The HTML id: markup, quotes, an ampersand (a user id holds no blanks and
// no control bytes; the lock reason below holds those).
const MARKUP_ID = '<img/src=x/onerror=pw=1>"\'&';
const MARKUP_REASON = 'bad\u0007bell <script>window.pwned=2</script> "q"';

function bbshost(args, input) {
  return execFileSync(program, args, { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

// A raw telnet caller: answers no negotiation, types lines on the prompts.
function telnetCaller(port, user, password) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '', step = 0;
    const timer = setTimeout(() => reject(new Error(`${user}: no host menu in time: ${text.slice(-300)}`)), WAIT);
    socket.on('data', (data) => {
      text += data.toString('latin1');
      if (step === 0 && text.includes('(Y/n)') && !text.includes('User id:')) { step = -1; socket.write('n\r\n'); }
      if (step <= 0 && text.includes('User id:')) { step = 1; socket.write(user + '\r\n'); }
      if (step === 1 && text.includes('Password:')) { step = 2; socket.write(password + '\r\n'); }
      if (step === 2 && text.includes('Choice (')) { step = 3; clearTimeout(timer); resolve({ socket, text: () => text }); }
    });
    socket.on('error', reject);
  });
}

async function main() {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(artefacts, { recursive: true });
  const made = bbshost(['init', '--demo', folder]);
  const passwords = {};
  for (const line of made.split('\n')) {
    const m = line.match(/^\s+(\S+)\s+\S+\s+-?\d+\s+(\S{10,})$/);
    if (m) passwords[m[1]] = m[2];
  }
  check(passwords.SYSOP && passwords.Anna, 'init --demo printed no passwords: ' + made);
  bbshost(['account', 'add', folder, MARKUP_ID, '--class', 'NORMAL', '--credits', '500'], 'markup-password-1\n');
  // Ports that are free now in place of the demo's (the log says which is
  // which), the clock at a Monday noon, sixty times as fast.
  const config = path.join(folder, 'bbshost.toml');
  const text = fs.readFileSync(config, 'utf8');
  const ports = [];
  for (let i = 0; i < (text.match(/^port = \d+$/gm) || []).length; ++i) ports.push(await freePort());
  fs.writeFileSync(config, text.replace(/^port = \d+$/gm, () => 'port = ' + ports.shift()));
  const host = spawn(program, ['run', folder, '--clock', '2024-03-04 12:00:00', '--speed', '60'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  host.stderr.on('data', (d) => { log += d.toString(); });
  const exited = new Promise((r) => host.on('exit', (code, signal) => r({ code, signal })));
  let browser;
  try {
    for (const start = Date.now(); !/web console http:\/\/127\.0\.0\.1:\d+\//.test(log); await sleep(50))
      check(Date.now() - start < WAIT, 'the host did not start: ' + log);
    const base = log.match(/web console (http:\/\/127\.0\.0\.1:\d+)\//)[1];
    const telnet = Number(log.match(/telnet 127\.0\.0\.1 (\d+)/)[1]);

    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.setDefaultTimeout(WAIT);
    const shot = (name) => page.screenshot({ path: path.join(artefacts, `console-${name}.png`), fullPage: true });

    // ---- log in --------------------------------------------------------
    await page.goto(base + '/');
    await page.waitForURL(base + '/login');
    await page.fill('input[name=user]', 'SYSOP');
    await page.fill('input[name=password]', 'not the password');
    await page.click('#login-button');
    await page.waitForSelector('#login-error .error');
    await page.fill('input[name=password]', passwords.SYSOP);
    await shot('login');
    await page.click('#login-button');
    await page.waitForURL(base + '/');
    check((await page.textContent('#who')) === 'SYSOP', 'the header does not name the sysop');
    const cookies = await context.cookies();
    const session = cookies.find((c) => c.name === 'bbsc_session');
    check(session && session.httpOnly && session.sameSite === 'Strict', 'the session cookie is not HttpOnly, SameSite=Strict');

    // ---- who is on: a caller appears live ------------------------------
    await page.waitForSelector('#live:has-text("live")');
    const anna = await telnetCaller(telnet, 'Anna', passwords.Anna);
    await page.waitForSelector('#callers-table td:text-is("Anna")');
    const markup = await telnetCaller(telnet, MARKUP_ID, 'markup-password-1');
    await page.waitForFunction((id) => [...document.querySelectorAll('#callers-table td')].some((td) => td.textContent === id),
      MARKUP_ID);
    check(await page.evaluate(() => document.querySelectorAll('#callers img').length === 0), 'a user id became an image');
    await sleep(1500);  // a few sped-up ticks: credit and time on move
    await shot('who-is-on');

    // ---- rates: the grid and the findings ------------------------------
    await page.click('header a[href="/rates"]');
    await page.waitForSelector('#grid svg.week-grid');
    const grid = await page.evaluate(() => ({
      panels: document.querySelectorAll('#grid g.panel').length,
      bands: document.querySelectorAll('#grid rect.band[data-rate]').length,
      legend: document.querySelectorAll('#grid g.legend-entry').length,
      now: document.querySelectorAll('#grid line.now').length,
    }));
    check(grid.panels === 2 && grid.bands > 14 && grid.legend > 1 && grid.now === 2, 'the grid: ' + JSON.stringify(grid));
    await page.waitForSelector('#groups table');
    await shot('rates');

    // ---- earnings: the plots --------------------------------------------
    await page.click('header a[href="/earnings"]');
    await page.waitForSelector('#daily-by-class svg.plot');
    const plots = await page.evaluate(() => ({
      plots: [...document.querySelectorAll('svg.plot')].map((s) => s.dataset.plot).sort().join(','),
      bars: document.querySelectorAll('#hourly-by-group rect.bar').length,
      series: [...document.querySelectorAll('#hourly-by-class g.series')].map((g) => g.dataset.series),
    }));
    check(plots.plots === 'daily-by-class,daily-by-group,hourly-by-class,hourly-by-group', 'the plots: ' + plots.plots);
    check(plots.bars > 0, 'no bar in the hourly plot after the charges');
    check(plots.series.includes('NORMAL'), 'the class plot has no NORMAL: ' + plots.series);
    await shot('earnings');

    // ---- ledger: search and the CSV -------------------------------------
    await page.click('header a[href="/ledger"]');
    await page.waitForSelector('#ledger-totals p');  // the page's script is running
    await page.fill('form.filters input[name=user]', 'Anna');
    await page.click('form.filters button');
    await page.waitForSelector('#csv[href*="user=Anna"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#ledger-rows tbody tr')].every((tr) => tr.children[4].textContent === 'Anna'));
    await shot('ledger');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
    const csv = fs.readFileSync(await download.path(), 'utf8');
    const cli = bbshost(['ledger', folder, '--user', 'Anna', '--csv']);
    const lines = csv.trim().split('\n');
    check(lines[0] === 'id,time,channel,channel_group,user_id,class,kind,flag,asked,amount,balance', 'the CSV header: ' + lines[0]);
    check(lines.length > 1, 'the CSV has no rows');
    for (const line of lines) check(cli.includes(line + '\n'), 'a CSV line the command line does not print: ' + line);

    // ---- log the caller off ---------------------------------------------
    await page.click('header a[href="/"]');
    await page.waitForSelector('#callers-table td:text-is("Anna")');
    page.once('dialog', (dialog) => dialog.accept('Closing for the night, Anna.'));
    const closed = new Promise((r) => anna.socket.on('close', r));
    await page.click('#callers-table tr:has(td:text-is("Anna")) button.logoff');
    await Promise.race([closed, sleep(WAIT).then(() => fail('the caller was not let go'))]);
    check(anna.text().includes('Closing for the night, Anna.'), 'the caller was not told the message');
    await page.waitForFunction(() => ![...document.querySelectorAll('#callers-table td')].some((td) => td.textContent === 'Anna'));

    // ---- accounts: credit, lock with markup, the journal ----------------
    await page.click('header a[href="/accounts"]');
    await page.waitForSelector('#account-list a.account');
    await page.click('#account-list a.account:text-is("Gus")');
    await page.waitForSelector('#account-user:text-is("Gus")');
    const before = Number(await page.textContent('#account-balance'));
    await page.fill('#amount', '100');
    await page.click('#credit');
    await page.waitForFunction((b) => Number(document.querySelector('#account-balance').textContent) === b + 100, before);
    await page.fill('#reason', MARKUP_REASON);
    await page.click('#lock');
    await page.waitForSelector('#account-lock:has-text("Locked since")');
    const lockText = await page.textContent('#account-lock');
    check(lockText.includes('<script>window.pwned=2</script>') && lockText.includes('\u2407'),
      'the lock reason does not show as text: ' + lockText);
    await page.click(`#account-list a.account:text-is(${JSON.stringify(MARKUP_ID)})`);
    await page.waitForFunction((id) => document.querySelector('#account-user') &&
      document.querySelector('#account-user').textContent === id, MARKUP_ID);
    await shot('accounts');
    await page.click('header a[href="/audit"]');
    await page.waitForSelector('#audit-rows td:text-is("sessions_on")');
    const audit = await page.textContent('#audit-rows');
    check(audit.includes('SYSOP') && audit.includes('balance=') && audit.includes('<script>window.pwned=2</script>'),
      'the journal misses the sysop\'s changes: ' + audit.slice(0, 400));
    await shot('audit');
    check(await page.evaluate(() => window.pwned === undefined && window.pw === undefined), 'a value ran as script');
    check(errors.length === 0, 'errors on the pages: ' + errors.join('; '));
    markup.socket.destroy();
    console.log('web console browser test: passed; screenshots in ' + artefacts);
  } finally {
    if (browser) await browser.close();
    host.kill('SIGTERM');
    const end = await Promise.race([exited, sleep(WAIT).then(() => null)]);
    if (!end) host.kill('SIGKILL');
    else if (end.code !== 0) console.error('the host ended with ' + JSON.stringify(end) + '\n' + log);
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const deadline = setTimeout(() => { console.error('web console browser test: out of time'); process.exit(1); }, 120000);
main().then(() => { clearTimeout(deadline); }, (e) => { console.error('web console browser test: FAILED: ' + e.stack); process.exit(1); });
