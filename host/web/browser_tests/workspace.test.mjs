// The web workspace in a real browser: the system's chromium, headless, driven the
// way a chemist works: open the run from the File menu, extract an XIC, drag
// selections on the chart, pick a script from the Script menu, answer its dialog,
// read the labels and the text pane, save the session, and replay it with
// `velmora play` to the same workspace.json. Screenshots land in the build folder
// for a reviewer.
//
// Environment (set by ctest): VELMORA_CLI (the built velmora), VELMORA_DATA_DIR,
// VELMORA_PLUGIN_PATH, VELMORA_WEB_TEST_PLUGINS (the tests' own LongWork plug-in),
// VELMORA_SCREENSHOTS (where pictures go), CHROMIUM (optional).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const cli = process.env.VELMORA_CLI;
const dataDir = realpathSync(process.env.VELMORA_DATA_DIR);
const runFile = 'qexactive_dda_metabolomics.mzML';
const shots = process.env.VELMORA_SCREENSHOTS || path.join(tmpdir(), 'velmora-screenshots');
mkdirSync(shots, { recursive: true });

function findChromium() {
  for (const candidate of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  return null;
}
const chromium = findChromium();
const skip = chromium ? false : 'chromium is not installed (tools/install-deps installs it)';
if (skip) console.log('SKIP: ' + skip);

let browser;
const servers = [];

before(async () => {
  if (skip) return;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // Root has no sandbox of its own; a closed network wants no background traffic.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const s of servers) {
    s.process.kill('SIGTERM');
    rmSync(s.home, { recursive: true, force: true });
  }
});

// `velmora serve` in a fresh home and working folder; resolves with its address.
function startServer({ plugins } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'velmora-web-'));
  const work = path.join(home, 'work');
  mkdirSync(work);
  const args = ['serve', '--folder', work, '--allow-folder', dataDir];
  if (plugins) args.push('--plugins', plugins);
  const child = spawn(cli, args, {
    env: { ...process.env, VELMORA_HOME: home, LC_ALL: 'C' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const server = { process: child, home, work };
  servers.push(server);
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error('velmora serve printed no address: ' + out + err)), 20000);
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/open (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/);
      if (m) {
        clearTimeout(timer);
        Object.assign(server, { url: m[1], origin: 'http://127.0.0.1:' + m[2], token: m[3] });
        resolve(server);
      }
    });
    child.on('exit', (code) => reject(new Error('velmora serve ended (' + code + '): ' + err)));
  });
}

async function openPage(server) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  page.problems = problems;
  return page;
}

async function api(server, route) {
  const response = await fetch(server.origin + route, { headers: { 'X-Velmora-Token': server.token } });
  return response.json();
}

// Waits until the server waits for the user again and the page has drawn it.
async function settle(page) {
  await page.waitForFunction(() => (document.body.dataset.pending || '0') === '0', { timeout: 30000 });
}

async function menu(page, menuId, itemSelector, options) {
  await page.click('#' + menuId + ' .menu-title');
  await page.click(itemSelector, options);
  await settle(page);
}

async function openRun(page) {
  await menu(page, 'file-menu', '#menu-open');
  await page.waitForSelector('.file-dialog');
  // The list fills in when the server's answer arrives (later on a slow build, such
  // as the sanitizer one), so wait for the data folder rather than read it at once.
  const listed = await page
    .waitForFunction(
      (dir) => [...document.querySelectorAll('.file-list button')].some((b) => b.dataset.name === dir),
      { timeout: 30000 },
      dataDir,
    )
    .then(() => true, () => false);
  assert.ok(listed, 'the data folder is one of the user folders the dialog lists');
  await page.evaluate((dir) => {
    [...document.querySelectorAll('.file-list button')].find((b) => b.dataset.name === dir).click();
  }, dataDir);
  await page.waitForSelector(`.file-list button[data-name="${runFile}"]`);
  await page.click(`.file-list button[data-name="${runFile}"]`);
  await page.click('.file-dialog .buttons button:first-child');
  await page.waitForSelector('.pane canvas', { timeout: 30000 });
  await settle(page);
}

async function pageDialog(page, values) {
  const inputs = await page.$$('.window input');
  for (let i = 0; i < values.length; i++) {
    await inputs[i].evaluate((e) => { e.value = ''; });
    await inputs[i].type(values[i]);
  }
  await page.click('.window .buttons button:first-child');
  await settle(page);
}

// Drags across the chart of pane `pane` (1-based) from time a to time b.
async function drag(page, server, pane, a, b, { ctrl = false } = {}) {
  const ws = await api(server, '/api/workspace');
  const axis = ws.documents[ws.activeDocument - 1].panes[pane - 1].xAxis;
  const over = await page.$(`.pane[data-pane="${pane}"] .u-over`);
  const box = await over.boundingBox();
  const at = (t) => box.x + ((t - axis.start) / (axis.end - axis.start)) * box.width;
  const y = box.y + box.height / 2;
  if (ctrl) await page.keyboard.down('Control');
  await page.mouse.move(at(a), y);
  await page.mouse.down();
  await page.mouse.move((at(a) + at(b)) / 2, y, { steps: 4 });
  await page.mouse.move(at(b), y, { steps: 4 });
  await page.mouse.up();
  if (ctrl) await page.keyboard.up('Control');
  await settle(page);
}

test('NoiseGauge by hand: labels on the chart, and the saved session replays to the same workspace', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);
  await menu(page, 'explore-menu', '#menu-xic');
  await pageDialog(page, ['355.258', '355.268']);
  await page.waitForSelector('.pane[data-pane="2"] canvas');

  // The noise first, then a peak: NoiseGauge takes the first region as the noise.
  await drag(page, server, 2, 4.93, 5.0);
  await drag(page, server, 2, 4.15, 4.26);
  let ws = await api(server, '/api/workspace');
  assert.equal(ws.documents[0].panes[1].selections.length, 2, 'two dragged selections');

  await menu(page, 'script-menu', '[data-script="NoiseGauge"]');
  await page.waitForSelector('.form-window');
  const caption = await page.$eval('.form-window .window-title span', (e) => e.textContent);
  assert.equal(caption, 'S/NxstdDev');
  await page.screenshot({ path: path.join(shots, 'noisegauge-dialog.png') });
  const sigma = await page.$('[data-control="sigma"] input');
  await sigma.evaluate((e) => { e.value = ''; });
  await sigma.type('3');
  await page.keyboard.press('Tab');
  await settle(page);
  await page.click('[data-control="Command2"] button');
  await page.waitForFunction(() => document.getElementById('overlay').hidden, { timeout: 30000 });
  await settle(page);

  // The labels the script put on the XIC, as the chart lists what it draws.
  const labels = await page.$$eval('.pane[data-pane="2"] .pane-labels li', (items) => items.map((i) => i.textContent));
  assert.ok(labels.includes('- Noise -'), 'the noise region is labelled: ' + labels.join(' | '));
  assert.ok(labels.some((l) => /S\/N/.test(l) || /^\d/.test(l)), 'the peak carries its value: ' + labels.join(' | '));
  ws = await api(server, '/api/workspace');
  const drawn = ws.documents[0].panes[1].traces[0].labels.map((l) => l.text);
  assert.deepEqual(labels, drawn, 'the chart draws every label of the workspace');
  await page.screenshot({ path: path.join(shots, 'noisegauge-labels.png'), fullPage: true });

  // Save session, then replay it with velmora play.
  await menu(page, 'file-menu', '#menu-save-session');
  await pageDialog(page, ['by-hand.session']);
  await page.waitForFunction(() => /Session saved/.test(document.getElementById('status').textContent));
  const session = path.join(server.work, 'by-hand.session');
  const text = readFileSync(session, 'utf8');
  assert.match(text, /run NoiseGauge\nform S\/NxstdDev\n {2}set sigma 3\n {2}click Command2\n/);
  const replay = path.join(server.home, 'replay');
  const played = spawnSync(cli, ['play', session, '-o', replay], {
    env: { ...process.env, VELMORA_HOME: path.join(server.home, 'replay-home'), LC_ALL: 'C' },
    encoding: 'utf8',
  });
  assert.equal(played.status, 0, played.stderr);
  const replayed = JSON.parse(readFileSync(path.join(replay, 'workspace.json'), 'utf8'));
  assert.deepEqual(replayed, ws, 'the replayed session gives the same workspace.json');
  assert.deepEqual(page.problems, []);
});

test('AreaTabulator: its text pane reads as a table in the page; a script error is a message box', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);

  // No selection yet: the script reports it in a message box, which waits for OK.
  await menu(page, 'script-menu', '[data-script="AreaTabulator"]');
  await page.waitForSelector('.message-box');
  const message = await page.$eval('.message-box .message', (e) => e.textContent);
  assert.match(message, /Please make at least one selection/);
  const title = await page.$eval('.message-box .window-title span', (e) => e.textContent);
  assert.equal(title, 'AreaTabulator Error');
  await page.screenshot({ path: path.join(shots, 'areatabulator-error.png') });
  await page.click('.message-box .buttons button');
  await page.waitForFunction(() => document.getElementById('overlay').hidden, { timeout: 30000 });

  await menu(page, 'explore-menu', '#menu-xic');
  await pageDialog(page, ['355.258', '355.268']);
  // Ctrl+drag zooms; double-click brings back the whole range.
  await drag(page, server, 2, 3.6, 4.8, { ctrl: true });
  let ws = await api(server, '/api/workspace');
  const axis = ws.documents[0].panes[1].xAxis;
  assert.ok(Math.abs(axis.start - 3.6) < 0.05 && Math.abs(axis.end - 4.8) < 0.05, JSON.stringify(axis));
  await drag(page, server, 2, 3.7, 4.7);
  await menu(page, 'script-menu', '[data-script="AreaTabulator"]');
  await page.waitForSelector('.text-pane table', { timeout: 30000 });
  const rows = await page.$$eval('.text-pane table tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.ok(rows[0].includes('Area (counts)'), 'the header row: ' + rows[0].join(' | '));
  const peaks = rows.slice(1);
  assert.ok(peaks.length >= 2, 'a row per peak: ' + JSON.stringify(rows));
  // The row cells are the text pane's own fields, tab by tab.
  ws = await api(server, '/api/workspace');
  const pane = ws.documents[0].panes.find((p) => p.kind === 'text');
  const fields = pane.text.split(/\r?\n/).filter((l) => l).map((l) => l.split('\t'));
  assert.deepEqual(rows, fields);
  // Percent of area over the peaks adds up to a hundred.
  const percent = rows[0].indexOf('% Area');
  const total = peaks.reduce((sum, r) => sum + Number(r[percent]), 0);
  assert.ok(Math.abs(total - 100) < 0.1, 'percent areas sum to ' + total);
  await page.screenshot({ path: path.join(shots, 'areatabulator-table.png'), fullPage: true });
  assert.deepEqual(page.problems, []);
});

test('RangeTracer: masses typed into its grid in place are extracted', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);
  await menu(page, 'script-menu', '[data-script="RangeTracer"]');
  await page.waitForSelector('.form-window [data-control="gridMasses"] table');
  // The form's own menu bar, drawn from its menu items.
  const menus = await page.$$eval('.form-menubar .menu-title', (b) => b.map((e) => e.textContent));
  assert.ok(menus.includes('File'), menus.join(' | '));
  for (const [col, mass] of [[1, '355.258'], [2, '355.268']]) {
    await page.click(`[data-control="gridMasses"] td[data-row="1"][data-col="${col}"]`);
    const editor = await page.waitForSelector(`[data-control="gridMasses"] td[data-row="1"][data-col="${col}"] input`);
    await editor.type(mass);
    await page.keyboard.press('Enter');
    await settle(page);
  }
  const cells = await page.$$eval('[data-control="gridMasses"] td[data-row="1"]', (tds) => tds.map((e) => e.textContent));
  assert.deepEqual(cells.slice(0, 2), ['355.258', '355.268']);
  await page.screenshot({ path: path.join(shots, 'rangetracer-grid.png') });
  await page.click('[data-control="cmdExtract"] button');
  await settle(page);
  const ws = await api(server, '/api/workspace');
  const titles = ws.documents[0].panes.flatMap((p) => (p.traces || []).map((t) => t.title));
  assert.ok(titles.some((t) => /355\.258 to 355\.268/.test(t)), titles.join(' | '));
  if (!(await page.$eval('#overlay', (e) => e.hidden))) {
    await page.click('.form-window .close-box');
    await settle(page);
  }
  const session = await (await fetch(server.origin + '/api/session', { headers: { 'X-Velmora-Token': server.token } })).text();
  assert.match(session, /run RangeTracer\nform "Range Tracer"\n {2}grid gridMasses 1 1 355\.258\n {2}grid gridMasses 1 2 355\.268\n {2}click cmdExtract\n/);
  assert.deepEqual(page.problems, []);
});

test('long work shows a progress window whose Cancel reaches the script', { skip }, async () => {
  const server = await startServer({ plugins: process.env.VELMORA_WEB_TEST_PLUGINS });
  const page = await openPage(server);
  await page.click('#script-menu .menu-title');
  await page.click('[data-script="LongWork"]');
  await page.waitForSelector('.progress-window', { timeout: 20000 });
  const title = await page.$eval('.progress-window .window-title span', (e) => e.textContent);
  assert.equal(title, 'Long Work');
  await page.screenshot({ path: path.join(shots, 'progress-window.png') });
  await page.click('.progress-window .buttons button');
  await page.waitForSelector('.message-box', { timeout: 20000 });
  const message = await page.$eval('.message-box .message', (e) => e.textContent);
  assert.match(message, /^Cancelled at step \d+$/);
  await page.click('.message-box .buttons button');
  await page.waitForFunction(() => document.getElementById('overlay').hidden, { timeout: 20000 });
  await settle(page);
  const session = await (await fetch(server.origin + '/api/session', { headers: { 'X-Velmora-Token': server.token } })).text();
  assert.match(session, /run LongWork\n {2}cancel-progress\n {2}answer "Cancelled at step \d+" OK\n/);
  assert.deepEqual(page.problems, []);
});

test('a path outside your folders is refused in the page alike whether it exists, and saving over a session asks first', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  for (const typed of ['/etc/passwd', '/etc/no-such-file.mzML', dataDir + '/../data/' + runFile]) {
    await menu(page, 'file-menu', '#menu-open');
    await page.waitForSelector('.file-dialog input[name="file-name"]');
    await page.type('.file-dialog input[name="file-name"]', typed);
    await page.click('.file-dialog .buttons button:first-child');
    await settle(page);
    await page.waitForFunction(() => !/^…$/.test(document.getElementById('status').textContent));
    const status = await page.$eval('#status', (e) => e.textContent);
    assert.equal(status, `Path/File access error: '${typed}' is not in one of your folders.`);
    if (typed === '/etc/passwd') await page.screenshot({ path: path.join(shots, 'outside-refused.png') });
  }
  assert.equal((await api(server, '/api/workspace')).documents.length, 0, 'nothing was opened');

  const saveAs = async (name) => {
    await menu(page, 'file-menu', '#menu-save-session');
    await pageDialog(page, [name]);
  };
  const session = path.join(server.work, 'twice.session');
  await saveAs('twice');
  await page.waitForFunction(() => /Session saved/.test(document.getElementById('status').textContent));
  await openRun(page);
  // The name again: the page asks before it replaces; No keeps the saved session.
  await saveAs('twice');
  await page.waitForSelector('.message-box');
  const question = await page.$eval('.message-box .message', (e) => e.textContent);
  assert.equal(question, 'A session named "twice.session" exists already. Replace it?');
  await page.screenshot({ path: path.join(shots, 'session-replace-asked.png') });
  const answer = async (button) => {
    const buttons = await page.$$('.message-box .buttons button');
    for (const b of buttons) if ((await b.evaluate((e) => e.textContent)) === button) await b.click();
    await page.waitForFunction(() => document.getElementById('overlay').hidden, { timeout: 20000 });
  };
  await answer('No');
  await page.waitForFunction(() => /exists already/.test(document.getElementById('status').textContent));
  assert.doesNotMatch(readFileSync(session, 'utf8'), /\nopen /);
  await saveAs('twice');
  await page.waitForSelector('.message-box');
  await answer('Yes');
  await page.waitForFunction(() => /Session saved/.test(document.getElementById('status').textContent));
  assert.match(readFileSync(session, 'utf8'), /\nopen /);
  // The browser logs each refused request; nothing else went wrong.
  assert.deepEqual(page.problems.filter((p) => !/status of (403|409) /.test(p)), []);
});

test('a request without the token is refused, and the page says how to get in', { skip }, async () => {
  const server = await startServer();
  const page = await browser.newPage();
  await page.goto(server.origin + '/');
  const status = await page.$eval('#status', (e) => e.textContent);
  assert.match(status, /token/);
  const answer = await page.evaluate(async () => {
    const r = await fetch('/api/workspace');
    return { status: r.status, body: await r.json() };
  });
  assert.equal(answer.status, 401);
  assert.match(answer.body.error, /token/);
  await page.screenshot({ path: path.join(shots, 'no-token.png') });
});
