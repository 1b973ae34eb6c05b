// The web workspace's page. Everything the user does becomes one session line's
// words posted to /api/action; the page then draws what the server publishes: the
// workspace (as workspace.json holds it), the open dialog, the progress window.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const statusLine = $('status');
  const overlay = $('overlay');

  let workspace = { documents: [] };
  let state = {};
  let shownDocument = 0;  // 0-based; follows the workspace's active document
  const charts = [];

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
    statusLine.classList.toggle('error', !!isError);
  }

  // One action. Resolves once the server waits for the user again (or the action was
  // refused); long work is followed through the state meanwhile.
  // Actions go one after the other, in the order the user made them (a field's
  // change, then the button that was clicked to leave it).
  // The count of actions not yet answered is on the body, for whoever waits for the
  // page to settle.
  let actions = Promise.resolve(true);
  let pending = 0;
  function act(words, extra) {
    document.body.dataset.pending = String(++pending);
    const run = () => send(words, extra).finally(() => { document.body.dataset.pending = String(--pending); });
    actions = actions.then(run, run);
    return actions;
  }

  async function send(words, extra) {
    say('…');
    const reply = await api('POST', '/api/action', Object.assign({ words }, extra || {}));
    const refused = reply.status !== 200 && reply.status !== 202;
    // A refusal may come back before the host waits for the user again: follow the
    // state until it does, so the dialog drawn is the one open.
    await followBusy();
    await refresh();
    if (refused) say(reply.data.error || ('Refused (' + reply.status + ')'), true);
    else if (!state.lastError) say('');
    return !refused;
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
    const [s, w] = await Promise.all([api('GET', '/api/state'), api('GET', '/api/workspace')]);
    state = s.data;
    workspace = w.data && w.data.documents ? w.data : { documents: [] };
    if (workspace.activeDocument) shownDocument = workspace.activeDocument - 1;
    if (state.lastError) say(state.lastError, true);
    drawDocuments();
    drawOverlay();
  }

  // ---- documents and panes ---------------------------------------------------------

  function drawDocuments() {
    const tabs = $('tabs');
    tabs.replaceChildren();
    workspace.documents.forEach((doc, i) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.textContent = doc.name || ('Document ' + (i + 1));
      tab.className = i === shownDocument ? 'active' : '';
      tab.addEventListener('click', () => act(['document', String(i + 1)]));
      tabs.append(tab);
    });
    while (charts.length) charts.pop().destroy();
    const main = $('document');
    main.replaceChildren();
    const doc = workspace.documents[shownDocument];
    if (!doc) {
      const p = document.createElement('p');
      p.className = 'empty';
      p.textContent = 'Open a data file (File ▸ Open…) to start.';
      main.append(p);
      return;
    }
    doc.panes.forEach((pane, p) => {
      const box = document.createElement('section');
      box.className = 'pane' + (doc.activePane === p + 1 ? ' active' : '');
      box.dataset.pane = String(p + 1);
      main.append(box);
      // A pane becomes the active one with the first thing done on it: a click on a
      // text pane, a drag on a chart (drawGraph), so no redraw cuts a drag short.
      let asked = doc.activePane === p + 1;
      const activate = () => {
        if (asked) return;
        asked = true;
        act(['pane', String(p + 1)]);
      };
      if (pane.kind === 'text') {
        box.addEventListener('click', activate);
        drawTextPane(box, pane);
      } else {
        drawGraph(box, pane, activate);
      }
    });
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

  // The label boxes as the host's pictures place them: lowest first, each moved up
  // (else right, else left) until it covers no label already placed.
  function placeLabels(boxes, area) {
    const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const moved = (b, o) => ({ left: b.left + o.right, right: b.right + o.right, top: b.top - o.up, bottom: b.bottom - o.up });
    const inside = (b) => b.left >= area.left && b.right <= area.right && b.top >= area.top;
    const clear = (box, placed, offset, step) => {
      for (let i = 0; i <= placed.length; i++) {
        const m = moved(box, offset);
        if (!inside(m)) return false;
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
      let o = { up: 0, right: 0 };
      let ok = clear(boxes[i], placed, o, (m, other, off) => { off.up += m.bottom - other.top + 1; });
      if (!ok) { o = { up: 0, right: 0 }; ok = clear(boxes[i], placed, o, (m, other, off) => { off.right += other.right - m.left + 1; }); }
      if (!ok) { o = { up: 0, right: 0 }; ok = clear(boxes[i], placed, o, (m, other, off) => { off.right -= m.right - other.left + 1; }); }
      if (!ok) o = { up: 0, right: 0 };
      offsets[i] = o;
      placed.push(moved(boxes[i], o));
    }
    return offsets;
  }

  const colours = ['#1f5fa8', '#c0392b', '#1e8449', '#7d3c98', '#b9770e'];

  function drawGraph(box, pane, activate) {
    const traces = pane.traces || [];
    const title = document.createElement('div');
    title.className = 'pane-title';
    title.textContent = traces.map((t) => t.title).join(' · ');
    box.append(title);
    const plot = document.createElement('div');
    box.append(plot);
    const readout = document.createElement('div');
    readout.className = 'pane-readout';
    box.append(readout);
    // What the chart draws, for those who cannot see the canvas (and the tests).
    const labelList = document.createElement('ul');
    labelList.className = 'sr-only pane-labels';
    labelList.setAttribute('aria-label', 'Labels');
    for (const t of traces) {
      for (const l of t.labels || []) {
        const li = document.createElement('li');
        li.textContent = l.text;
        li.dataset.x = l.x;
        li.dataset.y = l.y;
        labelList.append(li);
      }
    }
    box.append(labelList);
    if (!traces.length || !traces[0].data) return;

    // uPlot wants one x array: the first trace's; others are drawn on it when they
    // share it, and as their own points otherwise (the hook below).
    const first = traces[0].data;
    const data = [Float64Array.from(first.x), Float64Array.from(first.y)];
    const series = [{ label: pane.xAxis.title || 'x' },
      { label: traces[0].title, stroke: colours[0], width: 1, points: { show: traces[0].displayMode === 1 } }];
    const xRange = pane.xAxis && pane.xAxis.end > pane.xAxis.start ? [pane.xAxis.start, pane.xAxis.end] : null;
    let dragZoom = false;
    const width = Math.max(320, box.clientWidth - 14);
    const options = {
      width,
      height: 240,
      legend: { show: false },
      cursor: { drag: { x: true, y: false, setScale: false }, points: { show: true } },
      scales: { x: { time: false, range: (u, min, max) => xRange || [min, max] }, y: { range: (u, min, max) => [0, (max > 0 ? max : 1) * 1.08] } },
      axes: [{ label: pane.xAxis.title },
        { label: pane.yAxis.title, size: 76, values: (u, ticks) => ticks.map((t) => (t === 0 ? '0' : t.toExponential(1))) }],
      series,
      hooks: {
        draw: [(u) => drawOverlays(u, pane, traces)],
        setSelect: [(u) => {
          const s = u.select;
          if (s.width < 3) return;
          const a = u.posToVal(s.left, 'x').toFixed(4);
          const b = u.posToVal(s.left + s.width, 'x').toFixed(4);
          u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
          activate();
          act(dragZoom ? ['zoom', a, b] : ['select', a, b]);
        }],
      },
    };
    const chart = new uPlot(options, data, plot);
    charts.push(chart);
    chart.over.addEventListener('mousedown', (e) => { dragZoom = e.ctrlKey || e.metaKey; });
    chart.over.addEventListener('dblclick', () => {
      const xs = first.x;
      if (!xs.length) return;
      activate();
      act(['zoom', String(xs[0]), String(xs[xs.length - 1])]);
    });
    chart.over.addEventListener('click', () => {
      activate();
      const i = chart.cursor.idx;
      if (i == null) return;
      readout.textContent = (pane.xAxis.title || 'x') + ' ' + data[0][i].toPrecision(7) + ', ' +
        (pane.yAxis.title || 'y') + ' ' + data[1][i].toPrecision(6);
    });
  }

  // Selections, markers and labels, drawn on the chart as the host's pictures do.
  function drawOverlays(u, pane, traces) {
    const ctx = u.ctx;
    const top = u.bbox.top;
    const bottom = u.bbox.top + u.bbox.height;
    const left = u.bbox.left;
    const right = u.bbox.left + u.bbox.width;
    const px = (x) => u.valToPos(x, 'x', true);
    const py = (y) => u.valToPos(y, 'y', true);
    const ratio = devicePixelRatio || 1;
    ctx.save();
    for (const s of pane.selections || []) {
      const a = Math.min(Math.max(px(s.startX), left), right);
      const b = Math.min(Math.max(px(s.endX), left), right);
      ctx.fillStyle = 'rgba(64,140,242,0.18)';
      ctx.fillRect(a, top, Math.max(b - a, 1), bottom - top);
      ctx.strokeStyle = 'rgba(64,140,242,0.7)';
      ctx.beginPath();
      ctx.moveTo(a, top); ctx.lineTo(a, bottom); ctx.moveTo(b, top); ctx.lineTo(b, bottom);
      ctx.stroke();
    }
    traces.forEach((t, k) => {
      ctx.setLineDash([4 * ratio, 3 * ratio]);
      ctx.strokeStyle = colours[k % colours.length];
      for (const m of t.markers || []) {
        ctx.beginPath(); ctx.moveTo(px(m), top); ctx.lineTo(px(m), bottom); ctx.stroke();
      }
      ctx.setLineDash([]);
    });
    const font = 11 * ratio;
    ctx.font = font + 'px sans-serif';
    const labels = [];
    const boxes = [];
    for (const t of traces) {
      for (const l of t.labels || []) {
        const x = px(l.x);
        const y = Math.max(py(l.y), 4 * ratio);
        if (x < left - 1 || x > right + 1) continue;
        const w = ctx.measureText(l.text).width;
        const b = l.orientation === 1
          ? { left: x - font + 4.5 * ratio, top: y - w - 1.5 * ratio, right: x + 6 * ratio, bottom: y + 1.5 * ratio }
          : { left: x - w / 2 - 1.5 * ratio, top: y - font + ratio, right: x + w / 2 + 1.5 * ratio, bottom: y + 3 * ratio };
        labels.push({ l, x, y, w });
        boxes.push(b);
      }
    }
    const offsets = placeLabels(boxes, { left: 2, top: 2, right: u.ctx.canvas.width - 2 });
    labels.forEach(({ l, x, y, w }, i) => {
      const o = offsets[i];
      if (o.up || o.right) {
        const b = boxes[i];
        const mb = { left: b.left + o.right, right: b.right + o.right, top: b.top - o.up, bottom: b.bottom - o.up };
        ctx.strokeStyle = 'rgba(90,90,90,0.9)';
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(Math.min(Math.max(x, mb.left), mb.right), Math.min(Math.max(y, mb.top), mb.bottom));
        ctx.stroke();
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

  function buttonRow(names, onPress) {
    const row = document.createElement('div');
    row.className = 'buttons';
    for (const name of names) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = name;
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

  window.addEventListener('resize', () => drawDocuments());

  (async () => {
    if (!token) {
      say('Open the address velmora serve printed, with its token.', true);
      return;
    }
    await loadScripts();
    await refresh();
    if (state.busy) { await followBusy(); await refresh(); }
    document.body.dataset.ready = 'true';
  })();
})();
