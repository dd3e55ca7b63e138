// The sysop's web console in the browser: each page asks the host's
// /api/v1/ for its JSON and shows it. Every value goes into the page as
// text (textContent), never as markup, with its control characters shown
// as their pictures; the host's SVG pictures escape their own texts.
'use strict';

const page = document.body.dataset.page;
let csrf = '';

// TEXT with control characters as visible pictures.
function vis(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(/[\u0000-\u001f\u007f]/g,
    (c) => c === '\u007f' ? '\u2421' : String.fromCharCode(0x2400 + c.charCodeAt(0)));
}

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === 'class') node.className = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child instanceof Node ? child : vis(child));
  return node;
}

function table(headings, rows, numeric) {
  const head = el('tr', {}, ...headings.map((h) => el('th', {}, h)));
  const body = rows.map((cells) => el('tr', {}, ...cells.map((c, i) =>
    el('td', numeric && numeric.includes(i) ? { class: 'n' } : {}, c))));
  return el('table', {}, el('thead', {}, head), el('tbody', {}, ...body));
}

function duration(seconds) {
  if (seconds === null || seconds === undefined) return '';
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds % 3600 / 60), s = seconds % 60;
  return (h ? h + ':' : '') + String(m).padStart(h ? 2 : 1, '0') + ':' + String(s).padStart(2, '0');
}

async function api(path, options) {
  const request = Object.assign({ headers: {}, credentials: 'same-origin' }, options || {});
  if (request.method && request.method !== 'GET') {
    request.headers['Content-Type'] = 'application/json';
    request.headers['X-CSRF-Token'] = csrf;
  }
  const response = await fetch(path, request);
  if (response.status === 401 && page !== 'login') {
    location.href = '/login';
    throw new Error('log in first');
  }
  const type = response.headers.get('Content-Type') || '';
  const body = type.includes('json') ? await response.json() : await response.text();
  if (!response.ok) throw new Error(body && body.detail ? body.detail : 'HTTP ' + response.status);
  return body;
}

function post(path, body) { return api(path, { method: 'POST', body: JSON.stringify(body || {}) }); }

function show(id, ...nodes) {
  const target = document.getElementById(id);
  target.replaceChildren(...nodes);
}

function failed(id) { return (e) => show(id, el('p', { class: 'error' }, e.message)); }

// An SVG picture of the host's, parsed as SVG (never as HTML) and put in place.
async function picture(id, path) {
  const text = await api(path);
  const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
  if (svg.nodeName !== 'svg') throw new Error('no picture from ' + path);
  show(id, document.importNode(svg, true));
}

function query(form) {
  const parts = [];
  for (const [key, value] of new FormData(form)) if (value !== '') parts.push(encodeURIComponent(key) + '=' + encodeURIComponent(value));
  return parts.join('&');
}

// ---- who is on --------------------------------------------------------
function callerRows(data) {
  document.getElementById('count').textContent = data.count + (data.count === 1 ? ' caller' : ' callers') + ' at ' + data.time;
  const rows = data.callers.map((c) => [
    c.channel, c.kind, c.group, c.user, c.class,
    c.rate === null ? '' : c.rate + (c.surcharge ? ' + ' + c.surcharge : ''),
    c.per_minute === null ? '' : c.per_minute,
    c.balance === null ? '' : c.balance,
    c.post_paid ? 'post-paid' : (c.minutes_left === null ? '' : c.minutes_left),
    duration(c.seconds_on), duration(c.idle_seconds),
    el('button', { class: 'logoff', 'data-channel': c.channel, onclick: () => logOff(c.channel, c.user) }, 'Log off'),
  ]);
  const t = table(['Ch', 'Line', 'Group', 'User', 'Class', 'Rate', 'Per min', 'Credit', 'Min left', 'On', 'Idle', ''],
    rows, [0, 2, 5, 6, 7, 8, 9, 10]);
  t.id = 'callers-table';
  show('callers', t);
}

async function logOff(channel, user) {
  const message = prompt('Log ' + vis(user) + ' off channel ' + channel + '. Message to the caller:',
    'The sysop has ended your call.');
  if (message === null) return;
  try {
    await post('/api/v1/callers/' + channel + '/logoff', { message });
    show('notice', el('p', {}, 'Logged off channel ' + channel + ' (' + vis(user) + ').'));
  } catch (e) { failed('notice')(e); }
}

function whoIsOn() {
  const stream = new EventSource('/api/v1/events');
  stream.addEventListener('callers', (event) => callerRows(JSON.parse(event.data)));
  stream.onerror = () => { document.getElementById('live').textContent = 'reconnecting...'; };
  stream.onopen = () => { document.getElementById('live').textContent = 'live'; };
}

// ---- rates ------------------------------------------------------------
async function rates() {
  try {
    const data = await api('/api/v1/rates');
    show('groups', table(['Group', 'Rate now', 'Per min', 'Next change', 'To (per min)'],
      data.groups.map((g) => [g.group + (g.barred ? ' (barred)' : ''), g.now ? g.now.rate : '?',
        g.now ? g.now.per_minute : '?', g.next ? g.next.at : 'none this week',
        g.next && g.next.per_minute !== undefined ? g.next.per_minute : '']), [1, 2, 4]));
    show('findings', data.findings.length ? el('ul', {}, ...data.findings.map((f) => el('li', { class: 'finding' }, f)))
      : el('p', {}, 'No findings.'));
    await picture('grid', '/api/v1/rates/grid.svg');
  } catch (e) { failed('groups')(e); }
}

// ---- earnings ---------------------------------------------------------
async function earnings() {
  try {
    const data = await api('/api/v1/earnings');
    show('totals', el('p', {}, 'Today ' + data.today + ': ' + data.total_today + ' credits; last 30 days: ' +
      data.total_30_days + ' credits.'));
    for (const name of ['hourly-by-group', 'hourly-by-class', 'daily-by-group', 'daily-by-class'])
      await picture(name, '/api/v1/earnings/' + name + '.svg');
  } catch (e) { failed('totals')(e); }
}

// ---- ledger -----------------------------------------------------------
async function ledger(form) {
  const q = query(form);
  document.getElementById('csv').setAttribute('href', '/api/v1/ledger?' + (q ? q + '&' : '') + 'format=csv');
  try {
    const data = await api('/api/v1/ledger?' + q);
    show('ledger-totals', el('p', {}, data.count + ' rows: credits ' + data.credits + ', debits ' + data.debits +
      ', net ' + data.net + (data.shown < data.count ? ' (the last ' + data.shown + ' shown)' : '')));
    show('ledger-rows', table(['Id', 'Time', 'Ch', 'Group', 'User', 'Class', 'Kind', 'Amount', 'Balance'],
      data.rows.map((r) => [r.id, r.time, r.channel, r.group, r.user, r.class, r.kind, r.amount, r.balance]),
      [0, 2, 3, 7, 8]));
  } catch (e) { failed('ledger-rows')(e); }
}

// ---- audit ------------------------------------------------------------
async function audit(form) {
  try {
    const data = await api('/api/v1/audit?' + query(form));
    show('audit-rows', el('p', {}, data.count + ' changes, newest first'),
      table(['Id', 'Time', 'Who', 'File', 'Record', 'Action', 'Old', 'New'],
        data.rows.map((r) => [r.id, r.time, r.who, r.file, r.record, r.action, r.old || '', r.new || '']), [0]));
  } catch (e) { failed('audit-rows')(e); }
}

// ---- accounts ---------------------------------------------------------
async function accounts(form) {
  try {
    const data = await api('/api/v1/accounts?' + query(form));
    show('account-list', table(['User', 'Class', 'Balance', 'Sysop', 'Locked'],
      data.accounts.map((a) => [el('a', { href: '#', class: 'account', onclick: (e) => { e.preventDefault(); account(a.user); } }, a.user),
        a.class, a.balance, a.sysop ? 'yes' : '', a.locked ? 'locked' : '']), [2]));
  } catch (e) { failed('account-list')(e); }
}

async function account(user) {
  try {
    const a = await api('/api/v1/accounts/' + encodeURIComponent(user));
    const act = async (verb, body, done) => {
      try {
        const answer = await post('/api/v1/accounts/' + encodeURIComponent(a.user) + '/' + verb, body);
        await account(a.user);
        if (done) done(answer);
      } catch (e) { failed('account-notice')(e); }
    };
    const amount = el('input', { id: 'amount', type: 'number', step: '1', placeholder: 'credits (minus: debit)' });
    const reason = el('input', { id: 'reason', type: 'text', maxlength: '200', placeholder: 'reason' });
    show('account-detail', el('div', { class: 'panel', id: 'account-panel' },
      el('h3', { id: 'account-user' }, a.user),
      el('p', {}, 'Class ', el('b', {}, a.class), ', balance ', el('b', { id: 'account-balance' }, String(a.balance)),
        a.sysop ? ', sysop' : '', a.channel !== null ? ', on channel ' + a.channel : ''),
      el('p', { id: 'account-lock' }, a.lock ? 'Locked since ' + a.lock.since + ': ' + vis(a.lock.reason) : 'Not locked.'),
      el('p', {}, amount, el('button', { id: 'credit', onclick: () => act('credit', { amount: parseInt(amount.value, 10) }) }, 'Credit / debit')),
      el('p', {}, reason, el('button', { id: 'lock', onclick: () => act('lock', { reason: reason.value }) }, 'Lock'),
        el('button', { id: 'unlock', onclick: () => act('unlock') }, 'Unlock')),
      el('p', {}, el('button', { id: 'password', onclick: () => act('password', {}, (answer) =>
        show('account-notice', el('p', {}, 'New password for ' + vis(a.user) + ' (shown this once): '),
          el('span', { class: 'secret', id: 'new-password' }, answer.password))) }, 'Reset password')),
      el('h4', {}, 'Recent calls'),
      table(['Channel', 'Group', 'From', 'To', 'Charged'], a.recent_calls.map((c) => [c.channel, c.group, c.from, c.to, c.charged]), [0, 1, 4])));
  } catch (e) { failed('account-detail')(e); }
}

// ---- login ------------------------------------------------------------
async function login(form) {
  try {
    const data = new FormData(form);
    await api('/api/v1/login', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user: data.get('user'), password: data.get('password') }) });
    location.href = '/';
  } catch (e) { failed('login-error')(e); }
}

async function start() {
  if (page === 'login') {
    document.getElementById('login-form').addEventListener('submit', (e) => { e.preventDefault(); login(e.target); });
    return;
  }
  const session = await api('/api/v1/session');
  csrf = session.csrf || '';
  document.getElementById('who').textContent = vis(session.user);
  document.getElementById('logout').addEventListener('click', async () => { await post('/api/v1/logout'); location.href = '/login'; });
  const filters = document.querySelector('form.filters');
  const run = { ledger, audit, accounts }[page];
  if (filters && run) {
    filters.addEventListener('submit', (e) => { e.preventDefault(); run(filters); });
    run(filters);
  }
  if (page === 'callers') whoIsOn();
  if (page === 'rates') rates();
  if (page === 'earnings') earnings();
}

start().catch((e) => console.error(e));
