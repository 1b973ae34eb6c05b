// The web workspace's page under a realistic load, in headless chromium: the
// bundled data-dependent run with LossHunter's water-loss search (its survey pane
// holds 76 traces) and XICs up to 18 panes. Measures, from the page's side:
//   - time to the first chart: from loading the page to every pane drawn;
//   - a selection dragged on a chart: from the mouse button's release until the page
//     has drawn the answer (median of 5), and the bytes the page fetched for it;
//   - a zoom the same way;
//   - with the tests' LongWork plug-in (PLUGINS=...): the time from picking the
//     script until its progress window shows.
// Usage: node bench/web_page.mjs VELMORA_CLI DATA_DIR PLUGIN_DIR [TEST_PLUGIN_DIR]
// (with VELMORA_SCREENSHOTS=DIR it saves the survey pane as losshunter-survey-pane.png)
// (node resolves puppeteer-core from host/web/browser_tests/node_modules.)
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../host/web/browser_tests/package.json'));
const puppeteer = require('puppeteer-core');

const [cli, dataDir, pluginDir, testPlugins] = process.argv.slice(2);
if (!cli || !dataDir || !pluginDir) {
  console.error('usage: node bench/web_page.mjs VELMORA_CLI DATA_DIR PLUGIN_DIR [TEST_PLUGIN_DIR]');
  process.exit(2);
}
const run = path.join(path.resolve(dataDir), 'qexactive_dda_metabolomics.mzML');

function serve(plugins) {
  const home = mkdtempSync(path.join(tmpdir(), 'velmora-bench-web-'));
  const work = path.join(home, 'work');
  mkdirSync(work);
  const child = spawn(cli, ['serve', '--folder', work, '--allow-folder', path.resolve(dataDir), '--plugins', plugins], {
    env: { ...process.env, VELMORA_HOME: home, LC_ALL: 'C' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]+)/);
      if (m) resolve({ child, home, work, url: m[0], origin: m[1], token: m[3] });
    });
    child.on('exit', (code) => reject(new Error('velmora serve ended: ' + code)));
  });
}

async function post(server, words) {
  const r = await fetch(server.origin + '/api/action', {
    method: 'POST',
    headers: { 'X-Velmora-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ words }),
  });
  const body = await r.json();
  if (r.status === 202) {
    for (;;) {
      const s = await (await fetch(server.origin + '/api/state', { headers: { 'X-Velmora-Token': server.token } })).json();
      if (!s.busy) break;
      await new Promise((res) => { setTimeout(res, 100); });
    }
  } else if (r.status !== 200) {
    throw new Error(words.join(' ') + ': ' + JSON.stringify(body));
  }
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const settled = (page) => page.waitForFunction(() => (document.body.dataset.pending || '0') === '0', { timeout: 120000, polling: 5 });

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run', '--disable-background-networking'],
});
const rows = [];
const servers = [];
try {
  const server = await serve(pluginDir);
  servers.push(server);
  // The run, LossHunter's water-loss search (as examples/losshunter.session does it),
  // and XICs below it up to 18 panes.
  await post(server, ['open', run]);
  await post(server, ['run', 'LossHunter']);
  for (const words of [['check', 'MassOpt(0)'], ['set', 'Start(0)', '18.0056'], ['set', 'EndM(0)', '18.0156'],
    ['choose', 'PolarityCmb(0)', '+'], ['choose', 'SSTab1', 'Options'], ['set', 'WidthTxt', '0.02'],
    ['set', 'MinPercentIntTxt', '3'], ['set', 'LabelThrTxt', '10'], ['check', 'ConfirmChck', '0'],
    ['check', 'ShowSurveyChck', '1'], ['check', 'ShowDependentChck', '1'], ['check', 'UseControlCHck', '0'],
    ['choose', 'SSTab1', 'Results'], ['check', 'SaveChck', '0'], ['choose', 'SSTab1', 'Neutral Losses'], ['click', 'OKBtn(0)']]) {
    await post(server, words);
  }
  await post(server, ['pane', '1']);
  for (let i = 0; i < 13; i++) await post(server, ['xic', String(300 + 20 * i), String(300.01 + 20 * i)]);
  const layout = await (await fetch(server.origin + '/api/workspace', { headers: { 'X-Velmora-Token': server.token } })).text();
  const panes = JSON.parse(layout).documents[0].panes.length;
  rows.push(['panes', panes]);
  rows.push(['traces', JSON.parse(layout).documents[0].panes.reduce((n, p) => n + (p.traces || []).length, 0)]);
  rows.push(['workspace.json, MB', (layout.length / 1e6).toFixed(1)]);

  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  let bytes = 0;
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  const t0 = performance.now();
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 120000 });
  await page.waitForFunction((n) => document.querySelectorAll('.pane canvas').length >= n, { timeout: 120000 }, panes);
  rows.push(['time to the first chart (page load to every pane drawn), ms', Math.round(performance.now() - t0)]);
  rows.push(['bytes fetched to draw the page, MB', (bytes / 1e6).toFixed(2)]);
  // LossHunter's survey pane (76 traces), for whoever wants to look at it.
  if (process.env.VELMORA_SCREENSHOTS) {
    const index = await page.$$eval('.pane', (boxes) => boxes.find((b) => b.querySelectorAll('.legend li').length > 50).dataset.pane);
    const survey = await page.$(`.pane[data-pane="${index}"]`);
    await survey.screenshot({ path: path.join(process.env.VELMORA_SCREENSHOTS, 'losshunter-survey-pane.png') });
  }

  // Drags on the second XIC pane (pane 7: the TIC, four LossHunter panes, then the
  // XICs, the newest on top of them).
  const act = async (ctrl, from, to) => {
    await page.$eval('.pane[data-pane="7"]', (e) => e.scrollIntoView({ block: 'center' }));
    const over = await (await page.$('.pane[data-pane="7"] .u-over')).boundingBox();
    const y = over.y + over.height / 2;
    await page.mouse.move(over.x + over.width * from, y);
    if (ctrl) await page.keyboard.down('Control');
    await page.mouse.down();
    await page.mouse.move(over.x + over.width * to, y, { steps: 3 });
    bytes = 0;
    const start = performance.now();
    await page.mouse.up();
    if (ctrl) await page.keyboard.up('Control');
    await page.waitForFunction(() => (document.body.dataset.pending || '0') !== '0', { timeout: 5000, polling: 1 }).catch(() => {});
    await settled(page);
    return { ms: performance.now() - start, bytes };
  };
  const selects = [];
  for (let i = 0; i < 5; i++) selects.push(await act(false, 0.3 + i * 0.05, 0.33 + i * 0.05));
  rows.push(['a selection with 18 panes (release to drawn), ms, median of 5', Math.round(median(selects.map((s) => s.ms)))]);
  rows.push(['bytes fetched for a selection, kB, median of 5', (median(selects.map((s) => s.bytes)) / 1e3).toFixed(1)]);
  const zooms = [];
  for (let i = 0; i < 5; i++) zooms.push(await act(true, 0.1 + i * 0.02, 0.9 - i * 0.02));
  rows.push(['a zoom with 18 panes (release to drawn), ms, median of 5', Math.round(median(zooms.map((s) => s.ms)))]);
  rows.push(['bytes fetched for a zoom, kB, median of 5', (median(zooms.map((s) => s.bytes)) / 1e3).toFixed(1)]);
  await page.close();

  if (testPlugins) {
    const slow = await serve(testPlugins);
    servers.push(slow);
    const p = await browser.newPage();
    await p.goto(slow.url);
    await p.waitForSelector('body[data-ready="true"]');
    await p.click('#script-menu .menu-title');
    const start = performance.now();
    await p.click('[data-script="LongWork"]');
    await p.waitForSelector('.progress-window', { timeout: 20000, polling: 10 });
    rows.push(['progress window of long work shown after, ms', Math.round(performance.now() - start)]);
    await p.click('.progress-window .buttons button');
  }
} finally {
  await browser.close();
  for (const s of servers) {
    s.child.kill('SIGTERM');
    rmSync(s.home, { recursive: true, force: true });
  }
}
console.log('| measure | value |\n|---|---|');
for (const [name, value] of rows) console.log(`| ${name} | ${value} |`);
