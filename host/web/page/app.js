// The web workspace's page. Everything the user does becomes one session line's
// words posted to /api/action; the page then draws what the server publishes: the
// workspace (its layout, and each pane as workspace.json holds it, fetched only when
// its key is new), the open dialog, the progress window.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const statusLine = $('status');
  const overlay = $('overlay');

  let layout = { documents: [] };
  let state = {};
  let shownDocument = 0;  // 0-based; follows the workspace's active document
  // Each pane's JSON by its key; the layout names the keys, and a pane is fetched
  // only when its key is new (it changed, or it was never shown).
  const paneCache = new Map();
  // The panes drawn for the shown document, top to bottom.
  let drawn = [];
  let drawnDocument = -1;
  // What the user chose to see that the workspace does not hold: hidden traces and a
  // y zoom, per pane position.
  const views = new Map();
  let linkTimes = true;

  // ---- talking to the server -----------------------------------------------------

  async function api(method, path, body) {
    const response = await fetch(path, {
      method,
      headers: Object.assign({ 'X-Velmora-Token': token }, body ? { 'Content-Type': 'application/json' } : {}),
      body: body ? JSON.stringify(body) : undefined,
      cache: 'no-store',
    });
    const type = response.headers.get('Content-Type') || '';
    const data = type.includes('json') ? await response.json() : await response.text();
    return { status: response.status, data };
  }

  function say(text, isError) {
    statusLine.textContent = text || '';
    statusLine.title = text || '';  // the whole of a line too long for the bar
    statusLine.classList.toggle('error', !!isError);
  }

  // What the reader found wrong with a run just opened (a run cut short): the run is
  // shown, but the user must know what it lacks. False when there is nothing to say.
  function sayWarnings() {
    const warnings = (state && state.warnings) || [];
    if (!warnings.length) return false;
    say(warnings.map((w) => 'Warning: ' + w).join('\n'), true);
    return true;
  }

  // One action, or several workspace actions in a row (a linked zoom), drawn once
  // all are done.
  // Resolves once the server waits for the user again (or an action was refused);
  // long work is followed through the state meanwhile.
  // Actions go one after the other, in the order the user made them (a field's
  // change, then the button that was clicked to leave it).
  // The count of actions not yet answered is on the body, for whoever waits for the
  // page to settle; the body shows it is busy from the moment the user acts.
  let actions = Promise.resolve(true);
  let pending = 0;
  function queue(work) {
    document.body.dataset.pending = String(++pending);
    document.body.classList.add('busy');
    const run = () => work().finally(() => {
      document.body.dataset.pending = String(--pending);
      if (!pending) document.body.classList.remove('busy');
    });
    actions = actions.then(run, run);
    return actions;
  }
  function act(words, extra) { return queue(() => send([words], extra)); }
  function actAll(list) { return list.length ? queue(() => send(list)) : actions; }

  async function send(list, extra) {
    say('Working…');
    let refusal = null;
    // Several workspace actions go in one request, played one after the other.
    const body = Object.assign({ words: list[0] }, list.length > 1 ? { then: list.slice(1) } : {}, extra || {});
    const reply = await watched(api('POST', '/api/action', body));
    if (reply.status !== 200 && reply.status !== 202) refusal = reply.data.error || ('Refused (' + reply.status + ')');
    // A refusal may come back before the host waits for the user again: follow the
    // state until it does, so the dialog drawn is the one open.
    await followBusy();
    await refresh();
    if (refusal) say(refusal, true);
    else if (!state.lastError && !sayWarnings()) say('');
    return !refusal;
  }

  // While a request is out, the state is read every quarter second from the first
  // 300 ms on, so that long work shows its progress window at once.
  async function watched(request) {
    let done = false;
    const look = async () => {
      if (done) return;
      const reply = await api('GET', '/api/state');
      if (done) return;
      if (reply.data.busy) {
        state = reply.data;
        drawOverlay();
      }
      setTimeout(look, 250);
    };
    const timer = setTimeout(look, 300);
    try {
      return await request;
    } finally {
      done = true;
      clearTimeout(timer);
    }
  }

  async function followBusy() {
    for (;;) {
      const reply = await api('GET', '/api/state');
      state = reply.data;
      if (!state.busy) return;
      drawOverlay();
      await new Promise((resolve) => { setTimeout(resolve, 250); });
    }
  }

  async function refresh() {
    const [s, l] = await Promise.all([api('GET', '/api/state'), api('GET', '/api/layout')]);
    state = s.data;
    layout = l.data && l.data.documents ? l.data : { documents: [] };
    if (layout.activeDocument) shownDocument = layout.activeDocument - 1;
    const doc = layout.documents[shownDocument];
    const missing = doc ? doc.panes.filter((p) => !paneCache.has(p.key)) : [];
    if (missing.length) {
      const reply = await api('GET', '/api/panes?keys=' + missing.map((p) => encodeURIComponent(p.key)).join(','));
      if (reply.status === 200) for (const [key, pane] of Object.entries(reply.data)) paneCache.set(key, pane);
    }
    const live = new Set(layout.documents.flatMap((d) => d.panes.map((p) => p.key)));
    for (const key of [...paneCache.keys()]) if (!live.has(key)) paneCache.delete(key);
    if (state.lastError) say(state.lastError, true);
    else sayWarnings();
    drawDocuments();
    drawOverlay();
  }

  function undo() {
    return queue(async () => {
      say('Working…');
      const reply = await watched(api('POST', '/api/undo'));
      await followBusy();
      await refresh();
      if (reply.status === 200) say('Undone: ' + reply.data.undone);
      else if (reply.status !== 202) say(reply.data.error, true);
    });
  }

  // ---- documents and panes ---------------------------------------------------------

  function drawDocuments() {
    const tabs = $('tabs');
    tabs.replaceChildren();
    layout.documents.forEach((doc, i) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.textContent = doc.name || ('Document ' + (i + 1));
      tab.className = i === shownDocument ? 'active' : '';
      tab.addEventListener('click', () => act(['document', String(i + 1)]));
      tabs.append(tab);
    });
    const main = $('document');
    const doc = layout.documents[shownDocument];
    if (!doc || drawnDocument !== shownDocument) {
      for (const entry of drawn) if (entry.chart) entry.chart.destroy();
      drawn = [];
      main.replaceChildren();
      drawnDocument = doc ? shownDocument : -1;
    }
    if (!doc) {
      const p = document.createElement('p');
      p.className = 'empty';
      p.textContent = 'Open a data file (File ▸ Open…) to start.';
      main.append(p);
      return;
    }
    main.querySelectorAll('.empty').forEach((e) => e.remove());
    // A pane whose key is unchanged keeps its chart; only new keys are drawn.
    const old = drawn;
    const next = doc.panes.map((p, i) => {
      let entry = old.find((e) => e.key === p.key && !e.taken);
      if (entry) entry.taken = true;
      else entry = { key: p.key, pane: paneCache.get(p.key) || { kind: p.kind }, fresh: true };
      entry.index = i + 1;
      entry.asked = doc.activePane === i + 1;
      return entry;
    });
    for (const entry of old) {
      if (entry.taken) continue;
      if (entry.chart) entry.chart.destroy();
      entry.box.remove();
    }
    for (const entry of next) {
      delete entry.taken;
      if (entry.fresh) {
        entry.box = document.createElement('section');
        entry.box.className = 'pane';
      }
      entry.box.dataset.pane = String(entry.index);
      entry.box.classList.toggle('active', doc.activePane === entry.index);
      main.append(entry.box);
      // Drawn in place, so the chart takes the pane's width.
      if (entry.fresh) {
        delete entry.fresh;
        makePane(entry);
      }
    }
    drawn = next;
  }

  function makePane(entry) {
    const pane = entry.pane;
    const box = entry.box;
    // A pane becomes the active one with the first thing done on it: a click on a
    // text pane, a drag on a chart (drawGraph), so no redraw cuts a drag short.
    entry.activate = () => {
      if (entry.asked) return [];
      entry.asked = true;
      return [['pane', String(entry.index)]];
    };
    const head = document.createElement('div');
    head.className = 'pane-head';
    const title = document.createElement('div');
    title.className = 'pane-title';
    const tools = document.createElement('div');
    tools.className = 'pane-tools';
    if (pane.kind === 'graph') {
      for (const format of ['png', 'svg']) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = format.toUpperCase();
        b.title = 'Save this pane as ' + format.toUpperCase() + ', as velmora play draws it';
        b.dataset.export = format;
        b.addEventListener('click', () => exportPane(entry, format));
        tools.append(b);
      }
    }
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'pane-close';
    close.textContent = '×';
    close.title = 'Close this pane';
    close.setAttribute('aria-label', 'Close pane');
    close.addEventListener('click', () => act(['close-pane', String(entry.index)]));
    tools.append(close);
    head.append(title, tools);
    box.append(head);
    if (pane.kind === 'text') {
      title.textContent = 'Text';
      box.addEventListener('click', () => { const w = entry.activate(); if (w.length) actAll(w); });
      drawTextPane(box, pane);
    } else if (pane.kind === 'graph') {
      drawGraph(entry, title);
    }
  }

  function drawTextPane(box, pane) {
    box.classList.add('text-pane');
    const table = document.createElement('table');
    for (const line of String(pane.text).split(/\r\n|\n|\r/)) {
      if (line === '') continue;
      const row = table.insertRow();
      for (const cell of line.split('\t')) row.insertCell().textContent = cell;
    }
    box.append(table);
  }

  // A pane as the server draws it for `velmora play`, saved by the browser.
  async function exportPane(entry, format) {
    const doc = shownDocument + 1;
    const response = await fetch('/api/render?document=' + doc + '&pane=' + entry.index + '&format=' + format, {
      headers: { 'X-Velmora-Token': token },
      cache: 'no-store',
    });
    if (!response.ok) {
      const reply = await response.json().catch(() => ({}));
      say(reply.error || ('Refused (' + response.status + ')'), true);
      return;
    }
    const blob = await response.blob();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'document' + doc + '_pane' + entry.index + '.' + format;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say('Saved ' + link.download);
  }

  // ---- the drawing rules, the pictures' own (GET /api/drawing-rules) ----------------

  // Read once, before anything is drawn; host/render/drawing_rules.h says what each is.
  let rules = null;
  async function loadRules() {
    const reply = await api('GET', '/api/drawing-rules');
    if (reply.status !== 200) throw new Error(reply.data.error || 'The drawing rules could not be read.');
    rules = reply.data;
  }

  // The label boxes as the host's pictures place them (PlaceLabels): lowest first,
  // each label in the way of one placed before moved in the rules' directions in
  // turn (up, else right, else left), each step just clearing the label in the way.
  // A move must end inside `area`. A label reaching past the area's left or right
  // side first steps inside it (unless wider than the area). Where no direction ends
  // clear, the label stays at that start.
  function placeLabels(boxes, area) {
    const { gap, directions } = rules.labels;
    const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const moved = (b, o) => ({ left: b.left + o.right, right: b.right + o.right, top: b.top - o.up, bottom: b.bottom - o.up });
    const inside = (b) => b.left >= area.left && b.right <= area.right && b.top >= area.top;
    const steps = {
      up: (m, other, o) => { o.up += m.bottom - other.top + gap; },
      right: (m, other, o) => { o.right += other.right - m.left + gap; },
      left: (m, other, o) => { o.right -= m.right - other.left + gap; },
    };
    const clear = (box, placed, offset, step) => {
      for (let i = 0; i <= placed.length; i++) {
        const m = moved(box, offset);
        if ((offset.up || offset.right) && !inside(m)) return false;
        const other = placed.find((p) => overlap(m, p));
        if (!other) return true;
        step(m, other, offset);
      }
      return false;
    };
    const order = boxes.map((_, i) => i).sort((a, b) => (boxes[b].bottom - boxes[a].bottom) || (a - b));
    const offsets = boxes.map(() => ({ up: 0, right: 0 }));
    const placed = [];
    for (const i of order) {
      const b = boxes[i];
      let start = 0;
      if (b.right - b.left <= area.right - area.left) {
        if (b.right > area.right) start = area.right - b.right;
        if (b.left < area.left) start = area.left - b.left;
      }
      let o = { up: 0, right: start };
      let ok = false;
      for (const direction of directions) {
        o = { up: 0, right: start };
        ok = clear(b, placed, o, steps[direction]);
        if (ok) break;
      }
      if (!ok) o = { up: 0, right: start };
      offsets[i] = o;
      placed.push(moved(boxes[i], o));
    }
    return offsets;
  }

  // A label's box at its anchor (LabelBoxAt): across, centred on x with its baseline
  // at y; upright (orientation 1), read upwards from y. In device pixels: `ratio`
  // device pixels to a pixel of the rules.
  function labelBox(x, y, width, font, orientation, ratio) {
    const b = rules.labels.box;
    return orientation === 1
      ? { left: x - font + b.uprightLeftLessFont * ratio, top: y - width - b.uprightPad * ratio, right: x + b.uprightRight * ratio, bottom: y + b.uprightPad * ratio }
      : { left: x - width / 2 - b.pad * ratio, top: y - font + b.aboveLessFont * ratio, right: x + width / 2 + b.pad * ratio, bottom: y + b.below * ratio };
  }

  const colourOf = (k) => rules.palette[k % rules.palette.length];
  const drawnAsSticks = (data) => data.centroid === rules.sticks.centroid && rules.sticks.kinds.includes(data.kind);
  // A title's lines as the pictures draw them: line feeds split it, carriage returns
  // are dropped and tabs read as blanks; titleLine is the first that says something.
  const titleLines = (text) => String(text).replace(/\r/g, '').split('\n').map((l) => l.replace(/\t/g, ' '));
  const titleLine = (text) => titleLines(text).find((l) => l !== '') || '';
  const moreTitles = (n) => rules.titles.more.replace('{n}', String(n));
  // A legend line: the trace's first title line, or "Trace k" (k from 1) without one.
  const legendText = (t) => titleLine(t.title) || rules.legend.untitled.replace('{k}', String(t.k + 1));

  // For the browser tests, which run the tables of cases the pictures' tests read
  // (host/render/tests/*_cases.json) through the page's own code, and draw a pane of
  // their own. Nothing of the page calls these.
  Object.defineProperty(window, 'velmoraDrawing', {
    value: Object.freeze({ placeLabels, labelBox, drawPane: (pane, box) => makePane({ pane, box, index: 0 }) }),
  });

  // First index i with xs[i] >= x (xs ascending).
  function lowerBound(xs, x) {
    let lo = 0;
    let hi = xs.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (xs[mid] < x) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  const isChromatogram = (pane) => !!(pane.traces && pane.traces[0] && pane.traces[0].data && pane.traces[0].data.kind === 'chromatogram');

  function viewOf(entry) {
    const key = shownDocument + ':' + entry.index;
    const count = (entry.pane.traces || []).length;
    let view = views.get(key);
    if (!view || view.count !== count) {
      view = { count, hidden: new Set(), y: null };
      views.set(key, view);
    }
    return view;
  }

  function drawGraph(entry, title) {
    const pane = entry.pane;
    const box = entry.box;
    const traces = (pane.traces || []).map((t, k) => {
      const d = t.data || { x: [], y: [] };
      return {
        k,
        title: t.title || '',
        xs: Float64Array.from(d.x || []),
        ys: Float64Array.from(d.y || []),
        sticks: drawnAsSticks(d),
        points: t.displayMode === rules.traces.pointsDisplayMode,
        labels: t.labels || [],
        markers: t.markers || [],
        peaks: t.peaks || [],
      };
    });
    // One trace: its title's lines that say something, as many as the pictures show;
    // several: the first trace's first such line and how many more.
    if (traces.length === 1) {
      title.textContent = titleLines(traces[0].title).filter((l) => l !== '').slice(0, rules.titles.mostLines).join(' · ');
    } else if (traces.length > 1) {
      title.textContent = titleLine(traces[0].title) + rules.titles.moreGap + moreTitles(traces.length - 1);
    }
    title.title = traces.map((t) => titleLine(t.title)).join('\n');

    const body = document.createElement('div');
    body.className = 'pane-body';
    const plot = document.createElement('div');
    plot.className = 'pane-plot';
    body.append(plot);
    box.append(body);
    const readout = document.createElement('div');
    readout.className = 'pane-readout';
    box.append(readout);
    // What the chart draws, for those who cannot see the canvas (and the tests).
    const labelList = document.createElement('ul');
    labelList.className = 'sr-only pane-labels';
    labelList.setAttribute('aria-label', 'Labels');
    for (const t of traces) {
      for (const l of t.labels) {
        const li = document.createElement('li');
        li.textContent = l.text;
        li.dataset.x = l.x;
        li.dataset.y = l.y;
        labelList.append(li);
      }
    }
    box.append(labelList);
    if (!traces.length) return;

    // The legend: a line per trace in its colour; a click hides or shows the trace.
    let legend = null;
    if (traces.length > 1) {
      legend = document.createElement('ul');
      legend.className = 'legend';
      legend.setAttribute('aria-label', 'Traces');
      for (const t of traces) {
        const li = document.createElement('li');
        const b = document.createElement('button');
        b.type = 'button';
        b.dataset.trace = String(t.k + 1);
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.style.background = colourOf(t.k);
        const text = document.createElement('span');
        text.textContent = legendText(t);
        b.append(swatch, text);
        b.title = t.title;
        b.addEventListener('click', () => {
          const view = viewOf(entry);
          if (view.hidden.has(t.k)) view.hidden.delete(t.k); else view.hidden.add(t.k);
          li.classList.toggle('hidden', view.hidden.has(t.k));
          if (entry.chart) fitY(entry.chart);
        });
        li.append(b);
        legend.append(li);
      }
      body.append(legend);
    }

    let lo = Infinity;
    let hi = -Infinity;
    for (const t of traces) {
      if (t.xs.length) { lo = Math.min(lo, t.xs[0]); hi = Math.max(hi, t.xs[t.xs.length - 1]); }
    }
    if (!(hi > lo)) { lo = (isFinite(lo) ? lo : 0) - 0.5; hi = lo + 1; }
    const whole = [lo, hi];
    const axis = pane.xAxis || {};
    const start = axis.end > axis.start ? [axis.start, axis.end] : whole;
    const shown = () => { const v = viewOf(entry); return traces.filter((t) => !v.hidden.has(t.k)); };

    // The y range covers every shown trace over the x range shown (as the host's
    // pictures do), unless the user zoomed it. uPlot asks for it whenever the x
    // range changes; fitY asks again.
    function yRange(u) {
      const view = viewOf(entry);
      let range;
      if (view.y) {
        range = view.y;
      } else if (pane.yAxis && pane.yAxis.fixed && pane.yAxis.end > pane.yAxis.start) {
        range = [pane.yAxis.start, pane.yAxis.end];
      } else {
        const a = u.scales.x.min == null ? start[0] : u.scales.x.min;
        const b = u.scales.x.max == null ? start[1] : u.scales.x.max;
        let top = -Infinity;
        let bottom = 0;
        for (const t of shown()) {
          for (let i = lowerBound(t.xs, a); i < t.xs.length && t.xs[i] <= b; i++) {
            if (t.ys[i] > top) top = t.ys[i];
            if (t.ys[i] < bottom) bottom = t.ys[i];
          }
        }
        if (!(top > bottom)) top = bottom + 1;
        range = [bottom, bottom + (top - bottom) * (1 + rules.yHeadroom)];
      }
      return range;
    }
    const fitY = (u) => u.setScale('x', { min: u.scales.x.min, max: u.scales.x.max });

    let dragZoom = false;
    const width = Math.max(320, box.clientWidth - 14 - (legend ? 230 : 0));
    const options = {
      width,
      height: 240,
      legend: { show: false },
      cursor: { drag: { x: true, y: false, setScale: false }, points: { show: false } },
      // uPlot passes every x range through this, also the ones set by a zoom.
      scales: { x: { time: false, range: (u, min, max) => [min, max] }, y: { range: (u) => yRange(u) } },
      axes: [{ label: axis.title },
        { label: (pane.yAxis || {}).title, size: 76, values: (u, ticks) => ticks.map((t) => (t === 0 ? '0' : Math.abs(t) >= 1e4 || Math.abs(t) < 1e-2 ? t.toExponential(1) : String(+t.toPrecision(4)))) }],
      // The traces are drawn by the draw hook (each on its own x values); this series
      // only carries the scales.
      series: [{ label: axis.title || 'x' }, { label: 'y', stroke: 'rgba(0,0,0,0)', points: { show: false } }],
      hooks: {
        draw: [(u) => drawTraces(u, pane, traces, shown())],
        setCursor: [(u) => hover(u)],
        setSelect: [(u) => {
          const s = u.select;
          if (s.width < 3) return;
          const a = u.posToVal(s.left, 'x');
          const b = u.posToVal(s.left + s.width, 'x');
          u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
          if (dragZoom) zoomTo(a, b);
          else actAll([...entry.activate(), ['select', a.toFixed(4), b.toFixed(4)]]);
        }],
      },
    };
    const chart = new uPlot(options, [Float64Array.from(start), Float64Array.from([0, 0])], plot);
    entry.chart = chart;

    // Values under the pointer: the shown point nearest to it, of any trace.
    let nearest = null;
    function hover(u) {
      const left = u.cursor.left;
      const top = u.cursor.top;
      if (left == null || left < 0) { nearest = null; readout.textContent = ''; return; }
      const x = u.posToVal(left, 'x');
      let best = null;
      for (const t of shown()) {
        const i = lowerBound(t.xs, x);
        for (const j of [i - 1, i]) {
          if (j < 0 || j >= t.xs.length) continue;
          const dx = u.valToPos(t.xs[j], 'x') - left;
          const dy = u.valToPos(t.ys[j], 'y') - top;
          const d = dx * dx + dy * dy * 0.25;
          if (!best || d < best.d) best = { d, t, j };
        }
      }
      if (!best) { nearest = null; readout.textContent = ''; return; }
      nearest = best;
      readout.textContent = (axis.title || 'x') + ' ' + best.t.xs[best.j].toFixed(4) + ' · ' +
        ((pane.yAxis || {}).title || 'y') + ' ' + best.t.ys[best.j].toPrecision(5) + ' · ' + titleLine(best.t.title);
      readout.style.color = colourOf(best.t.k);
    }

    // A zoom of a chromatogram goes to every chromatogram pane of the document while
    // their time axes are linked; it is recorded, so a replay shows the same.
    function zoomTo(a, b) {
      const [x1, x2] = [Math.min(a, b), Math.max(a, b)];
      const words = [['pane', String(entry.index)], ['zoom', x1.toFixed(4), x2.toFixed(4)]];
      if (linkTimes && isChromatogram(pane)) {
        for (const other of drawn) {
          if (other === entry || !other.chart || !isChromatogram(other.pane)) continue;
          other.chart.setScale('x', { min: x1, max: x2 });
          words.push(['pane', String(other.index)], ['zoom', x1.toFixed(4), x2.toFixed(4)]);
        }
        if (words.length > 2) words.push(['pane', String(entry.index)]);
      }
      chart.setScale('x', { min: x1, max: x2 });
      entry.asked = true;
      actAll(words);
    }

    const over = chart.over;
    let downAt = null;
    over.addEventListener('mousedown', (e) => { dragZoom = e.ctrlKey || e.metaKey; downAt = [e.clientX, e.clientY]; });
    // A click opens the spectrum at that time under the pane (a chromatogram's
    // point is a scan); a double-click shows the whole range.
    let clickTimer = null;
    over.addEventListener('click', (e) => {
      const moved = downAt && Math.hypot(e.clientX - downAt[0], e.clientY - downAt[1]) > 3;
      if (moved || !nearest) { const w = entry.activate(); if (w.length && !moved) actAll(w); return; }
      const hit = nearest;
      clearTimeout(clickTimer);
      clickTimer = setTimeout(() => {
        const words = entry.activate();
        if (!isChromatogram(pane)) { if (words.length) actAll(words); return; }
        if ((pane.activeTrace || 1) !== hit.t.k + 1) words.push(['trace', String(hit.t.k + 1)]);
        words.push(['spectrum', String(hit.t.xs[hit.j])]);
        actAll(words);
      }, 250);
    });
    over.addEventListener('dblclick', () => {
      clearTimeout(clickTimer);
      viewOf(entry).y = null;
      zoomTo(whole[0], whole[1]);
    });
    // The wheel zooms the time or m/z axis about the pointer (recorded once it comes
    // to rest); with Shift it zooms the intensity axis, for this view only.
    let wheelTimer = null;
    over.addEventListener('wheel', (e) => {
      e.preventDefault();
      const factor = e.deltaY > 0 ? 1.25 : 0.8;
      if (e.shiftKey) {
        const y = chart.scales.y;
        viewOf(entry).y = [y.min, y.min + (y.max - y.min) * factor];
        fitY(chart);
        clearTimeout(wheelTimer);
        return;
      }
      const x = chart.scales.x;
      const at = chart.posToVal(chart.cursor.left >= 0 ? chart.cursor.left : chart.over.clientWidth / 2, 'x');
      const a = Math.max(whole[0], at - (at - x.min) * factor);
      const b = Math.min(whole[1], at + (x.max - at) * factor);
      if (!(b > a)) return;
      chart.setScale('x', { min: a, max: b });
      if (linkTimes && isChromatogram(pane)) {
        for (const other of drawn) if (other !== entry && other.chart && isChromatogram(other.pane)) other.chart.setScale('x', { min: a, max: b });
      }
      clearTimeout(wheelTimer);
      wheelTimer = setTimeout(() => zoomTo(chart.scales.x.min, chart.scales.x.max), 400);
    }, { passive: false });
  }

  // A trace of many points is drawn a pixel column at a time: the first, lowest,
  // highest and last value of the points in each column, so every maximum shows and
  // the work follows the pixels, not the points.
  function drawLine(ctx, t, u, a, b) {
    const from = Math.max(0, lowerBound(t.xs, a) - 1);
    const to = Math.min(t.xs.length, lowerBound(t.xs, b) + 1);
    let column = null;
    let firstY = 0;
    let low = 0;
    let high = 0;
    let lastY = 0;
    let started = false;
    // On the pixel's middle, so a column's stroke is one crisp pixel wide.
    const flush = () => {
      if (column === null) return;
      const x = column + 0.5;
      const f = u.valToPos(firstY, 'y', true);
      if (started) ctx.lineTo(x, f); else { ctx.moveTo(x, f); started = true; }
      if (low !== high) {
        ctx.lineTo(x, u.valToPos(low, 'y', true));
        ctx.lineTo(x, u.valToPos(high, 'y', true));
      }
      ctx.lineTo(x, u.valToPos(lastY, 'y', true));
    };
    ctx.beginPath();
    for (let i = from; i < to; i++) {
      const c = Math.round(u.valToPos(t.xs[i], 'x', true));
      const y = t.ys[i];
      if (c !== column) {
        flush();
        column = c;
        firstY = low = high = lastY = y;
      } else {
        if (y < low) low = y;
        if (y > high) high = y;
        lastY = y;
      }
    }
    flush();
    ctx.stroke();
    // A trace of one point (the TIC of a run of one scan) is a dot.
    if (to - from === 1) {
      ctx.beginPath();
      ctx.arc(u.valToPos(t.xs[from], 'x', true), u.valToPos(t.ys[from], 'y', true), 2.5 * (devicePixelRatio || 1), 0, 2 * Math.PI);
      ctx.fill();
    }
  }

  // Sticks of a centroided spectrum: the highest in each pixel column. Returns the
  // sticks drawn, for their m/z labels.
  function drawSticks(ctx, t, u, a, b) {
    const sticks = [];
    const base = u.valToPos(Math.max(0, u.scales.y.min), 'y', true);
    let column = null;
    let best = -1;
    const flush = () => { if (best >= 0) sticks.push({ t, i: best, c: column }); };
    for (let i = lowerBound(t.xs, a); i < t.xs.length && t.xs[i] <= b; i++) {
      const c = Math.round(u.valToPos(t.xs[i], 'x', true));
      if (c !== column) { flush(); column = c; best = i; } else if (t.ys[i] > t.ys[best]) best = i;
    }
    flush();
    ctx.beginPath();
    // On the pixel's middle, so a stick is one crisp column.
    for (const s of sticks) {
      ctx.moveTo(s.c + 0.5, base);
      ctx.lineTo(s.c + 0.5, u.valToPos(t.ys[s.i], 'y', true));
    }
    ctx.stroke();
    return sticks;
  }

  function drawTraces(u, pane, traces, shown) {
    const ctx = u.ctx;
    const ratio = devicePixelRatio || 1;
    const { left, top, width, height } = u.bbox;
    const a = u.scales.x.min;
    const b = u.scales.x.max;
    ctx.save();
    drawSelections(u, pane);
    ctx.beginPath();
    ctx.rect(left, top, width, height);
    ctx.clip();
    ctx.lineWidth = rules.traces.lineWidth * ratio;
    ctx.lineJoin = 'round';
    let sticks = [];
    for (const t of shown) {
      ctx.strokeStyle = colourOf(t.k);
      ctx.fillStyle = colourOf(t.k);
      if (t.sticks) sticks = sticks.concat(drawSticks(ctx, t, u, a, b));
      else drawLine(ctx, t, u, a, b);
      if (t.peaks.length) drawPeaks(ctx, t, u);
      if (t.points) {
        for (let i = lowerBound(t.xs, a); i < t.xs.length && t.xs[i] <= b; i++) {
          ctx.beginPath();
          ctx.arc(u.valToPos(t.xs[i], 'x', true), u.valToPos(t.ys[i], 'y', true), rules.traces.pointRadius * ratio, 0, 2 * Math.PI);
          ctx.fill();
        }
      }
    }
    // The m/z of the most intense sticks, highest first, each where it covers no other.
    // (uPlot leaves the context centring text for its axes.)
    ctx.font = (10 * ratio) + 'px sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    const placed = [];
    const { most, candidates, decimals } = rules.stickLabels;
    const marks = sticks.slice().sort((p, q) => q.t.ys[q.i] - p.t.ys[p.i]).slice(0, candidates);
    let written = 0;
    for (const s of marks) {
      if (written >= most) break;
      const text = s.t.xs[s.i].toFixed(decimals);
      const w = ctx.measureText(text).width;
      // Above the stick, or beside its top where the plot's top is too near.
      let y = u.valToPos(s.t.ys[s.i], 'y', true) - 3 * ratio;
      let x = s.c - w / 2;
      if (y - 10 * ratio < top) { y += 12 * ratio; x = s.c + 4 * ratio; }
      x = Math.min(Math.max(x, left + 2), left + width - w - 2);
      const box = { left: x - 2, right: x + w + 2, top: y - 10 * ratio, bottom: y + 2 };
      if (placed.some((p) => p.left < box.right && box.left < p.right && p.top < box.bottom && box.top < p.bottom)) continue;
      placed.push(box);
      written++;
      ctx.fillStyle = colourOf(s.t.k);
      ctx.fillText(text, x, y);
    }
    ctx.restore();
    drawMarkersAndLabels(u, traces.filter((t) => shown.includes(t)));
  }

  // The peaks a trace with its peak display on shows, as the host found them (the
  // trace's "peaks"): each one's area above its baseline shaded in the trace's
  // colour, the baseline, and a small triangle pointing down at the apex.
  function drawPeaks(ctx, t, u) {
    const ratio = devicePixelRatio || 1;
    const r = rules.peaks;
    const px = (x) => u.valToPos(x, 'x', true);
    const py = (y) => u.valToPos(y, 'y', true);
    ctx.save();
    for (const p of t.peaks) {
      ctx.beginPath();
      ctx.moveTo(px(p.startX), py(p.baselineStart));
      for (let i = p.start; i <= p.end && i < t.xs.length; i++) ctx.lineTo(px(t.xs[i]), py(t.ys[i]));
      ctx.lineTo(px(p.endX), py(p.baselineEnd));
      ctx.closePath();
      ctx.globalAlpha = r.areaAlpha;
      ctx.fillStyle = colourOf(t.k);
      ctx.fill();
      ctx.globalAlpha = 1;
      ctx.strokeStyle = r.colour;
      ctx.fillStyle = r.colour;
      ctx.lineWidth = r.baselineWidth * ratio;
      ctx.beginPath();
      ctx.moveTo(px(p.startX), py(p.baselineStart));
      ctx.lineTo(px(p.endX), py(p.baselineEnd));
      ctx.stroke();
      const x = px(p.apexX);
      const tip = py(p.apexY) - r.apex.gap * ratio;
      ctx.beginPath();
      ctx.moveTo(x, tip);
      ctx.lineTo(x - r.apex.halfWidth * ratio, tip - r.apex.height * ratio);
      ctx.lineTo(x + r.apex.halfWidth * ratio, tip - r.apex.height * ratio);
      ctx.closePath();
      ctx.fill();
    }
    ctx.restore();
  }

  function drawSelections(u, pane) {
    const ctx = u.ctx;
    const top = u.bbox.top;
    const bottom = u.bbox.top + u.bbox.height;
    const left = u.bbox.left;
    const right = u.bbox.left + u.bbox.width;
    for (const s of pane.selections || []) {
      const a = Math.min(Math.max(u.valToPos(s.startX, 'x', true), left), right);
      const b = Math.min(Math.max(u.valToPos(s.endX, 'x', true), left), right);
      ctx.fillStyle = 'rgba(64,140,242,0.18)';
      ctx.fillRect(a, top, Math.max(b - a, 1), bottom - top);
      ctx.strokeStyle = 'rgba(64,140,242,0.7)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(a, top); ctx.lineTo(a, bottom); ctx.moveTo(b, top); ctx.lineTo(b, bottom);
      ctx.stroke();
    }
  }

  // Markers and labels, drawn on the chart as the host's pictures do.
  function drawMarkersAndLabels(u, traces) {
    const ctx = u.ctx;
    const top = u.bbox.top;
    const bottom = u.bbox.top + u.bbox.height;
    const left = u.bbox.left;
    const right = u.bbox.left + u.bbox.width;
    const px = (x) => u.valToPos(x, 'x', true);
    const py = (y) => u.valToPos(y, 'y', true);
    const ratio = devicePixelRatio || 1;
    ctx.save();
    const markers = rules.markers;
    for (const t of traces) {
      ctx.setLineDash(markers.dash.map((d) => d * ratio));
      ctx.lineWidth = markers.width * ratio;
      ctx.globalAlpha = markers.alpha;
      ctx.strokeStyle = colourOf(t.k);
      for (const m of t.markers) {
        ctx.beginPath(); ctx.moveTo(px(m), top); ctx.lineTo(px(m), bottom); ctx.stroke();
      }
      ctx.setLineDash([]);
      ctx.globalAlpha = 1;
    }
    const font = 11 * ratio;
    ctx.font = font + 'px sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    const labels = [];
    const boxes = [];
    for (const t of traces) {
      for (const l of t.labels) {
        const x = px(l.x);
        const y = Math.max(py(l.y), rules.labels.anchorTop * ratio);
        if (x < left - 1 || x > right + 1) continue;
        const w = ctx.measureText(l.text).width;
        labels.push({ l, x, y, w });
        boxes.push(labelBox(x, y, w, font, l.orientation, ratio));
      }
    }
    // Placed in device pixels, as they were put.
    const margin = rules.labels.areaMargin;
    const offsets = placeLabels(boxes, { left: margin, top: margin, right: u.ctx.canvas.width - margin });
    const leader = rules.labels.leader;
    labels.forEach(({ l, x, y, w }, i) => {
      const o = offsets[i];
      if (o.up || o.right) {
        // From the anchor, marked by a dot, to the nearest point of the moved label.
        const b = boxes[i];
        const mb = { left: b.left + o.right, right: b.right + o.right, top: b.top - o.up, bottom: b.bottom - o.up };
        ctx.strokeStyle = leader.colour;
        ctx.fillStyle = leader.colour;
        ctx.lineWidth = leader.width * ratio;
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(Math.min(Math.max(x, mb.left), mb.right), Math.min(Math.max(y, mb.top), mb.bottom));
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(x, y, leader.dot * ratio, 0, 2 * Math.PI);
        ctx.fill();
      }
      ctx.save();
      ctx.translate(x + o.right, y - o.up);
      let start = -w / 2;
      if (l.orientation === 1) { ctx.rotate(-Math.PI / 2); start = 0; }
      const base = l.orientation === 1 ? 3.5 * ratio : 0;
      ctx.fillStyle = 'rgba(255,255,255,0.75)';
      ctx.fillRect(start - 1.5 * ratio, base - font + ratio, w + 3 * ratio, font + 2 * ratio);
      ctx.fillStyle = '#111';
      ctx.fillText(l.text, start, base);
      ctx.restore();
    });
    ctx.restore();
  }
  // ---- windows: forms, boxes, file dialogs, progress -------------------------------

  function windowFrame(title, onClose) {
    const win = document.createElement('div');
    win.className = 'window';
    win.setAttribute('role', 'dialog');
    win.setAttribute('aria-modal', 'true');
    win.setAttribute('aria-label', title);
    const bar = document.createElement('div');
    bar.className = 'window-title';
    const caption = document.createElement('span');
    caption.textContent = title;
    bar.append(caption);
    if (onClose) {
      const close = document.createElement('button');
      close.type = 'button';
      close.className = 'close-box';
      close.setAttribute('aria-label', 'Close');
      close.textContent = '×';
      close.addEventListener('click', onClose);
      bar.append(close);
    }
    const body = document.createElement('div');
    body.className = 'window-body';
    win.append(bar, body);
    return { win, body };
  }

  // Enter presses the first button, Escape the Cancel button (or the only one).
  function buttonRow(names, onPress) {
    const row = document.createElement('div');
    row.className = 'buttons';
    for (const name of names) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = name;
      if (name === names[0]) b.dataset.default = '';
      if (name === 'Cancel' || names.length === 1) b.dataset.cancel = '';
      b.addEventListener('click', () => onPress(name));
      row.append(b);
    }
    return row;
  }

  const firstLine = (text) => String(text).split(/\r\n|\n|\r/)[0];
  const plain = (caption) => String(caption || '').replace(/&(.)/g, '$1');

  function drawOverlay() {
    const dialog = state.dialog;
    if (state.busy && state.progress) {
      // Updated in place, so a press on Cancel is never lost to a redraw.
      const open = overlay.querySelector('.progress-window');
      if (open) updateProgress(open, state.progress);
      else show(progressWindow(state.progress));
    } else if (state.busy) {
      // Work without a progress window: nothing to press until it is done.
      if (!overlay.querySelector('.working')) {
        const { win, body } = windowFrame('Velmora');
        win.classList.add('working');
        body.textContent = (state.running ? state.running + ' is working…' : 'Working…');
        show(win);
      }
    } else if (!dialog) {
      hide();
    } else if (dialog.kind === 'form') {
      show(formWindow(dialog.form));
    } else if (dialog.kind === 'msgbox') {
      show(messageBox(dialog));
    } else if (dialog.kind === 'inputbox') {
      show(inputBox(dialog));
    } else if (dialog.kind === 'file') {
      show(fileDialog(dialog.title || (dialog.save ? 'Save As' : 'Open'), dialog.folder, dialog.name,
        (path) => act(['file', dialog.title, path]), () => act(['file', dialog.title, 'cancel'])));
    }
  }

  function show(win) {
    overlay.replaceChildren(win);
    overlay.hidden = false;
  }
  function hide() {
    overlay.replaceChildren();
    overlay.hidden = true;
  }

  function progressWindow(progress) {
    const { win, body } = windowFrame(progress.title || 'Progress');
    win.classList.add('progress-window');
    const text = document.createElement('div');
    text.className = 'progress-message';
    const bar = document.createElement('progress');
    bar.max = 100;
    body.append(text, bar, buttonRow(['Cancel'], () => api('POST', '/api/cancel')));
    updateProgress(win, progress);
    return win;
  }

  function updateProgress(win, progress) {
    win.querySelector('.window-title span').textContent = progress.title || 'Progress';
    win.querySelector('.progress-message').textContent = progress.message || '';
    win.querySelector('progress').value = progress.percent || 0;
  }

  function messageBox(box) {
    const { win, body } = windowFrame(box.title || 'Velmora');
    win.classList.add('message-box');
    const text = document.createElement('p');
    text.className = 'message ' + (box.icon || '');
    text.textContent = box.text;
    body.append(text, buttonRow(box.buttons, (name) => act(['answer', firstLine(box.text), name])));
    return win;
  }

  function inputBox(box) {
    const { win, body } = windowFrame(box.title || 'Velmora');
    const text = document.createElement('p');
    text.className = 'message';
    text.textContent = box.text;
    const input = document.createElement('input');
    input.value = box.default || '';
    input.style.width = '100%';
    body.append(text, input, buttonRow(['OK', 'Cancel'], (name) =>
      act(['input', firstLine(box.text), name === 'OK' ? input.value : 'cancel'])));
    return win;
  }

  // A file dialog over the user's folders (the server refuses anything else).
  function fileDialog(title, folder, name, onChoose, onCancel) {
    const { win, body } = windowFrame(title, onCancel);
    win.classList.add('file-dialog');
    const where = document.createElement('div');
    where.className = 'file-folder';
    const list = document.createElement('div');
    list.className = 'file-list';
    const field = document.createElement('div');
    field.className = 'field';
    const label = document.createElement('label');
    label.textContent = 'File name:';
    const input = document.createElement('input');
    input.name = 'file-name';
    input.value = name || '';
    field.append(label, input);
    let current = '';
    const join = (dir, entry) => (dir ? dir.replace(/\/$/, '') + '/' + entry : entry);
    async function open(dir) {
      const reply = await api('GET', '/api/files?folder=' + encodeURIComponent(dir));
      if (reply.status !== 200) {
        say(reply.data.error, true);
        if (dir) return open('');
        return;
      }
      current = reply.data.folder;
      where.textContent = current || 'Your folders';
      list.replaceChildren();
      if (current) {
        const up = document.createElement('button');
        up.type = 'button';
        up.textContent = '⬑ ..';
        const parent = current.replace(/\/[^/]*$/, '') || '/';
        up.addEventListener('click', () => open(parent).catch(() => open('')));
        list.append(up);
      }
      for (const entry of reply.data.entries) {
        const item = document.createElement('button');
        item.type = 'button';
        item.textContent = (entry.folder ? '📁 ' : '') + entry.name;
        item.dataset.name = entry.name;
        item.addEventListener('click', () => {
          if (entry.folder) { open(current ? join(current, entry.name) : entry.name); return; }
          input.value = entry.name;
          list.querySelectorAll('.picked').forEach((b) => b.classList.remove('picked'));
          item.classList.add('picked');
        });
        item.addEventListener('dblclick', () => { if (!entry.folder) onChoose(join(current, entry.name)); });
        list.append(item);
      }
    }
    body.append(where, list, field, buttonRow(['OK', 'Cancel'], (b) => {
      if (b === 'Cancel') { onCancel(); return; }
      if (!input.value) return;
      onChoose(input.value.startsWith('/') || !current ? input.value : join(current, input.value));
    }));
    open(folder || '').catch(() => open(''));
    return win;
  }

  // ---- forms, drawn from the UI model ------------------------------------------

  const TWIPS_PER_PIXEL = 15;

  function formWindow(form) {
    const { win, body } = windowFrame(form.caption || form.name, () => act(['close']));
    win.classList.add('form-window');
    win.dataset.form = form.name;
    body.style.padding = '0';
    const byName = new Map(form.controls.map((c) => [c.name, c]));
    const menus = form.controls.filter((c) => c.kind === 'Menu');
    if (menus.some((m) => m.visible)) body.append(formMenuBar(menus));
    const surface = document.createElement('div');
    surface.className = 'form';
    surface.style.width = Math.round(form.width / TWIPS_PER_PIXEL) + 'px';
    surface.style.height = Math.round(form.height / TWIPS_PER_PIXEL) + 'px';
    body.append(surface);

    // Shown when it and every container are visible and, on a tab control, its page
    // is the one shown; usable when it and every container are enabled.
    const shown = (c) => {
      for (let x = c; x; x = x.container ? byName.get(x.container) : null) {
        if (!x.visible) return false;
        if (x.container) {
          const parent = byName.get(x.container);
          if (parent && parent.kind === 'TabControl' && x.containerTab >= 0 && x.containerTab !== parent.tab) return false;
        }
      }
      return true;
    };
    const usable = (c) => {
      for (let x = c; x; x = x.container ? byName.get(x.container) : null) if (!x.enabled) return false;
      return true;
    };
    const origin = (c) => {
      let left = 0;
      let top = 0;
      for (let x = c.container ? byName.get(c.container) : null; x; x = x.container ? byName.get(x.container) : null) {
        left += x.left;
        top += x.top;
      }
      return { left: left + c.left, top: top + c.top };
    };
    for (const c of form.controls) {
      if (c.kind === 'Menu' || !shown(c)) continue;
      const element = drawControl(c, usable(c));
      if (!element) continue;
      const at = origin(c);
      element.classList.add('control', c.kind);
      element.dataset.control = c.name;
      element.style.left = Math.round(at.left / TWIPS_PER_PIXEL) + 'px';
      element.style.top = Math.round(at.top / TWIPS_PER_PIXEL) + 'px';
      element.style.width = Math.max(1, Math.round(c.width / TWIPS_PER_PIXEL)) + 'px';
      element.style.height = Math.max(1, Math.round(c.height / TWIPS_PER_PIXEL)) + 'px';
      if (c.toolTip) element.title = c.toolTip;
      surface.append(element);
    }
    return win;
  }

  function formMenuBar(menus) {
    const bar = document.createElement('div');
    bar.className = 'form-menubar';
    for (const top of menus.filter((m) => !m.parentMenu && m.visible)) {
      const items = menus.filter((m) => m.parentMenu && m.parentMenu.toLowerCase() === top.name.toLowerCase().replace(/\(\d+\)$/, '') && m.visible);
      const menu = document.createElement('div');
      menu.className = 'menu';
      const title = document.createElement('button');
      title.type = 'button';
      title.className = 'menu-title';
      title.textContent = plain(top.caption);
      title.disabled = !top.enabled;
      menu.append(title);
      if (!items.length) {
        title.addEventListener('click', () => act(['menu', top.name]));
      } else {
        const list = document.createElement('div');
        list.className = 'menu-items';
        for (const item of items) {
          if (item.caption === '-') { list.append(document.createElement('hr')); continue; }
          const b = document.createElement('button');
          b.type = 'button';
          b.dataset.control = item.name;
          b.textContent = (item.checked ? '✓ ' : '') + plain(item.caption);
          b.disabled = !item.enabled;
          b.addEventListener('click', () => act(['menu', item.name]));
          list.append(b);
        }
        menu.append(list);
        title.addEventListener('click', () => menu.classList.toggle('open'));
      }
      bar.append(menu);
    }
    return bar;
  }

  function drawControl(c, enabled) {
    const div = document.createElement('div');
    const disable = (el) => { el.disabled = !enabled; return el; };
    switch (c.kind) {
      case 'Label':
        div.textContent = plain(c.caption);
        // A label a line high keeps its caption on that line, also where the page's
        // font runs wider than the form was laid out for.
        if (c.height / TWIPS_PER_PIXEL < 26) div.classList.add('one-line');
        return div;
      case 'Frame': {
        const cap = document.createElement('span');
        cap.className = 'frame-caption';
        cap.textContent = plain(c.caption);
        div.append(cap);
        return div;
      }
      case 'Line':
        return div;
      case 'CommandButton': {
        const b = disable(document.createElement('button'));
        b.type = 'button';
        b.textContent = plain(c.caption);
        b.name = c.name;
        b.addEventListener('click', () => act(['click', c.name]));
        // The form's Default and Cancel buttons answer Enter and Escape.
        if (c.default) b.dataset.default = '';
        if (c.cancel) b.dataset.cancel = '';
        b.style.width = '100%';
        b.style.height = '100%';
        div.append(b);
        return div;
      }
      case 'TextBox':
      case 'FolderTree': {
        const value = c.kind === 'TextBox' ? c.text : c.path;
        const input = disable(document.createElement(c.multiLine ? 'textarea' : 'input'));
        input.name = c.name;
        input.value = value;
        input.readOnly = !!c.locked;
        input.addEventListener('change', () => act(['set', c.name, input.value]));
        input.addEventListener('keydown', async (e) => {
          if (e.key !== 'Enter' || c.multiLine) return;
          e.preventDefault();
          if (input.value !== value) await act(['set', c.name, input.value]);
          act(['key', c.name, 'Enter']);
        });
        div.append(input);
        return div;
      }
      case 'CheckBox':
      case 'OptionButton': {
        const label = document.createElement('label');
        const box = disable(document.createElement('input'));
        box.type = c.kind === 'CheckBox' ? 'checkbox' : 'radio';
        box.name = c.name;
        box.checked = c.value === 1;
        box.addEventListener('click', (e) => {
          e.preventDefault();
          act(c.kind === 'CheckBox' ? ['check', c.name, c.value === 1 ? '0' : '1'] : ['check', c.name]);
        });
        label.append(box, document.createTextNode(plain(c.caption)));
        div.append(label);
        return div;
      }
      case 'ComboBox':
      case 'ListBox': {
        const select = disable(document.createElement('select'));
        select.name = c.name;
        if (c.kind === 'ListBox') select.size = Math.max(2, Math.floor(c.height / 195));
        if (c.kind === 'ComboBox' && c.listIndex < 0) {
          const none = document.createElement('option');
          none.textContent = c.text || '';
          none.value = '-1';
          select.append(none);
        }
        c.items.forEach((item, i) => {
          const o = document.createElement('option');
          o.textContent = item;
          o.value = String(i);
          o.selected = i === c.listIndex || (c.selected && c.selected[i]);
          select.append(o);
        });
        select.addEventListener('change', () => {
          const i = Number(select.value);
          if (i < 0) return;
          const text = c.items[i];
          // By its text, as a user reads it; by position where two items read alike.
          act(['choose', c.name, c.items.indexOf(text) === i ? text : '#' + i]);
        });
        div.append(select);
        return div;
      }
      case 'TabControl': {
        const heads = document.createElement('div');
        heads.className = 'tab-heads';
        c.tabs.forEach((tab, i) => {
          if (!tab.visible) return;
          const b = document.createElement('button');
          b.type = 'button';
          b.textContent = plain(tab.caption);
          b.className = i === c.tab ? 'shown' : '';
          b.disabled = !enabled || !tab.enabled;
          b.addEventListener('click', () => act(['choose', c.name, plain(tab.caption)]));
          heads.append(b);
        });
        div.append(heads);
        return div;
      }
      case 'ProgressBar': {
        const bar = document.createElement('progress');
        bar.max = c.max - c.min || 1;
        bar.value = c.value - c.min;
        div.append(bar);
        return div;
      }
      case 'Grid':
        div.append(gridTable(c, enabled));
        return div;
      default:
        return null;
    }
  }

  // A grid with in-place editing: click a cell to type into it, Enter to enter it,
  // Escape to leave it as it was.
  function gridTable(c, enabled) {
    const table = document.createElement('table');
    for (let r = 0; r < c.rows; r++) {
      const row = table.insertRow();
      for (let k = 0; k < c.cols; k++) {
        const fixed = r < c.fixedRows || k < c.fixedCols;
        const cell = document.createElement(fixed ? 'th' : 'td');
        cell.textContent = c.cells[r][k];
        cell.dataset.row = String(r);
        cell.dataset.col = String(k);
        if (!fixed && r === c.row && k === c.col) cell.className = 'current';
        if (!fixed && enabled) cell.addEventListener('click', () => editCell(c, cell, r, k));
        row.append(cell);
      }
    }
    return table;
  }

  function editCell(c, cell, r, k) {
    if (cell.querySelector('input')) return;
    const input = document.createElement('input');
    input.value = c.cells[r][k];
    cell.replaceChildren(input);
    input.focus();
    input.select();
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); act(['grid', c.name, String(r), String(k), input.value]); }
      if (e.key === 'Escape') { e.preventDefault(); cell.textContent = c.cells[r][k]; }
    });
  }

  // ---- the page's own menus ------------------------------------------------------

  // A question of the page's own: resolves true for Yes.
  function ask(title, text) {
    return new Promise((resolve) => {
      const answer = (yes) => { hide(); resolve(yes); };
      const { win, body } = windowFrame(title, () => answer(false));
      win.classList.add('message-box');
      const message = document.createElement('p');
      message.className = 'message';
      message.textContent = text;
      body.append(message, buttonRow(['Yes', 'No'], (b) => answer(b === 'Yes')));
      show(win);
    });
  }

  function pageDialog(title, fields, onOk) {
    const { win, body } = windowFrame(title, hide);
    const inputs = fields.map(([name, value]) => {
      const field = document.createElement('div');
      field.className = 'field';
      const label = document.createElement('label');
      label.textContent = name;
      const input = document.createElement('input');
      input.name = name;
      input.value = value;
      field.append(label, input);
      body.append(field);
      return input;
    });
    body.append(buttonRow(['OK', 'Cancel'], (b) => {
      hide();
      if (b === 'OK') onOk(inputs.map((i) => i.value.trim()));
    }));
    show(win);
    if (inputs[0]) inputs[0].focus();
  }

  // Enter and Escape in a window: its default and Cancel buttons. A form's text box
  // hands Enter to the form itself, a grid cell being edited keeps both keys.
  document.addEventListener('keydown', (e) => {
    if (overlay.hidden || e.defaultPrevented || (e.key !== 'Enter' && e.key !== 'Escape')) return;
    const win = overlay.querySelector('.window');
    if (!win) return;
    const target = e.target;
    if (e.key === 'Enter') {
      if (target.closest && (target.closest('.form') || /^(BUTTON|TEXTAREA|SELECT)$/.test(target.tagName))) {
        if (!(target.tagName === 'SELECT' || (target.type === 'checkbox' || target.type === 'radio'))) return;
      }
    }
    // A window without a Cancel button closes by its close box, where it has one.
    const button = e.key === 'Enter' ? win.querySelector('button[data-default]')
      : win.querySelector('button[data-cancel]') || win.querySelector('.window-title .close-box');
    if (!button || button.disabled) return;
    e.preventDefault();
    button.click();
  });

  function closeMenus() { document.querySelectorAll('#menus .menu.open').forEach((m) => m.classList.remove('open')); }

  for (const menu of document.querySelectorAll('#menus .menu')) {
    menu.querySelector('.menu-title').addEventListener('click', (e) => {
      e.stopPropagation();
      const open = menu.classList.contains('open');
      closeMenus();
      menu.classList.toggle('open', !open);
    });
  }
  document.addEventListener('click', closeMenus);

  $('menu-open').addEventListener('click', () => {
    show(fileDialog('Open', '', '', async (path) => { hide(); await act(['open', path]); }, hide));
  });
  $('menu-save-session').addEventListener('click', () => {
    pageDialog('Save session', [['Session name:', 'workspace.session']], async ([name]) => {
      let reply = await api('POST', '/api/session', { name });
      // An existing session is replaced only when the user says so.
      if (reply.status === 409 && reply.data.exists &&
          await ask('Save session', 'A session named "' + reply.data.exists + '" exists already. Replace it?')) {
        reply = await api('POST', '/api/session', { name, replace: true });
      }
      if (reply.status === 200) say('Session saved as ' + reply.data.saved);
      else say(reply.data.error, true);
    });
  });
  $('menu-xic').addEventListener('click', () => {
    pageDialog('Extract XIC', [['From m/z:', ''], ['To m/z:', '']], ([a, b]) => act(['xic', a, b]));
  });
  $('menu-spectrum').addEventListener('click', () => {
    pageDialog('Show spectrum', [['From time (min):', ''], ['To time (min):', '']], ([a, b]) =>
      act(b ? ['spectrum', a, b] : ['spectrum', a]));
  });
  $('menu-clear-selections').addEventListener('click', () => act(['clear-selections']));
  $('menu-undo').addEventListener('click', () => undo());
  document.addEventListener('keydown', (e) => {
    if (!overlay.hidden || !(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 'z') return;
    if (/^(INPUT|TEXTAREA|SELECT)$/.test(e.target.tagName)) return;
    e.preventDefault();
    undo();
  });
  $('link-times').addEventListener('change', (e) => { linkTimes = e.target.checked; });

  async function loadScripts() {
    const reply = await api('GET', '/api/scripts');
    const items = $('script-items');
    items.replaceChildren();
    for (const name of reply.data.scripts || []) {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = name;
      b.dataset.script = name;
      // The keys held while picking a script reach it (Shift: its description).
      b.addEventListener('click', (e) => act(['run', name], { shift: e.shiftKey, ctrl: e.ctrlKey }));
      items.append(b);
    }
  }

  window.addEventListener('resize', () => {
    for (const entry of drawn) {
      if (!entry.chart) continue;
      const legend = entry.box.querySelector('.legend');
      entry.chart.setSize({ width: Math.max(320, entry.box.clientWidth - 14 - (legend ? 230 : 0)), height: 240 });
    }
  });

  (async () => {
    if (!token) {
      say('Open the address velmora serve printed, with its token.', true);
      return;
    }
    try {
      await Promise.all([loadScripts(), loadRules()]);
    } catch (e) {
      say(e.message, true);
      return;
    }
    await refresh();
    if (state.busy) { await followBusy(); await refresh(); }
    document.body.dataset.ready = 'true';
  })();
})();
