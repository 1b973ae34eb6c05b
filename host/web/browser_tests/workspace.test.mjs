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
import { existsSync, mkdtempSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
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

async function openRun(page, file = runFile) {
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
  await page.waitForSelector(`.file-list button[data-name="${file}"]`);
  await page.click(`.file-list button[data-name="${file}"]`);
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
  // The script turned the XIC's peak display on: the page marks the peaks the host
  // found, as the pane's picture does.
  const xic = ws.documents[0].panes[1];
  const found = xic.traces[0].peaks || [];
  const shown = found.filter((p) => p.apexX > xic.xAxis.start && p.apexX < xic.xAxis.end);
  assert.ok(xic.traces[0].peakDisplay && shown.length >= 2, 'the XIC shows its found peaks: ' + JSON.stringify(found));
  const rules = await api(server, '/api/drawing-rules');
  const seen = await peakPixels(page, '.pane[data-pane="2"]',
    { peaks: shown, colour: rules.palette[0], x: [xic.xAxis.start, xic.xAxis.end] });
  shown.forEach((p, i) => assert.ok(seen.marks[i] >= 12, `the peak at ${p.apexX.toFixed(2)} min has its apex mark: ${seen.marks[i]} grey pixels`));
  await (await page.$('.pane[data-pane="2"]')).screenshot({ path: path.join(shots, 'areatabulator-peaks-page.png') });
  // And the server's picture of the same pane, for a reviewer to set beside it.
  const picture = await fetch(server.origin + '/api/render?document=1&pane=2&format=png', { headers: { 'X-Velmora-Token': server.token } });
  assert.equal(picture.status, 200);
  writeFileSync(path.join(shots, 'areatabulator-peaks-picture.png'), Buffer.from(await picture.arrayBuffer()));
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

test('a run cut short opens, and the status line says what the reader found', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  const text = readFileSync(path.join(dataDir, 'lcms_ms1_centroided.mzML'));
  const cut = path.join(server.work, 'cut.mzML');
  writeFileSync(cut, text.subarray(0, Math.floor(text.length * 0.6)));
  await menu(page, 'file-menu', '#menu-open');
  await page.waitForSelector('.file-dialog input[name="file-name"]');
  await page.type('.file-dialog input[name="file-name"]', cut);
  await page.click('.file-dialog .buttons button:first-child');
  await page.waitForSelector('.pane canvas', { timeout: 30000 });
  await settle(page);
  const status = await page.$eval('#status', (e) => ({ text: e.textContent, title: e.title, error: e.classList.contains('error') }));
  assert.match(status.text, new RegExp('^Warning: ' + cut.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ': the file ends inside a spectrum'));
  assert.match(status.title, /\nWarning: .*: the file is incomplete \(no <\/mzML>\)/);
  assert.ok(status.error, 'shown as a warning, not as news');
  assert.equal((await api(server, '/api/workspace')).documents.length, 1, 'the run opened');
  await page.screenshot({ path: path.join(shots, 'cut-run-warned.png') });
  assert.deepEqual(page.problems, []);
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

// ---- the charts ------------------------------------------------------------------

// The pictures' palette (host/render), as the page draws traces.
const palette = [[0, 69, 173], [204, 38, 26], [26, 140, 51], [140, 64, 166]];

// What pane `pane` (1-based) draws inside its plot: for each palette colour, the
// pixel columns and rows it appears in (relative to the plot, in CSS pixels), read
// from the canvas.
async function drawnColours(page, pane) {
  return page.evaluate((pane, palette) => {
    const box = document.querySelector(`.pane[data-pane="${pane}"]`);
    const canvas = box.querySelector('canvas');
    const over = box.querySelector('.u-over').getBoundingClientRect();
    const at = canvas.getBoundingClientRect();
    const ratio = canvas.width / at.width;
    const left = Math.round((over.left - at.left) * ratio);
    const top = Math.round((over.top - at.top) * ratio);
    const width = Math.round(over.width * ratio);
    const height = Math.round(over.height * ratio);
    const pixels = canvas.getContext('2d').getImageData(left, top, width, height).data;
    const found = palette.map(() => ({ count: 0, top: Infinity, columns: [] }));
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const p = (y * width + x) * 4;
        palette.forEach((c, k) => {
          if (Math.abs(pixels[p] - c[0]) + Math.abs(pixels[p + 1] - c[1]) + Math.abs(pixels[p + 2] - c[2]) < 40 && pixels[p + 3] > 200) {
            const f = found[k];
            f.count++;
            f.top = Math.min(f.top, y / ratio);
            f.columns.push([x / ratio, y / ratio]);
          }
        });
      }
    }
    return { width: width / ratio, height: height / ratio, found: found.map((f) => ({ count: f.count, top: f.top, points: f.columns.slice(0, 20000) })) };
  }, pane, palette);
}

async function workspaceOf(server) {
  const ws = await api(server, '/api/workspace');
  return { ws, doc: ws.documents[ws.activeDocument - 1] };
}

test('RangeTracer overlay: three XICs drawn in three colours with a legend of three; the y range covers them all', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);
  await menu(page, 'script-menu', '[data-script="RangeTracer"]');
  await page.waitForSelector('.form-window [data-control="gridMasses"] table');
  const ranges = [['337.2477', '337.2577'], ['355.2584', '355.2684'], ['373.2688', '373.2788']];
  for (let row = 1; row <= ranges.length; row++) {
    for (const col of [1, 2]) {
      await page.click(`[data-control="gridMasses"] td[data-row="${row}"][data-col="${col}"]`);
      const editor = await page.waitForSelector(`[data-control="gridMasses"] td[data-row="${row}"][data-col="${col}"] input`);
      await editor.type(ranges[row - 1][col - 1]);
      await page.keyboard.press('Enter');
      await settle(page);
    }
  }
  if (!(await page.$eval('[data-control="chkOverlay"] input', (e) => e.checked))) {
    await page.click('[data-control="chkOverlay"] input');
    await settle(page);
  }
  await page.click('[data-control="cmdExtract"] button');
  await settle(page);
  if (!(await page.$eval('#overlay', (e) => e.hidden))) {
    await page.click('.form-window .close-box');
    await settle(page);
  }
  const { doc } = await workspaceOf(server);
  const index = doc.panes.findIndex((p) => (p.traces || []).length === 3) + 1;
  assert.ok(index > 0, 'one pane holds the three XICs');
  const traces = doc.panes[index - 1].traces;

  // A legend of three, in the traces' order, and a short title.
  const legend = await page.$$eval(`.pane[data-pane="${index}"] .legend li`, (li) => li.map((e) => e.textContent));
  assert.deepEqual(legend, traces.map((t) => t.title.split(/\r?\n/)[0]));
  const title = await page.$eval(`.pane[data-pane="${index}"] .pane-title`, (e) => e.textContent);
  assert.match(title, /\+2 more$/);

  // Each trace in its own colour; the tallest reaches near the top of the plot
  // (the range is 8 % above it), not past it, and not a shorter trace's range.
  const drawn = await drawnColours(page, index);
  for (let k = 0; k < 3; k++) assert.ok(drawn.found[k].count > 20, `trace ${k + 1} is drawn in its colour: ` + drawn.found[k].count);
  const heights = traces.map((t) => Math.max(...t.data.y));
  const tallest = heights.indexOf(Math.max(...heights));
  const top = drawn.found[tallest].top / drawn.height;
  assert.ok(top > 0.03 && top < 0.12, 'the tallest trace peaks 7 % below the top of the plot, not at ' + top);
  await page.screenshot({ path: path.join(shots, 'rangetracer-overlay.png'), fullPage: true });

  // A click in the legend hides a trace, another shows it again.
  const other = (tallest + 1) % 3;
  await page.click(`.pane[data-pane="${index}"] .legend button[data-trace="${other + 1}"]`);
  assert.equal((await drawnColours(page, index)).found[other].count, 0, 'the hidden trace is not drawn');
  await page.click(`.pane[data-pane="${index}"] .legend button[data-trace="${other + 1}"]`);
  assert.ok((await drawnColours(page, index)).found[other].count > 20, 'the trace is drawn again');
  assert.deepEqual(page.problems, []);
});

// The MS1 scans of the raw run, read straight from the mzML: time (min) and points.
function rawSurveyScans() {
  const text = readFileSync(path.join(dataDir, runFile), 'utf8');
  const scans = [];
  for (const chunk of text.split('<spectrum ').slice(1)) {
    const level = chunk.match(/name="ms level" value="(\d+)"/);
    const time = chunk.match(/name="scan start time" value="([^"]+)"/);
    const points = chunk.match(/defaultArrayLength="(\d+)"/);
    if (level && level[1] === '1' && time) scans.push({ time: Number(time[1]), points: Number(points[1]) });
  }
  return scans;
}

test('a click on the TIC opens that scan\'s spectrum below, drawn as sticks', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);
  // Click the TIC at 3.86 min, where the 355.26 ion and its isotopes stand.
  let { doc } = await workspaceOf(server);
  const tic = doc.panes[0];
  const over = await (await page.$('.pane[data-pane="1"] .u-over')).boundingBox();
  const at = (t) => over.x + ((t - tic.xAxis.start) / (tic.xAxis.end - tic.xAxis.start)) * over.width;
  const xs = tic.traces[0].data.x;
  const ys = tic.traces[0].data.y;
  const target = xs.reduce((best, x, i) => (Math.abs(x - 3.86) < Math.abs(xs[best] - 3.86) ? i : best), 0);
  const { yHeadroom } = await api(server, '/api/drawing-rules');
  const yTop = Math.max(...ys) * (1 + yHeadroom);
  await page.mouse.move(at(xs[target]), over.y + over.height * (1 - ys[target] / yTop));
  await page.mouse.click(at(xs[target]), over.y + over.height * (1 - ys[target] / yTop));
  await page.waitForSelector('.pane[data-pane="2"] canvas', { timeout: 20000 });
  await settle(page);
  ({ doc } = await workspaceOf(server));
  assert.equal(doc.panes.length, 2);
  const spectrum = doc.panes[1].traces[0].data;
  assert.equal(spectrum.kind, 'spectrum');
  // The scan is the raw run's MS1 scan at the clicked point's time, with its points.
  const scans = rawSurveyScans();
  const scan = scans.reduce((best, s) => (Math.abs(s.time - xs[target]) < Math.abs(best.time - xs[target]) ? s : best));
  assert.ok(Math.abs(scan.time - xs[target]) < 1e-4, `the clicked point ${xs[target]} is the scan at ${scan.time}`);
  assert.equal(spectrum.x.length, scan.points, 'the spectrum holds that scan\'s points');
  assert.equal(spectrum.centroid, 1);
  const session = await (await fetch(server.origin + '/api/session', { headers: { 'X-Velmora-Token': server.token } })).text();
  assert.match(session, new RegExp('\\nspectrum ' + String(xs[target]).replace('.', '\\.') + '\\n'));

  // Zoomed to 354..359: the centroids of 355.26 and 356.27 are two sticks with
  // nothing between them (a line would join their tops).
  await drag(page, server, 2, 354, 359, { ctrl: true });
  ({ doc } = await workspaceOf(server));
  const pane = doc.panes[1];
  const peaks = pane.traces[0].data.x.map((x, i) => ({ x, y: pane.traces[0].data.y[i] }))
    .filter((p) => p.x > 354.5 && p.x < 358.5).sort((a, b) => b.y - a.y);
  const [a, b] = [peaks[0], peaks.find((p) => Math.abs(p.x - peaks[0].x) > 0.5)];
  const drawn = await drawnColours(page, 2);
  const column = (x) => ((x - pane.xAxis.start) / (pane.xAxis.end - pane.xAxis.start)) * drawn.width;
  const points = drawn.found[0].points;
  await page.screenshot({ path: path.join(shots, 'spectrum-sticks.png'), fullPage: true });
  // Where a line would run from one top to the other (the middle 60 % of the way),
  // nothing is drawn.
  const row = (y) => drawn.height * (1 - y / (Math.max(a.y, b.y) * (1 + yHeadroom)));
  const [ca, cb] = [column(a.x), column(b.x)];
  const between = points.filter(([x, y]) => {
    const f = (x - ca) / (cb - ca);
    return f > 0.2 && f < 0.8 && Math.abs(y - (row(a.y) + f * (row(b.y) - row(a.y)))) < 3;
  });
  const atStick = points.filter(([x]) => Math.abs(x - ca) < 2);
  assert.ok(atStick.length > 20, 'the most intense centroid is a stick');
  assert.equal(between.length, 0, `nothing is drawn between the sticks at ${a.x} and ${b.x}`);
  // The m/z written over the lower stick is centred on it.
  const text = points.filter(([x, y]) => y < row(b.y) - 2 && y > row(b.y) - 16 && Math.abs(x - cb) < 40);
  assert.ok(text.length > 10, 'the m/z of the stick at ' + b.x + ' is written over it');
  const middle = text.reduce((sum, [x]) => sum + x, 0) / text.length;
  assert.ok(Math.abs(middle - cb) < 6, `its m/z is centred on it (${middle} against ${cb})`);
  assert.deepEqual(page.problems, []);
});

test('a profile spectrum of 120,544 points is drawn as a line a pixel column at a time, every maximum kept', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page, 'ms1_profile_spectra.mzML');
  await menu(page, 'explore-menu', '#menu-spectrum');
  await (await page.$('.window input')).type('6.4');
  await page.keyboard.press('Enter');
  await settle(page);
  const { doc } = await workspaceOf(server);
  const pane = doc.panes[1];
  const data = pane.traces[0].data;
  assert.equal(data.centroid, 0);
  assert.equal(data.x.length, 120544);
  const drawn = await drawnColours(page, 2);
  const { yHeadroom } = await api(server, '/api/drawing-rules');
  const top = Math.max(...data.y) * (1 + yHeadroom);
  const column = (x) => ((x - pane.xAxis.start) / (pane.xAxis.end - pane.xAxis.start)) * drawn.width;
  const row = (y) => drawn.height * (1 - y / top);
  // The ten highest points a few pixels apart: each is drawn at its height.
  const order = data.y.map((y, i) => i).sort((i, j) => data.y[j] - data.y[i]);
  const peaks = [];
  for (const i of order) {
    if (peaks.length === 10) break;
    if (data.x[i] < pane.xAxis.start || data.x[i] > pane.xAxis.end) continue;
    if (peaks.every((j) => Math.abs(column(data.x[i]) - column(data.x[j])) > 5)) peaks.push(i);
  }
  await page.screenshot({ path: path.join(shots, 'profile-spectrum.png'), fullPage: true });
  const points = drawn.found[0].points;
  for (const i of peaks) {
    const hit = points.some(([x, y]) => Math.abs(x - column(data.x[i])) <= 1.5 && Math.abs(y - row(data.y[i])) <= 3);
    assert.ok(hit, `the maximum at m/z ${data.x[i]} (${data.y[i]}) is drawn`);
  }
  assert.deepEqual(page.problems, []);
});

// The tables of cases the pictures' own tests read (host/render/tests), run here
// through the page's code: the two drawing codes place labels and choose sticks or
// lines by the same rules, which the page reads from the server.
const casesDir = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'render', 'tests');
const readCases = (name) => JSON.parse(readFileSync(path.join(casesDir, name), 'utf8'));

test('labels are placed as the pictures place them: the shared table of placement cases', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  const cases = readCases('label_placement_cases.json');
  const got = await page.evaluate((cases) => ({
    placements: cases.placements.map((c) => window.velmoraDrawing.placeLabels(c.boxes, c.area)),
    boxes: cases.boxes.map((c) => window.velmoraDrawing.labelBox(c.x, c.y, c.width, c.font, c.orientation, c.scale)),
  }), cases);
  const near = (a, b) => Math.abs(a - b) < 1e-9;
  cases.placements.forEach((c, n) => {
    const offsets = got.placements[n];
    assert.equal(offsets.length, c.placed.length, c.name);
    c.placed.forEach((want, i) => {
      const o = offsets[i];
      assert.ok(near(o.right, want.right) && near(o.up, want.up),
        `${c.name}: label ${i} moved right ${o.right}, up ${o.up}; the pictures move it right ${want.right}, up ${want.up}`);
      assert.equal(o.right !== 0 || o.up !== 0, want.leader, `${c.name}: label ${i} has a leader exactly when moved`);
    });
  });
  cases.boxes.forEach((c, n) => {
    for (const side of ['left', 'top', 'right', 'bottom']) {
      assert.ok(near(got.boxes[n][side], c.box[side]), `${c.name}: ${side} ${got.boxes[n][side]}, not ${c.box[side]}`);
    }
  });
  assert.deepEqual(page.problems, []);
});

test('sticks or lines, and every trace in its colour, as the pictures draw them: the shared table of trace cases', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  const { traces, untitledLegend } = readCases('trace_drawing_cases.json');
  const rules = await api(server, '/api/drawing-rules');
  const pane = {
    kind: 'graph',
    xAxis: { title: 'x', start: 0, end: 0, fixed: false },
    yAxis: { title: 'Intensity', start: 0, end: 0, fixed: false },
    traces: traces.map((c, k) => ({
      title: '',
      displayMode: c.displayMode,
      data: { kind: c.kind, centroid: c.centroid, x: [10 * k + 1, 10 * k + 2, 10 * k + 3], y: [100, 100, 100] },
      labels: [],
      markers: [],
    })),
    selections: [],
  };
  // Per trace, the coloured pixels in each column of the plot. A pixel is of trace
  // k's colour when it is that colour laid over white with some strength (soft
  // edges) and no other colour.
  await page.evaluate((pane) => {
    const box = document.createElement('section');
    box.className = 'pane';
    box.dataset.pane = 'cases';
    document.getElementById('document').append(box);
    window.velmoraDrawing.drawPane(pane, box);
  }, pane);
  // The chart takes its size, and draws, on the next frame.
  await page.waitForFunction(() => document.querySelector('.pane[data-pane="cases"] .u-over').getBoundingClientRect().width > 0);
  await page.evaluate(() => new Promise((resolve) => { requestAnimationFrame(() => resolve()); }));
  const columns = await page.evaluate((palette) => {
    const box = document.querySelector('.pane[data-pane="cases"]');
    const canvas = box.querySelector('canvas');
    const over = box.querySelector('.u-over').getBoundingClientRect();
    const at = canvas.getBoundingClientRect();
    const ratio = canvas.width / at.width;
    const left = Math.round((over.left - at.left) * ratio) + 2;
    const top = Math.round((over.top - at.top) * ratio) + 2;
    const width = Math.round(over.width * ratio) - 4;
    const height = Math.round(over.height * ratio) - 4;
    const pixels = canvas.getContext('2d').getImageData(left, top, width, height).data;
    const colours = palette.slice(0, box.querySelectorAll('.legend li').length).map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) - 255));
    const found = colours.map(() => ({}));
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const o = (y * width + x) * 4;
        if (pixels[o + 3] < 200) continue;
        const p = [pixels[o] - 255, pixels[o + 1] - 255, pixels[o + 2] - 255];
        let best = -1;
        let bestResidual = 30;
        colours.forEach((q, k) => {
          const a = (p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) / (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
          if (a < 0.35) return;
          const residual = Math.hypot(p[0] - a * q[0], p[1] - a * q[1], p[2] - a * q[2]);
          if (residual < bestResidual) { bestResidual = residual; best = k; }
        });
        if (best >= 0) found[best][x] = (found[best][x] || 0) + 1;
      }
    }
    // In CSS pixels, as the pictures' test counts them.
    return found.map((f) => ({ columns: Object.keys(f).length / ratio, tallest: Math.max(0, ...Object.values(f)) / ratio }));
  }, rules.palette);
  await (await page.$('.pane[data-pane="cases"]')).screenshot({ path: path.join(shots, 'trace-drawing-cases.png') });
  // Untitled traces are named by their number in the legend, as in the pictures.
  const legend = await page.$$eval('.pane[data-pane="cases"] .legend li', (lis) => lis.map((li) => li.textContent));
  assert.deepEqual(legend, traces.map((c, k) => untitledLegend.replace('{k}', String(k + 1))));
  traces.forEach((c, k) => {
    const { columns: count, tallest } = columns[k];
    if (c.drawn === 'sticks') {
      assert.ok(tallest > 60, `trace ${k + 1} (${c.kind}, centroid ${c.centroid}) is drawn as sticks: its tallest column is ${tallest}`);
    } else {
      assert.ok(count > 20 && tallest < 12,
        `trace ${k + 1} (${c.kind}, centroid ${c.centroid}) is drawn as a line: ${count} columns, the tallest ${tallest}`);
    }
  });
  assert.deepEqual(page.problems, []);
});

// Draws `pane` (the JSON of a graph pane) into a pane of the page's document of its own.
async function drawOwnPane(page, pane, name) {
  await page.evaluate((pane, name) => {
    const box = document.createElement('section');
    box.className = 'pane';
    box.dataset.pane = name;
    document.getElementById('document').append(box);
    window.velmoraDrawing.drawPane(pane, box);
  }, pane, name);
  await page.waitForFunction((name) => document.querySelector(`.pane[data-pane="${name}"] .u-over`).getBoundingClientRect().width > 0, {}, name);
  await page.evaluate(() => new Promise((resolve) => { requestAnimationFrame(() => resolve()); }));
}

// What a chart shows of a trace's found peaks, read from its canvas as the pictures'
// test reads a picture (host/render/tests/drawing_rules_test.cpp): per peak, the row
// of the highest pixel of the trace's colour near its apex (from the plot's top, as a
// fraction of its height), the grey pixels of the mark just above it and the shaded
// pixels under it; the shaded pixels over x range `unshaded` (if given); and across
// the marker at `marker` (if given), the trace colour's strength summed over its
// strongest row. Counts in CSS pixels. `colour`: the trace's, "#rrggbb"; `x`: the chart's x range.
async function peakPixels(page, paneSelector, { peaks, colour, x, unshaded, marker }) {
  return page.evaluate((paneSelector, peaks, colour, x, unshaded, marker) => {
    const box = document.querySelector(paneSelector);
    const canvas = box.querySelector('canvas');
    const over = box.querySelector('.u-over').getBoundingClientRect();
    const at = canvas.getBoundingClientRect();
    const ratio = canvas.width / at.width;
    const left = (over.left - at.left) * ratio;
    const top = (over.top - at.top) * ratio;
    const width = over.width * ratio;
    const height = over.height * ratio;
    const all = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    // The canvas is clear where nothing is drawn; the page shows it on white.
    const pixel = (c, r) => {
      const o = (r * canvas.width + c) * 4;
      return [0, 1, 2].map((i) => 255 + ((all[o + i] - 255) * all[o + 3]) / 255);
    };
    const q = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16) - 255);
    const strength = (p) => {
      const d = p.map((v) => v - 255);
      const a = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      return { a, residual: Math.hypot(d[0] - a * q[0], d[1] - a * q[1], d[2] - a * q[2]) };
    };
    const line = (c, r) => { const s = strength(pixel(c, r)); return s.a >= 0.35 && s.residual < 30; };
    const shaded = (c, r) => { const s = strength(pixel(c, r)); return s.a > 0.12 && s.a < 0.26 && s.residual < 8; };
    const insideShade = (c, r) => shaded(c, r - 1) && shaded(c, r) && shaded(c, r + 1);
    const grey = (c, r) => { const [R, G, B] = pixel(c, r); return Math.abs(R - G) < 10 && Math.abs(G - B) < 10 && R >= 40 && R <= 150; };
    const column = (v) => Math.round(left + ((v - x[0]) / (x[1] - x[0])) * width);
    const rowsFrom = Math.ceil(top + 1);
    const rowsTo = Math.floor(top + height - 1);
    const seen = { apexRows: [], marks: [], shaded: [], shadedElsewhere: 0 };
    for (const p of peaks) {
      const c0 = column(p.apexX);
      let apexRow = rowsTo;
      for (let c = c0 - 2 * ratio; c <= c0 + 2 * ratio; c++) {
        for (let r = rowsFrom; r < apexRow; r++) if (line(c, r)) apexRow = r;
      }
      seen.apexRows.push((apexRow - top) / height);
      let mark = 0;
      for (let c = c0 - 5 * ratio; c <= c0 + 5 * ratio; c++) {
        for (let r = Math.max(0, apexRow - 14 * ratio); r < apexRow; r++) if (grey(c, r)) mark++;
      }
      seen.marks.push(mark / (ratio * ratio));
      let count = 0;
      for (let c = column(p.startX); c <= column(p.endX); c++) {
        for (let r = apexRow; r < rowsTo; r++) if (insideShade(c, r)) count++;
      }
      seen.shaded.push(count / (ratio * ratio));
    }
    if (unshaded) {
      for (let c = column(unshaded[0]); c <= column(unshaded[1]); c++) {
        for (let r = rowsFrom; r < rowsTo; r++) if (insideShade(c, r)) seen.shadedElsewhere++;
      }
    }
    if (marker !== undefined) {
      seen.marker = 0;
      const c0 = column(marker);
      for (let r = rowsFrom; r < top + height / 2; r++) {
        let across = 0;
        for (let c = c0 - 3 * ratio; c <= c0 + 3 * ratio; c++) {
          const s = strength(pixel(c, r));
          if (s.a > 0.05 && s.residual < 6) across += s.a;
        }
        seen.marker = Math.max(seen.marker, across / ratio);
      }
    }
    return seen;
  }, paneSelector, peaks, colour, x, unshaded, marker);
}

test('found peaks, a marker and the y axis\'s headroom, as the pictures draw them: the shared table\'s peak case', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  const c = readCases('trace_drawing_cases.json').peaks;
  const rules = await api(server, '/api/drawing-rules');
  assert.equal(rules.yHeadroom, c.yHeadroom);
  const xs = [];
  const ys = [];
  for (let i = 0; i < c.count; i++) {
    const x = c.from + i * c.step;
    xs.push(x);
    ys.push(c.baseline + c.gaussians.reduce((sum, g) => sum + g.height * Math.exp(-0.5 * ((x - g.at) / g.sd) ** 2), 0));
  }
  const pane = {
    kind: 'graph',
    xAxis: { title: 'Time, min', start: 0, end: 0, fixed: false },
    yAxis: { title: 'Intensity, cps', start: 0, end: 0, fixed: false },
    traces: [{ title: 'peaks', displayMode: 0, peakDisplay: true, data: { kind: 'chromatogram', centroid: 0, x: xs, y: ys }, labels: [], markers: [c.marker.at], peaks: c.found }],
    selections: [],
  };
  await drawOwnPane(page, pane, 'peaks');
  await (await page.$('.pane[data-pane="peaks"]')).screenshot({ path: path.join(shots, 'found-peaks-case.png') });
  const seen = await peakPixels(page, '.pane[data-pane="peaks"]',
    { peaks: c.found, colour: rules.palette[0], x: [xs[0], xs[xs.length - 1]], unshaded: c.unshaded, marker: c.marker.at });
  const plotHeight = await page.$eval('.pane[data-pane="peaks"] .u-over', (e) => e.getBoundingClientRect().height);
  c.found.forEach((p, i) => {
    assert.ok(seen.marks[i] >= 12, `peak ${i + 1} at ${p.apexX} has its apex mark: ${seen.marks[i]} grey pixels`);
    assert.ok(seen.shaded[i] >= 40, `peak ${i + 1} at ${p.apexX} has its area shaded: ${seen.shaded[i]} pixels`);
  });
  assert.equal(seen.shadedElsewhere, 0, 'nothing is shaded away from the peaks');
  assert.ok(Math.abs(seen.marker - c.marker.strength) < 0.1, `the marker is drawn at strength ${seen.marker.toFixed(2)}, not ${c.marker.strength}`);
  // The highest point (the first peak's apex) stands the headroom's share below the top.
  const want = c.yHeadroom / (1 + c.yHeadroom);
  assert.ok(Math.abs(seen.apexRows[0] - want) < 3 / plotHeight,
    `the highest point is ${seen.apexRows[0].toFixed(3)} of the plot's height below its top, not ${want.toFixed(3)}`);
  assert.deepEqual(page.problems, []);
});

test('linked zoom: a zoom of one chromatogram zooms every one, until they are unlinked', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);
  await menu(page, 'explore-menu', '#menu-xic');
  await pageDialog(page, ['355.258', '355.268']);
  await drag(page, server, 2, 3.6, 4.6, { ctrl: true });
  let { doc } = await workspaceOf(server);
  for (const p of doc.panes) {
    assert.ok(Math.abs(p.xAxis.start - 3.6) < 0.02 && Math.abs(p.xAxis.end - 4.6) < 0.02, JSON.stringify(p.xAxis));
  }
  assert.equal(doc.activePane, 2, 'the zoomed pane stays the active one');
  // The wheel zooms about the pointer, and the other pane follows.
  const over = await (await page.$('.pane[data-pane="1"] .u-over')).boundingBox();
  await page.mouse.move(over.x + over.width / 2, over.y + over.height / 2);
  await page.mouse.wheel({ deltaY: -100 });
  await page.waitForFunction(() => (document.body.dataset.pending || '0') !== '0', { timeout: 5000 });
  await settle(page);
  ({ doc } = await workspaceOf(server));
  const span = doc.panes[0].xAxis.end - doc.panes[0].xAxis.start;
  assert.ok(span < 0.9 && span > 0.7, 'the wheel zoomed in by a fifth: ' + span);
  assert.deepEqual(doc.panes[1].xAxis, doc.panes[0].xAxis);
  await page.screenshot({ path: path.join(shots, 'linked-zoom.png'), fullPage: true });
  // Unlinked, a zoom stays in its pane.
  await page.click('#link-times');
  await drag(page, server, 2, 4.0, 4.3, { ctrl: true });
  ({ doc } = await workspaceOf(server));
  assert.ok(Math.abs(doc.panes[1].xAxis.start - 4.0) < 0.02, JSON.stringify(doc.panes[1].xAxis));
  assert.deepEqual(doc.panes[0].xAxis.start, doc.panes[0].xAxis.start);
  assert.ok(doc.panes[0].xAxis.end - doc.panes[0].xAxis.start > 0.7, 'the other pane kept its range');
  assert.deepEqual(page.problems, []);
});

test('a pane exported as PNG is the server\'s picture; close a pane, undo, and the session replays to what the page shows', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  const downloads = path.join(server.home, 'downloads');
  mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await openRun(page);
  await menu(page, 'explore-menu', '#menu-xic');
  await pageDialog(page, ['355.258', '355.268']);
  await page.click('.pane[data-pane="2"] button[data-export="png"]');
  const file = path.join(downloads, 'document1_pane2.png');
  for (let i = 0; i < 100 && !existsSync(file); i++) await new Promise((r) => { setTimeout(r, 100); });
  const png = readFileSync(file);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.readUInt32BE(16), 1000, 'drawn 1000 pixels wide, as velmora play draws it');
  writeFileSync(path.join(shots, 'exported-xic-pane.png'), png);

  // Close the XIC pane, undo the close, undo the XIC.
  await page.click('.pane[data-pane="2"] .pane-close');
  await settle(page);
  assert.equal((await workspaceOf(server)).doc.panes.length, 1);
  await menu(page, 'edit-menu', '#menu-undo');
  assert.equal((await workspaceOf(server)).doc.panes.length, 2, 'undo brings the pane back');
  assert.equal(await page.$$eval('.pane', (p) => p.length), 2);
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.querySelectorAll('.pane').length === 1, { timeout: 20000 });
  await settle(page);
  const session = await (await fetch(server.origin + '/api/session', { headers: { 'X-Velmora-Token': server.token } })).text();
  assert.doesNotMatch(session, /xic|close-pane/);
  const { ws } = await workspaceOf(server);
  writeFileSync(path.join(server.work, 'undone.session'), session);
  const replay = path.join(server.home, 'replay');
  const played = spawnSync(cli, ['play', path.join(server.work, 'undone.session'), '-o', replay], {
    env: { ...process.env, VELMORA_HOME: path.join(server.home, 'replay-home'), LC_ALL: 'C' },
    encoding: 'utf8',
  });
  assert.equal(played.status, 0, played.stderr);
  assert.deepEqual(JSON.parse(readFileSync(path.join(replay, 'workspace.json'), 'utf8')), ws);
  assert.deepEqual(page.problems, []);
});

// Every caption of the open form, and whether it shows whole: the text neither cut
// off by its control nor under another control.
async function hiddenCaptions(page) {
  return page.evaluate(() => {
    const controls = [...document.querySelectorAll('.form-window .form .control')];
    const boxes = controls.map((c) => ({ c, r: c.getBoundingClientRect() }));
    const hidden = [];
    for (const c of controls) {
      if (!/\b(Label|CheckBox|OptionButton)\b/.test(c.className)) continue;
      const node = [...c.querySelectorAll('*'), c].flatMap((e) => [...e.childNodes]).find((n) => n.nodeType === 3 && n.textContent.trim());
      if (!node) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const text = range.getBoundingClientRect();
      const own = c.getBoundingClientRect();
      const style = getComputedStyle(c);
      const cut = style.overflow !== 'visible' && (text.right > own.right + 0.5 || text.bottom > own.bottom + 0.5);
      const under = boxes.find(({ c: o, r }) => o !== c && !/\b(Frame|TabControl)\b/.test(o.className) && !o.contains(c) &&
        text.left < r.right && r.left < text.right && text.top < r.bottom && r.top < text.bottom);
      if (cut || under) hidden.push(node.textContent.trim() + (under ? ' (under ' + under.c.dataset.control + ')' : ' (cut off)'));
    }
    return hidden;
  });
}

test('the captions of the scripts\' dialogs show whole, and Enter and Escape answer dialogs', { skip }, async () => {
  const server = await startServer();
  const page = await openPage(server);
  await openRun(page);
  const dialog = async (script, form, shot) => {
    await menu(page, 'script-menu', `[data-script="${script}"]`);
    await page.waitForSelector('.form-window');
    assert.ok((await page.$eval('.form-window', (w) => [w.dataset.form, w.getAttribute('aria-label')])).includes(form));
    await page.screenshot({ path: path.join(shots, shot) });
    assert.deepEqual(await hiddenCaptions(page), [], script);
  };
  // Escape is the form's Cancel button.
  await dialog('AmountCalc', 'AmountCalc', 'amountcalc-dialog.png');
  await page.keyboard.press('Escape');
  await settle(page);
  await page.waitForFunction(() => document.getElementById('overlay').hidden, { timeout: 20000 });

  // The page's own dialogs: Enter is OK, Escape is Cancel (nothing reaches the server).
  await menu(page, 'explore-menu', '#menu-spectrum');
  await (await page.$('.window input')).type('3.86');
  await page.keyboard.press('Enter');
  await settle(page);
  assert.equal((await workspaceOf(server)).doc.panes.length, 2, 'Enter showed the spectrum');
  await menu(page, 'explore-menu', '#menu-xic');
  await page.keyboard.press('Escape');
  assert.ok(await page.$eval('#overlay', (e) => e.hidden));
  const lines = (await (await fetch(server.origin + '/api/session', { headers: { 'X-Velmora-Token': server.token } })).text()).split('\n');

  await dialog('IonBlocker', 'MakeExclusionListForm', 'ionblocker-dialog.png');
  await page.keyboard.press('Escape');
  await settle(page);
  await page.waitForFunction(() => document.getElementById('overlay').hidden, { timeout: 20000 });

  // NoiseGauge's "S/N  x" beside its box.
  await menu(page, 'explore-menu', '#menu-xic');
  const inputs = await page.$$('.window input');
  await inputs[0].type('355.258');
  await inputs[1].type('355.268');
  await page.keyboard.press('Enter');
  await settle(page);
  await drag(page, server, 3, 4.93, 5.0);
  await drag(page, server, 3, 4.15, 4.26);
  await dialog('NoiseGauge', 'S/NxstdDev', 'noisegauge-dialog-captions.png');
  await page.keyboard.press('Escape');
  await settle(page);
  const session = await (await fetch(server.origin + '/api/session', { headers: { 'X-Velmora-Token': server.token } })).text();
  assert.ok(lines.length > 3 && session.startsWith(lines.slice(0, -1).join('\n')), 'the cancelled dialog sent nothing');
  assert.deepEqual(page.problems, []);
});
