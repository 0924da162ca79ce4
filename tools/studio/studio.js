// The studio's timeline editor: the whole show on one timeline (ruler,
// waveform, beat grid, a row per part and per operator with its keys), an
// operator panel with its keys as a table and as a curve, saving through
// the studio server (which writes the timeline source and builds it), and
// the running player's time.
'use strict';

(() => {
  const K = OrvathKeys;
  const token = document.querySelector('meta[name="orvath-token"]').content;
  const $ = id => document.getElementById(id);
  const LABEL_W = 220;       // the name column left of every row
  const EDGE_PX = 6;         // a key bar's ends: resize instead of move
  const DRAG_PX = 3;         // less movement than this is a click
  const MAX_PX_PER_MS = 2;   // the closest zoom: 1 ms = 2 px
  const HUES = [205, 32, 150, 285, 350];

  const st = {
    show: null,            // the last show state from the server
    parts: [],             // the parts as edited here (keys are working copies)
    baseline: new Map(),   // part file -> [JSON of each operator's keys as saved]
    length: 125000,
    view: {start: 0, px: 0.01},
    cursor: 0,
    collapsed: new Set(),
    sel: null,             // {part: number, op: index, key: index or null}
    undo: [], redo: [],
    refused: new Map(),    // part file -> {error, operator, key, field}
    conflict: new Map(),   // part file -> message (409)
    music: {state: 'loading', text: 'loading music…', peaks: null},
    player: null,
    saving: null,
    builds: [],
  };

  // ---------------------------------------------------------------- server

  async function api(method, path, body) {
    const headers = {'X-Orvath-Token': token};
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(path, {method, headers, cache: 'no-store',
                                   body: body === undefined ? undefined : JSON.stringify(body)});
    let data = null;
    try { data = await res.json(); } catch (e) { data = null; }
    return {status: res.status, data};
  }

  // ------------------------------------------------------------ show state

  const clone = v => JSON.parse(JSON.stringify(v));
  const partOf = ref => st.parts.find(p => p.number === ref || p.file === ref || p.name === ref) || null;
  const opOf = (part, index) => part ? part.operators.find(o => o.index === index) || null : null;
  const keysJson = op => JSON.stringify(op.keys);

  function changedOps(part) {
    const base = st.baseline.get(part.file) || [];
    return part.operators.filter(o => base[o.index] !== keysJson(o));
  }
  const isDirty = part => changedOps(part).length > 0;

  // Takes a show from the server; the parts named in `keep` keep their
  // unsaved keys (operators matched by index).
  function adoptShow(show, keep) {
    const old = new Map(st.parts.map(p => [p.file, p]));
    st.show = show;
    st.length = show.length_ms || 125000;
    st.parts = clone(show.parts);
    for (const part of st.parts) {
      st.baseline.set(part.file, []);
      const base = st.baseline.get(part.file);
      for (const op of part.operators) {
        base[op.index] = keysJson(op);
        op.loadedKeys = keysJson(op);
      }
      const before = old.get(part.file);
      if (keep && keep.has(part.file) && before) {
        for (const bop of changedOps(before)) {
          const op = opOf(part, bop.index);
          if (op) op.keys = clone(bop.keys);
        }
      }
    }
    if (st.sel && !opOf(partOf(st.sel.part), st.sel.op)) st.sel = null;
  }

  // A key's window in show ms: from its source times, or the server's when
  // the key gives none that can be read (thousandths as stored).
  function keyMs(part, op, k) {
    const key = op.keys[k];
    const f = K.toMs(key.from, part.tempo), t = K.toMs(key.to, part.tempo);
    if (isFinite(f) && isFinite(t)) return [f, t];
    if (op.keys_ms && op.keys_ms[k] && keysJson(op) === op.loadedKeys) return op.keys_ms[k];
    return null;
  }

  const opLabel = op => op.name ? `${op.type}/${op.name}` : `${op.type}`;

  // ---------------------------------------------------------------- edits

  // An edit of one operator's keys; `row`: the key whose table row made it
  // (that row is brought up to date in place, so that the cell clicked next
  // keeps its focus).
  function edit(part, op, keys, what, row) {
    st.undo.push({file: part.file, op: op.index, before: clone(op.keys), after: clone(keys), what});
    st.redo = [];
    op.keys = keys;
    st.refused.delete(part.file);
    changed(part, op, row);
  }

  function undo() { step(st.undo, st.redo, 'before', 'Undid'); }
  function redo() { step(st.redo, st.undo, 'after', 'Redid'); }
  function step(from, to, side, verb) {
    const e = from.pop();
    if (!e) return;
    to.push(e);
    const part = partOf(e.file), op = opOf(part, e.op);
    op.keys = clone(e[side]);
    if (st.sel && st.sel.key !== null && st.sel.key >= op.keys.length) st.sel.key = op.keys.length ? op.keys.length - 1 : null;
    if (!st.sel || st.sel.part !== part.number || st.sel.op !== op.index)
      st.sel = {part: part.number, op: op.index, key: null};
    st.refused.delete(part.file);
    setStatus(`${verb}: ${e.what} (${part.file}, ${opLabel(op)})`);
    changed(part, op);
  }

  function changed(part, op, row) {
    renderBars(part, op);
    renderDirty();
    if (row === undefined || !refreshRow(part, op, row)) renderPanel();
  }

  function refreshRow(part, op, k) {
    const shown = st.sel && st.sel.part === part.number && st.sel.op === op.index;
    const tr = shown && document.querySelector(`#oppanel table.keys tr[data-k="${k}"]`);
    if (!tr || !op.keys[k]) return false;
    const key = op.keys[k], vs = K.values(key);
    const set = (field, v) => {
      const e = tr.querySelector(`td[data-field="${field}"] input, td[data-field="${field}"] select`);
      if (!e) return;
      if (e.type === 'checkbox') e.checked = !!v; else e.value = v;
    };
    set('from', key.from === undefined ? '' : String(key.from));
    set('to', key.to === undefined ? '' : String(key.to));
    vs.forEach((v, i) => set('v' + i, String(v)));
    set('easing', key.easing === undefined ? 'linear' : String(key.easing));
    set('random', key.random);
    document.querySelectorAll('#oppanel td.refused').forEach(td => { td.classList.remove('refused'); td.title = ''; });
    document.querySelectorAll('#oppanel tr.refusal').forEach(r => r.remove());
    document.querySelectorAll('#oppanel tr.selected').forEach(r => r.classList.remove('selected'));
    tr.classList.add('selected');
    const head = document.querySelector('#oppanel .ophead');
    if (head && !head.querySelector('.badge') && changedOps(part).includes(op)) head.append(el('span', 'badge', 'unsaved'));
    if (head && head.querySelector('.badge') && !changedOps(part).includes(op)) head.querySelector('.badge').remove();
    renderSelection();
    drawCurve();
    return true;
  }

  // -------------------------------------------------------------- the view

  const trackW = () => Math.max(50, $('rows').clientWidth - LABEL_W);
  const minPx = () => trackW() / st.length;
  const xOf = ms => (ms - st.view.start) * st.view.px;
  const msOf = x => st.view.start + x / st.view.px;
  const visibleMs = () => trackW() / st.view.px;

  function clampView() {
    st.view.px = Math.min(MAX_PX_PER_MS, Math.max(minPx(), st.view.px));
    st.view.start = Math.max(0, Math.min(st.length - visibleMs(), st.view.start));
  }

  function zoomAround(factor, x) {
    const at = msOf(x);
    st.view.px *= factor;
    clampView();
    st.view.start = at - x / st.view.px;
    clampView();
    drawView();
  }

  function scrollBy(ms) {
    st.view.start += ms;
    clampView();
    drawView();
  }

  function reveal(ms) {
    const vis = visibleMs();
    if (ms < st.view.start || ms > st.view.start + vis) {
      st.view.start = ms - vis * 0.1;
      clampView();
      drawView();
    }
  }

  function setCursor(ms) {
    st.cursor = Math.max(0, Math.min(st.length, ms));
    drawCursor();
    drawCurve();
  }

  // ----------------------------------------------------------- the canvases

  function sizeCanvas(c, w, h) {
    const dpr = window.devicePixelRatio || 1;
    if (c.width !== Math.round(w * dpr) || c.height !== Math.round(h * dpr)) {
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
      c.style.width = w + 'px';
      c.style.height = h + 'px';
    }
    const g = c.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    return g;
  }

  const css = name => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

  // The beats and bars to draw: the music's grid, else each part's tempo
  // across its window.
  function gridLines() {
    const g = st.show && st.show.grid;
    if (g && g.beats && g.beats.length) {
      return {beats: g.beats, bars: g.bars || [], sections: g.sections || [], perBar: g.beats_per_bar || 4};
    }
    const beats = [], bars = [];
    for (const p of st.parts) {
      if (!p.tempo || !(p.tempo.bpm > 0)) continue;
      const b = 60000 / p.tempo.bpm;
      const [w0, w1] = p.window_ms;
      let n = Math.ceil((w0 - p.tempo.offset_ms) / b);
      for (let ms = p.tempo.offset_ms + n * b; ms < w1; n++, ms = p.tempo.offset_ms + n * b) {
        beats.push(ms);
        if (n % 4 === 0) bars.push(ms);
      }
    }
    return {beats, bars, sections: [], perBar: 4};
  }

  function visibleRange(list) {
    const a = st.view.start, b = st.view.start + visibleMs();
    let lo = 0, hi = list.length;
    while (lo < hi) { const m = (lo + hi) >> 1; if (list[m] < a) lo = m + 1; else hi = m; }
    const out = [];
    for (let i = lo; i < list.length && list[i] <= b; i++) out.push([i, list[i]]);
    return out;
  }

  // The smallest of 1, 2, 5, 10, ... that keeps `minPx` between marks.
  function niceStep(unitPx, minPx, steps) {
    for (const s of steps) if (s * unitPx >= minPx) return s;
    return steps[steps.length - 1];
  }

  function drawRuler() {
    const c = $('ruler'), w = trackW(), h = c.parentNode.clientHeight;
    const g = sizeCanvas(c, w, h);
    g.fillStyle = css('--panel');
    g.fillRect(0, 0, w, h);
    g.font = '11px ' + css('--mono');
    g.textBaseline = 'top';
    // Seconds above.
    const secStep = niceStep(1000 * st.view.px, 56, [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60]);
    const stepMs = secStep * 1000;
    const first = Math.floor(st.view.start / stepMs) * stepMs;
    g.strokeStyle = css('--ruler-tick');
    g.fillStyle = css('--text');
    for (let ms = first; ms <= st.view.start + visibleMs(); ms += stepMs) {
      const x = Math.round(xOf(ms)) + 0.5;
      if (x < 0) continue;   // no label cut in half at the left
      g.beginPath(); g.moveTo(x, 0); g.lineTo(x, 14); g.stroke();
      const s = ms / 1000;
      g.fillText(secStep < 1 ? s.toFixed(1) + ' s' : Math.round(s) + ' s', x + 3, 2);
    }
    // Bar numbers below.
    const lines = gridLines();
    if (lines.bars.length) {
      const barPx = lines.bars.length > 1 ? (lines.bars[1] - lines.bars[0]) * st.view.px : 100;
      const every = niceStep(barPx, 34, [1, 2, 4, 8, 16, 32, 64]);
      g.fillStyle = css('--accent');
      g.strokeStyle = css('--accent-dim');
      for (const [i, ms] of visibleRange(lines.bars)) {
        const x = Math.round(xOf(ms)) + 0.5;
        if (i % every || x < 0) continue;
        g.beginPath(); g.moveTo(x, h - 14); g.lineTo(x, h); g.stroke();
        g.fillText(String(i), x + 3, h - 14);
      }
    }
    g.strokeStyle = css('--line');
    g.beginPath(); g.moveTo(0, h - 0.5); g.lineTo(w, h - 0.5); g.stroke();
  }

  // Min and max of every 256 samples (both channels mixed), for columns
  // that hold more than that.
  function buildPeaks(buffer) {
    const n = buffer.length, chans = [];
    for (let c = 0; c < buffer.numberOfChannels; c++) chans.push(buffer.getChannelData(c));
    const mono = new Float32Array(n);
    for (const ch of chans) for (let i = 0; i < n; i++) mono[i] += ch[i] / chans.length;
    const B = 256, blocks = Math.ceil(n / B);
    const mins = new Float32Array(blocks), maxs = new Float32Array(blocks);
    for (let b = 0; b < blocks; b++) {
      let lo = 1, hi = -1;
      for (let i = b * B, e = Math.min(n, i + B); i < e; i++) {
        const v = mono[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      mins[b] = lo; maxs[b] = hi;
    }
    return {rate: buffer.sampleRate, mono, mins, maxs, block: B};
  }

  function drawWave() {
    const c = $('wave'), w = trackW(), h = c.parentNode.clientHeight;
    const g = sizeCanvas(c, w, h);
    const lines = gridLines();
    g.fillStyle = css('--grid-bar');
    for (const [, ms] of visibleRange(lines.bars)) g.fillRect(Math.round(xOf(ms)), 0, 1, h);
    const pk = st.music.peaks;
    if (!pk) {
      g.fillStyle = css('--dim');
      g.font = '12px ' + css('--sans');
      g.textBaseline = 'middle';
      g.fillText(st.music.text, 10, h / 2);
      return;
    }
    const mid = h / 2, amp = h / 2 - 2;
    const perPx = pk.rate / 1000 / st.view.px;   // samples per column
    g.fillStyle = css('--wave');
    for (let x = 0; x < w; x++) {
      const s0 = Math.floor(msOf(x) * pk.rate / 1000), s1 = Math.floor(msOf(x + 1) * pk.rate / 1000);
      if (s1 <= 0 || s0 >= pk.mono.length) continue;
      let lo = 1, hi = -1;
      if (perPx >= pk.block * 2) {
        const b0 = Math.max(0, Math.floor(s0 / pk.block)), b1 = Math.min(pk.mins.length, Math.ceil(s1 / pk.block));
        for (let b = b0; b < b1; b++) { if (pk.mins[b] < lo) lo = pk.mins[b]; if (pk.maxs[b] > hi) hi = pk.maxs[b]; }
      } else {
        for (let s = Math.max(0, s0), e = Math.min(pk.mono.length, Math.max(s1, s0 + 1)); s < e; s++) {
          const v = pk.mono[s];
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
      }
      if (hi < lo) continue;
      const y0 = mid - hi * amp, y1 = mid - lo * amp;
      g.fillRect(x, y0, 1, Math.max(1, y1 - y0));
    }
  }

  function drawSections() {
    const c = $('sections'), w = trackW(), h = c.parentNode.clientHeight;
    const g = sizeCanvas(c, w, h);
    g.font = '11px ' + css('--sans');
    g.textBaseline = 'middle';
    const lines = gridLines();
    if (!lines.sections.length) {
      g.fillStyle = css('--dim');
      g.fillText(st.show && st.show.grid ? 'the beat grid names no sections'
                                         : 'no beat grid from the music: beats from each part\'s tempo', 10, h / 2);
      return;
    }
    lines.sections.forEach((s, i) => {
      const x0 = xOf(s.start_ms), x1 = xOf(s.end_ms);
      if (x1 < 0 || x0 > w) return;
      g.fillStyle = i % 2 ? css('--section-b') : css('--section-a');
      g.fillRect(x0, 2, x1 - x0, h - 4);
      g.fillStyle = css('--section-line');
      g.fillRect(Math.round(x0), 0, 1, h);
      g.fillStyle = css('--text');
      const label = `${s.name} · bar ${s.bar}`;
      g.save();
      g.beginPath(); g.rect(x0, 0, x1 - x0, h); g.clip();
      g.fillText(label, Math.max(x0, 0) + 5, h / 2);
      g.restore();
    });
  }

  function drawGrid() {
    const lanes = $('lanes'), c = $('grid'), w = trackW(), h = lanes.clientHeight;
    c.style.left = LABEL_W + 'px';
    const g = sizeCanvas(c, w, h);
    const lines = gridLines();
    const beatPx = lines.beats.length > 1 ? (lines.beats[1] - lines.beats[0]) * st.view.px : 0;
    if (beatPx >= 5) {
      g.fillStyle = css('--grid-beat');
      for (const [, ms] of visibleRange(lines.beats)) g.fillRect(Math.round(xOf(ms)), 0, 1, h);
    }
    if (beatPx * lines.perBar >= 4) {
      g.fillStyle = css('--grid-bar');
      for (const [, ms] of visibleRange(lines.bars)) g.fillRect(Math.round(xOf(ms)), 0, 1, h);
    }
    g.fillStyle = css('--section-line');
    for (const s of lines.sections) {
      const x = Math.round(xOf(s.start_ms));
      if (x >= 0 && x <= w) g.fillRect(x, 0, 1, h);
    }
  }

  function drawCursor() {
    const line = $('cursor'), x = xOf(st.cursor);
    const lanes = $('lanes');
    line.style.height = (lanes.offsetTop + lanes.clientHeight) + 'px';
    line.style.display = x < 0 || x > trackW() ? 'none' : '';
    line.style.left = (LABEL_W + x) + 'px';
    const pl = $('playhead');
    if (st.player && st.player.connected) {
      const px = xOf(st.player.time_ms);
      pl.style.display = px < 0 || px > trackW() ? 'none' : '';
      pl.style.left = (LABEL_W + px) + 'px';
      pl.style.height = line.style.height;
    } else {
      pl.style.display = 'none';
    }
    $('cursorinfo').textContent = 'cursor ' + timeText(st.cursor);
  }

  function timeText(ms) {
    let s = (ms / 1000).toFixed(3) + ' s';
    const g = st.show && st.show.grid;
    const bms = g && g.beat_ms ? g.beat_ms : null;
    if (bms) s += ` · beat ${(ms / bms).toFixed(2)}`;
    return s;
  }

  function drawScrollbar() {
    const track = $('hstrack'), thumb = $('hsthumb'), w = trackW();
    track.style.width = w + 'px';
    const tw = Math.max(24, w * visibleMs() / st.length);
    const left = (w - tw) * (st.length - visibleMs() > 0 ? st.view.start / (st.length - visibleMs()) : 0);
    thumb.style.width = tw + 'px';
    thumb.style.left = left + 'px';
  }

  function drawView() {
    drawRuler();
    drawWave();
    drawSections();
    drawGrid();
    positionAllBars();
    drawCursor();
    drawScrollbar();
  }

  // ------------------------------------------------------------------ rows

  const barEls = new Map();   // "part/op" -> [{el, k}]
  const rowKey = (part, op) => `${part.number}/${op.index}`;

  function buildRows() {
    const rows = $('rows');
    const top = rows.scrollTop;
    rows.textContent = '';
    barEls.clear();
    st.parts.forEach((part, pi) => {
      const hue = HUES[pi % HUES.length];
      const prow = el('div', 'row part');
      prow.dataset.part = part.number;
      prow.style.setProperty('--hue', hue);
      const lab = el('div', 'label');
      const open = !st.collapsed.has(part.number);
      lab.append(el('span', 'twisty', open ? '▾' : '▸'), el('span', 'pnum', String(part.number)),
                 el('span', 'pname', part.name || '(unnamed)'), el('span', 'pfile dim', part.file),
                 el('span', 'dirty', '●'));
      lab.title = `${part.file}: click to ${open ? 'collapse' : 'open'}`;
      lab.addEventListener('click', () => {
        if (st.collapsed.has(part.number)) st.collapsed.delete(part.number); else st.collapsed.add(part.number);
        buildRows();
      });
      const track = el('div', 'track');
      const win = el('div', 'win');
      win.append(el('span', '', `${part.name || ''}  ${fmtS(part.window_ms[0])}–${fmtS(part.window_ms[1])}`));
      track.append(win);
      prow.append(lab, track);
      rows.append(prow);
      if (!open) return;
      for (const op of part.operators) {
        const row = el('div', 'row op');
        row.dataset.part = part.number;
        row.dataset.op = op.index;
        row.style.setProperty('--hue', hue);
        const ol = el('div', 'label');
        ol.append(el('span', 'oidx dim', String(op.index)), el('span', 'oname', opLabel(op)));
        if (op.file) ol.append(el('span', 'ofile dim', op.file));
        ol.title = `${opLabel(op)} (operator ${op.index} of ${part.file})`;
        const ot = el('div', 'track');
        row.append(ol, ot);
        row.addEventListener('mousedown', e => {
          if (e.button === 0 && !e.target.classList.contains('key')) select(part.number, op.index, null);
        });
        rows.append(row);
        renderBars(part, op, ot);
      }
    });
    rows.scrollTop = top;
    renderDirty();
    renderSelection();
    positionAllBars();
  }

  function renderBars(part, op, track) {
    if (!track) {
      const row = document.querySelector(`.row.op[data-part="${part.number}"][data-op="${op.index}"]`);
      if (!row) return;
      track = row.querySelector('.track');
    }
    track.textContent = '';
    const list = [];
    op.keys.forEach((key, k) => {
      const b = el('div', 'key');
      b.dataset.k = k;
      const ms = keyMs(part, op, k);
      if (!ms) return;
      if (!isFinite(K.toMs(key.from, part.tempo))) b.classList.add('fixed');
      if (key.random) b.classList.add('random');
      b.append(el('span', '', opLabel(op)));
      b.title = `${opLabel(op)} key ${k}: ${JSON.stringify(key.from)} → ${JSON.stringify(key.to)}`;
      b.addEventListener('mousedown', e => startKeyDrag(e, part, op, k, b));
      b.addEventListener('mousemove', e => hoverKey(e, b));
      track.append(b);
      list.push({el: b, k});
    });
    barEls.set(rowKey(part, op), list);
    positionBars(part, op);
    renderSelection();
  }

  function positionBars(part, op) {
    const list = barEls.get(rowKey(part, op));
    if (!list) return;
    for (const {el: b, k} of list) {
      const ms = keyMs(part, op, k);
      if (!ms) continue;
      const x0 = xOf(ms[0]), x1 = xOf(ms[1]);
      b.style.left = x0 + 'px';
      b.style.width = Math.max(2, x1 - x0) + 'px';
      stickLabel(b, x0, x1);
    }
  }

  // A bar's label stays in view while the bar starts left of it.
  function stickLabel(bar, x0, x1) {
    const seen = Math.min(x1, trackW()) - Math.max(x0, 0);
    bar.classList.toggle('narrow', seen < 40);
    const label = bar.firstChild;
    if (label) label.style.marginLeft = x0 < 0 ? Math.max(0, Math.min(-x0, x1 - x0 - 40)) + 'px' : '';
  }

  function positionAllBars() {
    for (const part of st.parts) {
      const prow = document.querySelector(`.row.part[data-part="${part.number}"] .win`);
      if (prow) {
        const x0 = xOf(part.window_ms[0]), x1 = xOf(part.window_ms[1]);
        prow.style.left = x0 + 'px';
        prow.style.width = Math.max(1, x1 - x0) + 'px';
        stickLabel(prow, x0, x1);
      }
      for (const op of part.operators) positionBars(part, op);
    }
  }

  function renderDirty() {
    let n = 0;
    for (const part of st.parts) {
      const d = isDirty(part);
      if (d) n++;
      const row = document.querySelector(`.row.part[data-part="${part.number}"]`);
      if (row) {
        row.classList.toggle('is-dirty', d);
        row.classList.toggle('is-refused', st.refused.has(part.file) || st.conflict.has(part.file));
        const r = st.refused.get(part.file) || null;
        row.querySelector('.label').title = r ? `${part.file}: ${r.error}` : st.conflict.get(part.file) || part.file;
      }
      for (const op of part.operators) {
        const orow = document.querySelector(`.row.op[data-part="${part.number}"][data-op="${op.index}"]`);
        if (orow) orow.classList.toggle('is-dirty', (st.baseline.get(part.file) || [])[op.index] !== keysJson(op));
      }
    }
    $('save').disabled = n === 0 || !!st.saving;
    $('undo').disabled = st.undo.length === 0;
    $('redo').disabled = st.redo.length === 0;
    document.title = (n ? '● ' : '') + 'Orvath studio';
    $('save').textContent = n ? `Save (${n})` : 'Save';
  }

  function renderSelection() {
    document.querySelectorAll('.row.op.selected, .key.selected').forEach(e => e.classList.remove('selected'));
    if (!st.sel) return;
    const row = document.querySelector(`.row.op[data-part="${st.sel.part}"][data-op="${st.sel.op}"]`);
    if (!row) return;
    row.classList.add('selected');
    if (st.sel.key !== null) {
      const b = row.querySelector(`.key[data-k="${st.sel.key}"]`);
      if (b) b.classList.add('selected');
    }
  }

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  const fmtS = ms => (ms / 1000).toFixed(ms % 1000 ? 2 : 0) + ' s';

  // ------------------------------------------------------------- selection

  function select(partRef, opIndex, key) {
    const part = partOf(partRef), op = opOf(part, opIndex);
    if (!op) return false;
    if (st.collapsed.has(part.number)) { st.collapsed.delete(part.number); buildRows(); }
    const same = st.sel && st.sel.part === part.number && st.sel.op === op.index;
    st.sel = {part: part.number, op: op.index, key: key === undefined || key === null ? (same ? st.sel.key : null) : key};
    renderSelection();
    renderPanel();
    const row = document.querySelector(`.row.op[data-part="${part.number}"][data-op="${op.index}"]`);
    if (row) {
      const rows = $('rows'), top = row.offsetTop, bottom = top + row.offsetHeight;
      if (top < rows.scrollTop || bottom > rows.scrollTop + rows.clientHeight) rows.scrollTop = top - rows.clientHeight / 3;
    }
    // Shows a key when none is in view.
    const spans = op.keys.map((_, k) => keyMs(part, op, k)).filter(Boolean);
    const a = st.view.start, b = a + visibleMs();
    if (spans.length && !spans.some(([f, t]) => t > a && f < b)) reveal(spans[0][0]);
    return true;
  }

  // ---------------------------------------------------------- key dragging

  function edgeOf(e, b) {
    const r = b.getBoundingClientRect();
    const edge = Math.min(EDGE_PX, r.width / 4);
    if (e.clientX - r.left < edge) return 'from';
    if (r.right - e.clientX < edge) return 'to';
    return 'move';
  }

  function hoverKey(e, b) {
    if (drag) return;
    b.style.cursor = b.classList.contains('fixed') ? 'default' : edgeOf(e, b) === 'move' ? 'grab' : 'ew-resize';
  }

  let drag = null;

  function startKeyDrag(e, part, op, k, b) {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    select(part.number, op.index, k);
    if (b.classList.contains('fixed')) return;
    drag = {kind: 'key', part, op, k, mode: edgeOf(e, b), x0: e.clientX, before: clone(op.keys), moved: false};
    document.body.classList.add('dragging');
  }

  function keyDragMove(e) {
    const dx = e.clientX - drag.x0;
    if (!drag.moved && Math.abs(dx) < DRAG_PX) return;
    drag.moved = true;
    const {part, op, k} = drag;
    const free = e.altKey || e.shiftKey;
    const moved = K.dragKey(drag.before[k], drag.mode, dx / st.view.px,
                            {tempo: part.tempo, grid: st.show.grid, free});
    const keys = clone(drag.before);
    if (moved) keys[k] = moved;
    op.keys = keys;
    positionBars(part, op);
    renderDirty();
    drawCurve();
    const key = op.keys[k];
    setStatus(`key ${k}: ${JSON.stringify(key.from)} → ${JSON.stringify(key.to)}${free ? ' (free)' : ''}`);
  }

  function keyDragEnd() {
    const {part, op, before, mode} = drag;
    const after = op.keys;
    op.keys = before;
    if (JSON.stringify(after) !== JSON.stringify(before)) {
      edit(part, op, after, mode === 'move' ? `move key ${drag.k}` : `resize key ${drag.k}`);
    } else {
      renderBars(part, op);
      renderDirty();
    }
  }

  // ---------------------------------------------------- ruler and scrolling

  function startPan(e) {
    if (e.button !== 0) return;
    e.preventDefault();
    drag = {kind: 'pan', x0: e.clientX, start0: st.view.start, moved: false,
            left: e.currentTarget.getBoundingClientRect().left};
  }

  function panMove(e) {
    const dx = e.clientX - drag.x0;
    if (!drag.moved && Math.abs(dx) < DRAG_PX) return;
    drag.moved = true;
    st.view.start = drag.start0 - dx / st.view.px;
    clampView();
    drawView();
  }

  function panEnd(e) {
    if (!drag.moved) setCursor(msOf(e.clientX - drag.left));
  }

  function startThumb(e) {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    drag = {kind: 'thumb', x0: e.clientX, start0: st.view.start};
  }

  function thumbMove(e) {
    const w = trackW(), tw = $('hsthumb').offsetWidth;
    const span = st.length - visibleMs();
    if (w - tw <= 0) return;
    st.view.start = drag.start0 + (e.clientX - drag.x0) * span / (w - tw);
    clampView();
    drawView();
  }

  window.addEventListener('mousemove', e => {
    if (!drag) return;
    if (drag.kind === 'key') keyDragMove(e);
    else if (drag.kind === 'pan') panMove(e);
    else if (drag.kind === 'thumb') thumbMove(e);
    else if (drag.kind === 'point') pointMove(e);
  });

  window.addEventListener('mouseup', e => {
    if (!drag) return;
    const d = drag;
    try {
      if (d.kind === 'key') keyDragEnd(e);
      else if (d.kind === 'pan') panEnd(e);
      else if (d.kind === 'point') pointEnd(e);
    } finally {
      drag = null;
      document.body.classList.remove('dragging');
    }
  });

  function onWheel(e) {
    const r = $('ruler').getBoundingClientRect();
    const x = e.clientX - r.left;
    if (e.ctrlKey || e.metaKey) {
      e.preventDefault();
      const inside = x >= 0 && x <= trackW();
      zoomAround(Math.exp(-e.deltaY * 0.0015), inside ? x : trackW() / 2);
      return;
    }
    const inLanes = $('lanes').contains(e.target);
    const horizontal = e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY) || !inLanes;
    if (!horizontal) return;   // the rows scroll up and down by themselves
    e.preventDefault();
    const d = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    scrollBy(d / st.view.px);
  }

  // ------------------------------------------------------- operator panel

  const EASINGS = ['linear', 'sine', 'cosine'];

  function renderPanel() {
    const box = $('oppanel');
    const part = st.sel && partOf(st.sel.part), op = part && opOf(part, st.sel.op);
    box.textContent = '';
    // The panels take room from the rows only while an operator is open.
    if (document.body.classList.contains('has-selection') !== !!op) {
      document.body.classList.toggle('has-selection', !!op);
      if (st.show) drawView();
    }
    if (!op) {
      box.append(el('div', 'empty dim', 'Select an operator (click its row or one of its keys).'));
      return;
    }
    const head = el('div', 'ophead');
    head.style.setProperty('--hue', HUES[st.parts.indexOf(part) % HUES.length]);
    head.append(el('span', 'optitle', opLabel(op)),
                el('span', 'dim', `operator ${op.index} of part ${part.number} “${part.name || ''}” (${part.file})`));
    if (op.file) head.append(el('span', 'opfile', op.file));
    if (changedOps(part).includes(op)) head.append(el('span', 'badge', 'unsaved'));
    box.append(head);

    const body = el('div', 'opbody');
    const left = el('div', 'opleft');
    left.append(el('h3', '', 'Parameters'));
    const pt = el('table', 'params');
    const rowsP = [['type', op.type], ['name', op.name === null || op.name === undefined ? '—' : op.name],
                   ['file', op.file || '—']];
    for (const [k, v] of Object.entries(op.params || {})) if (k !== 'type' && k !== 'name') rowsP.push([k, typeof v === 'string' ? v : JSON.stringify(v)]);
    for (const [k, v] of rowsP) {
      const tr = el('tr');
      tr.append(el('th', '', k), el('td', 'mono', String(v)));
      pt.append(tr);
    }
    left.append(pt);
    left.append(el('h3', '', 'Findings'));
    const fs = findingsFor(part, op);
    if (!fs.length) left.append(el('div', 'dim', 'The show check names nothing here.'));
    for (const f of fs) left.append(findingEl(f));
    body.append(left);

    const right = el('div', 'opright');
    const cv = el('canvas');
    cv.id = 'curve';
    right.append(cv);
    const tools = el('div', 'keytools');
    const add = el('button', '', '+ Add key');
    add.id = 'addkey';
    add.title = 'A key after the selected one, one beat long, with its values';
    add.addEventListener('click', () => addKey(part, op));
    tools.append(el('span', 'dim', `${op.keys.length} key${op.keys.length === 1 ? '' : 's'}`), add);
    right.append(tools);
    const wrap = el('div', 'keywrap');
    wrap.append(keyTable(part, op));
    right.append(wrap);
    body.append(right);
    box.append(body);
    cv.addEventListener('mousedown', e => startPoint(e, part, op));
    cv.addEventListener('mousemove', e => hoverPoint(e));
    drawCurve();
    const sel = wrap.querySelector('tr.selected');
    if (sel) sel.scrollIntoView({block: 'nearest'});
    const bad = wrap.querySelector('.refused');
    if (bad) bad.scrollIntoView({block: 'nearest'});
  }

  function findingsFor(part, op) {
    const fex = `part${part.number}.fex`;
    const base = p => String(p).split(/[\\/]/).pop();
    return ((st.show && st.show.findings) || []).filter(f => {
      const m = /^operator (\d+)\b/.exec(f.place || '');
      if (base(f.file) === fex && m && Number(m[1]) === op.index) return true;
      return !!op.file && base(f.file) === base(op.file);
    });
  }

  function findingEl(f) {
    const d = el('div', 'finding ' + (f.error ? 'error' : 'warning'));
    d.append(el('span', 'sev', f.error ? 'error' : 'warning'),
             el('span', 'mono', f.file + (f.place ? ': ' + f.place : '')), el('span', '', f.problem));
    return d;
  }

  function keyTable(part, op) {
    const t = el('table', 'keys');
    const hr = el('tr');
    for (const h of ['#', 'from', 'to', 'start', 'middle', 'end', 'easing', 'random', ''])
      hr.append(el('th', '', h));
    t.append(hr);
    const refused = st.refused.get(part.file);
    op.keys.forEach((key, k) => {
      const tr = el('tr');
      tr.dataset.k = k;
      if (st.sel && st.sel.key === k) tr.classList.add('selected');
      tr.addEventListener('mousedown', () => {
        if (st.sel.key !== k) {
          st.sel.key = k;
          renderSelection();
          t.querySelectorAll('tr.selected').forEach(r => r.classList.remove('selected'));
          tr.classList.add('selected');
          drawCurve();
        }
      });
      const cell = (field, content) => {
        const td = el('td');
        td.dataset.field = field;
        td.append(content);
        tr.append(td);
        return td;
      };
      cell('index', el('span', 'dim', String(k)));
      for (const end of ['from', 'to']) {
        const inp = el('input', 'time');
        inp.value = key[end] === undefined ? '' : String(key[end]);
        if (key[end] === undefined) { inp.disabled = true; inp.placeholder = end === 'from' ? `start ${key.start}` : `end ${key.end}`; }
        inp.size = 8;
        inp.addEventListener('change', () => setTime(part, op, k, end, inp));
        cell(end, inp);
      }
      const vs = K.values(key);
      ['start', 'middle', 'end'].forEach((name, i) => {
        const inp = el('input', 'num');
        inp.type = 'text';
        inp.inputMode = 'numeric';
        inp.size = 7;
        inp.value = String(vs[i]);
        inp.addEventListener('change', () => setValue(part, op, k, i, inp));
        cell('v' + i, inp);
      });
      const se = el('select');
      const known = EASINGS.includes(key.easing) || key.easing === undefined;
      for (const name of EASINGS) se.append(new Option(name, name));
      if (!known) se.append(new Option(String(key.easing), String(key.easing)));
      se.value = key.easing === undefined ? 'linear' : String(key.easing);
      se.addEventListener('change', () => setEasing(part, op, k, se.value));
      cell('easing', se);
      const rnd = el('input');
      rnd.type = 'checkbox';
      rnd.checked = !!key.random;
      rnd.addEventListener('change', () => setRandom(part, op, k, rnd.checked));
      cell('random', rnd);
      const del = el('button', 'del', '×');
      del.title = `Delete key ${k}`;
      del.addEventListener('click', () => deleteKey(part, op, k));
      cell('delete', del);
      t.append(tr);
      if (refused && refused.operator === op.index && refused.key === k) {
        const cells = refusedCells(refused.field);
        for (const f of cells) {
          const td = tr.querySelector(`td[data-field="${f}"]`);
          if (td) td.classList.add('refused');
        }
        const er = el('tr', 'refusal');
        const td = el('td', '', '');
        td.colSpan = 9;
        td.append(el('span', 'msg', `⚠ ${refused.field ? refused.field + ': ' : ''}${refused.error}`));
        er.append(td);
        t.append(er);
      }
    });
    if (refused && refused.operator === op.index && (refused.key === undefined || refused.key === null || refused.key >= op.keys.length)) {
      const er = el('tr', 'refusal');
      const td = el('td', 'refused', '');
      td.colSpan = 9;
      td.append(el('span', 'msg', `⚠ ${refused.error}`));
      er.append(td);
      t.append(er);
    }
    return t;
  }

  function refusedCells(field) {
    if (field === 'from' || field === 'start') return ['from'];
    if (field === 'to' || field === 'end') return ['to'];
    if (field === 'value' || field === 'values') return ['v0', 'v1', 'v2'];
    if (field === 'easing' || field === 'random') return [field];
    return ['index'];
  }

  function cellError(inp, message) {
    const td = inp.closest('td');
    td.classList.add('refused');
    td.title = message;
    setStatus(message, 'error');
  }

  function setTime(part, op, k, end, inp) {
    const v = K.parseTyped(inp.value);
    if (v === null) return cellError(inp, `${end}: a time is milliseconds (a number) or beats ("16b")`);
    if (K.isBeats(v) && !(part.tempo && part.tempo.bpm > 0))
      return cellError(inp, `${end}: times in beats need the part's tempo`);
    const keys = clone(op.keys);
    keys[k][end] = v;
    const f = K.toMs(keys[k].from, part.tempo), t = K.toMs(keys[k].to, part.tempo);
    if (!(f < t)) return cellError(inp, 'a key\'s "to" must come after its "from"');
    if (JSON.stringify(keys[k][end]) === JSON.stringify(op.keys[k][end])) return;
    st.sel.key = k;
    edit(part, op, keys, `key ${k} ${end}`, k);
  }

  function setValue(part, op, k, i, inp) {
    const t = inp.value.trim();
    if (!/^-?\d+$/.test(t)) return cellError(inp, 'a value is a whole number');
    const v = parseInt(t, 10);
    if (K.values(op.keys[k])[i] === v && (op.keys[k].value !== undefined || op.keys[k].values !== undefined)) return;
    const keys = clone(op.keys);
    keys[k] = K.withValue(keys[k], i, v);
    st.sel.key = k;
    edit(part, op, keys, `key ${k} ${['start', 'middle', 'end'][i]} value`, k);
  }

  function setEasing(part, op, k, name) {
    const keys = clone(op.keys);
    const old = keys[k].easing;
    if (name === 'linear' && old === undefined) return;
    keys[k].easing = EASINGS.includes(name) ? name : Number(name);
    st.sel.key = k;
    edit(part, op, keys, `key ${k} easing`, k);
  }

  function setRandom(part, op, k, on) {
    const keys = clone(op.keys);
    if (on) keys[k].random = true;
    else if (keys[k].random !== undefined) keys[k].random = false;
    st.sel.key = k;
    edit(part, op, keys, `key ${k} random`, k);
  }

  function deleteKey(part, op, k) {
    const keys = clone(op.keys);
    keys.splice(k, 1);
    st.sel.key = keys.length ? Math.min(k, keys.length - 1) : null;
    edit(part, op, keys, `delete key ${k}`);
  }

  function addKey(part, op) {
    const keys = clone(op.keys);
    const tempo = part.tempo, grid = st.show.grid;
    const snap = K.snapper(tempo, grid) || (ms => Math.round(ms));
    const beat = tempo && tempo.bpm > 0 ? 60000 / tempo.bpm : grid && grid.beat_ms ? grid.beat_ms : 500;
    const at = st.sel && st.sel.key !== null && st.sel.key < keys.length ? st.sel.key : keys.length - 1;
    const src = at >= 0 ? keys[at] : null;
    const key = {};
    let fromMs, like;
    if (src && keyMs(part, op, at)) {
      fromMs = keyMs(part, op, at)[1];
      like = src.to !== undefined ? src.to : src.from;
      key.from = src.to !== undefined ? src.to : K.inFormOf(fromMs, like, tempo);
    } else {
      fromMs = snap(st.cursor);
      like = tempo && tempo.bpm > 0 ? '0b' : 0;
      key.from = K.inFormOf(fromMs, like, tempo);
    }
    key.to = K.inFormOf(snap(fromMs + beat), like, tempo);
    if (!(K.toMs(key.to, tempo) > K.toMs(key.from, tempo))) key.to = K.inFormOf(fromMs + beat, like, tempo);
    if (src) {
      for (const f of ['value', 'values', 'easing', 'random']) if (src[f] !== undefined) key[f] = clone(src[f]);
    } else {
      key.value = 1000;
    }
    keys.splice(at + 1, 0, key);
    st.sel.key = at + 1;
    edit(part, op, keys, `add key ${at + 1}`);
  }

  // --------------------------------------------------------------- curve

  let curveScale = null;

  function curveGeometry(part, op, w, h) {
    const spans = op.keys.map((_, k) => keyMs(part, op, k));
    const ok = spans.filter(Boolean);
    if (!ok.length) return null;
    let t0 = Math.min(...ok.map(s => s[0])), t1 = Math.max(...ok.map(s => s[1]));
    if (t1 <= t0) t1 = t0 + 1;
    let v0 = Infinity, v1 = -Infinity;
    op.keys.forEach(key => {
      for (const v of K.values(key)) { v0 = Math.min(v0, v); v1 = Math.max(v1, v); }
      if (key.random) { v0 = Math.min(v0, 0); v1 = Math.max(v1, 999); }
    });
    if (v1 - v0 < 1) { v0 -= 1; v1 += 1; }
    const pad = (v1 - v0) * 0.1;
    v0 -= pad; v1 += pad;
    const L = 46, R = 10, T = 8, B = 16;
    return {spans, t0, t1, v0, v1, L, R, T, B, w, h,
            x: t => L + (t - t0) / (t1 - t0) * (w - L - R),
            y: v => T + (1 - (v - v0) / (v1 - v0)) * (h - T - B),
            v: y => v0 + (1 - (y - T) / (h - T - B)) * (v1 - v0)};
  }

  function drawCurve() {
    const c = $('curve');
    if (!c || !st.sel) return;
    const part = partOf(st.sel.part), op = opOf(part, st.sel.op);
    if (!op) return;
    const ps = getComputedStyle(c.parentNode);
    const w = c.parentNode.clientWidth - parseFloat(ps.paddingLeft) - parseFloat(ps.paddingRight), h = 120;
    const g = sizeCanvas(c, w, h);
    g.fillStyle = css('--panel2');
    g.fillRect(0, 0, w, h);
    let geo = curveGeometry(part, op, w, h);
    if (!geo) return;
    if (drag && drag.kind === 'point' && curveScale) geo = Object.assign(geo, curveScale);
    c._geo = geo;
    g.font = '10px ' + css('--mono');
    g.fillStyle = css('--dim');
    g.textBaseline = 'middle';
    g.strokeStyle = css('--line');
    for (const v of [geo.v0 + (geo.v1 - geo.v0) * 0.1, (geo.v0 + geo.v1) / 2, geo.v1 - (geo.v1 - geo.v0) * 0.1]) {
      const y = Math.round(geo.y(v)) + 0.5;
      g.beginPath(); g.moveTo(geo.L, y); g.lineTo(w - geo.R, y); g.stroke();
      g.fillText(String(Math.round(v)), 4, y);
    }
    g.textBaseline = 'top';
    g.fillText(fmtS(Math.round(geo.t0)), geo.L, h - 13);
    const endLabel = fmtS(Math.round(geo.t1));
    g.fillText(endLabel, w - geo.R - g.measureText(endLabel).width, h - 13);
    const hue = HUES[st.parts.indexOf(part) % HUES.length];
    op.keys.forEach((key, k) => {
      const s = geo.spans[k];
      if (!s) return;
      const [S, E] = s;
      const selected = st.sel.key === k;
      if (key.random) {
        g.fillStyle = `hsla(${hue}, 60%, 60%, 0.22)`;
        const ya = geo.y(999), yb = geo.y(0);
        g.fillRect(geo.x(S), ya, geo.x(E) - geo.x(S), yb - ya);
      }
      g.strokeStyle = selected ? '#ffffff' : `hsl(${hue}, 70%, 65%)`;
      g.lineWidth = selected ? 2 : 1.5;
      g.beginPath();
      const x0 = geo.x(S), x1 = geo.x(E);
      const n = Math.max(2, Math.ceil(x1 - x0));
      for (let i = 0; i <= n; i++) {
        const t = S + (E - S) * i / n;
        const y = geo.y(K.valueAt(key, S, E, t));
        if (i) g.lineTo(geo.x(t), y); else g.moveTo(geo.x(t), y);
      }
      g.stroke();
      g.lineWidth = 1;
      const vs = K.values(key);
      [[S, vs[0]], [(S + E) / 2, vs[1]], [E, vs[2]]].forEach(([t, v]) => {
        g.beginPath();
        g.arc(geo.x(t), geo.y(v), selected ? 4.5 : 3.5, 0, Math.PI * 2);
        g.fillStyle = selected ? '#ffffff' : `hsl(${hue}, 70%, 70%)`;
        g.fill();
      });
    });
    if (st.cursor >= geo.t0 && st.cursor <= geo.t1) {
      g.fillStyle = css('--cursor');
      g.fillRect(Math.round(geo.x(st.cursor)), geo.T, 1, h - geo.T - geo.B);
    }
  }

  function pointAt(e) {
    const c = $('curve'), geo = c && c._geo;
    if (!geo) return null;
    const r = c.getBoundingClientRect();
    const x = e.clientX - r.left, y = e.clientY - r.top;
    const part = partOf(st.sel.part), op = opOf(part, st.sel.op);
    let best = null;
    op.keys.forEach((key, k) => {
      const s = geo.spans[k];
      if (!s) return;
      const vs = K.values(key);
      [s[0], (s[0] + s[1]) / 2, s[1]].forEach((t, i) => {
        const d = Math.hypot(geo.x(t) - x, geo.y(vs[i]) - y);
        // Of two points in one place, the selected key's wins.
        const score = d - (st.sel.key === k ? 0.5 : 0);
        if (d <= 7 && (!best || score < best.score)) best = {k, i, score};
      });
    });
    return best;
  }

  function hoverPoint(e) {
    if (drag) return;
    $('curve').style.cursor = pointAt(e) ? 'ns-resize' : 'default';
  }

  function startPoint(e, part, op) {
    if (e.button !== 0) return;
    const p = pointAt(e);
    if (!p) return;
    e.preventDefault();
    const geo = $('curve')._geo;
    curveScale = {v0: geo.v0, v1: geo.v1, t0: geo.t0, t1: geo.t1, x: geo.x, y: geo.y, v: geo.v};
    drag = {kind: 'point', part, op, k: p.k, i: p.i, before: clone(op.keys),
            top: $('curve').getBoundingClientRect().top};
    if (st.sel.key !== p.k) { st.sel.key = p.k; renderSelection(); }
  }

  function pointMove(e) {
    const {op, k, i} = drag;
    const v = Math.round(curveScale.v(e.clientY - drag.top));
    const keys = clone(drag.before);
    keys[k] = K.withValue(keys[k], i, v);
    op.keys = keys;
    drawCurve();
    const inp = document.querySelector(`#oppanel tr[data-k="${k}"] td[data-field="v${i}"] input`);
    if (inp) inp.value = String(v);
    renderDirty();
  }

  function pointEnd() {
    const {part, op, before, k, i} = drag;
    const after = op.keys;
    op.keys = before;
    curveScale = null;
    if (JSON.stringify(after) !== JSON.stringify(before))
      edit(part, op, after, `key ${k} ${['start', 'middle', 'end'][i]} value`);
    else drawCurve();
  }

  // ------------------------------------------------------------------ save

  function setStatus(text, kind) {
    const s = $('status');
    s.textContent = text;
    s.className = kind || '';
  }

  function save() {
    if (st.saving) return st.saving;
    const dirty = st.parts.filter(isDirty);
    if (!dirty.length) { setStatus('Nothing to save'); return Promise.resolve(); }
    st.saving = saveParts(dirty).finally(() => { st.saving = null; renderDirty(); });
    renderDirty();
    return st.saving;
  }

  async function saveParts(dirty) {
    setStatus(`Saving ${dirty.map(p => p.file).join(', ')}…`);
    let show = null;
    const saved = new Set(), results = [];
    for (const part of dirty) {
      const body = {file: part.file, revision: part.revision,
                    operators: changedOps(part).map(o => ({index: o.index, keys: o.keys}))};
      let r;
      try {
        r = await api('POST', '/api/save', body);
      } catch (err) {
        r = {status: 0, data: {error: 'the studio server does not answer: ' + err.message}};
      }
      const d = r.data || {};
      if (r.status === 200 && d.ok) {
        saved.add(part.file);
        show = d.show;
        st.refused.delete(part.file);
        st.conflict.delete(part.file);
        results.push({part, build: d.build, ok: true});
      } else if (r.status === 422) {
        st.refused.set(part.file, {error: d.error || 'refused', operator: d.operator, key: d.key, field: d.field});
        results.push({part, ok: false, error: d.error, status: 422});
        if (d.operator !== undefined && d.operator !== null && opOf(part, d.operator))
          st.sel = {part: part.number, op: d.operator, key: d.key === undefined ? null : d.key};
      } else if (r.status === 409) {
        st.conflict.set(part.file, d.error || `${part.file} changed on disk`);
        results.push({part, ok: false, error: d.error, status: 409});
      } else {
        st.refused.set(part.file, {error: d.error || `the server answered ${r.status}`});
        results.push({part, ok: false, error: d.error || `status ${r.status}`, status: r.status});
      }
    }
    if (show) {
      const keep = new Set(st.parts.filter(p => isDirty(p) && !saved.has(p.file)).map(p => p.file));
      adoptShow(show, keep);
      st.undo = st.undo.filter(e => !saved.has(e.file));
      st.redo = st.redo.filter(e => !saved.has(e.file));
    }
    showResults(results);
    buildRows();
    renderFindings();
    renderPanel();
    drawView();
    const bad = results.filter(r => !r.ok);
    if (bad.length) setStatus(bad.map(r => `${r.part.file}: ${r.error}`).join('; '), 'error');
    else setStatus(`Saved ${[...saved].join(', ')}`, 'ok');
  }

  function showResults(results) {
    const box = $('buildout');
    box.textContent = '';
    box.classList.remove('dim');
    for (const r of results) {
      const d = el('div', 'result ' + (r.ok && r.build && r.build.status === 0 ? 'ok' : 'bad'));
      if (r.ok) {
        d.append(el('div', 'rhead', `${r.part.file} saved · build ${r.build ? 'exit ' + r.build.status : 'not run'}`));
        if (r.build) {
          d.append(el('div', 'mono cmd', r.build.command || ''));
          d.append(el('pre', 'output', r.build.output || '(no output)'));
        }
      } else {
        d.append(el('div', 'rhead', `${r.part.file} not saved (${r.status || 'no answer'})`));
        d.append(el('div', 'msg', r.error || ''));
        if (r.status === 409) {
          const b = el('button', '', `Reload ${r.part.file} (drops its unsaved edits)`);
          b.addEventListener('click', () => reloadPart(r.part.file));
          d.append(b);
        } else {
          d.append(el('div', 'dim', 'Nothing was written.'));
        }
      }
      box.append(d);
    }
  }

  async function reloadPart(file) {
    const r = await api('GET', '/api/show');
    if (r.status !== 200) { setStatus('Reload failed: ' + ((r.data && r.data.error) || r.status), 'error'); return; }
    const keep = new Set(st.parts.filter(p => isDirty(p) && p.file !== file).map(p => p.file));
    adoptShow(r.data, keep);
    st.conflict.delete(file);
    st.refused.delete(file);
    st.undo = st.undo.filter(e => e.file !== file);
    st.redo = st.redo.filter(e => e.file !== file);
    buildRows();
    renderFindings();
    renderPanel();
    drawView();
    setStatus(`Reloaded ${file} from disk`, 'ok');
  }

  function renderFindings() {
    const box = $('findings');
    box.textContent = '';
    const fs = (st.show && st.show.findings) || [];
    if (!fs.length) box.append(el('div', 'dim', 'The show check finds nothing.'));
    for (const f of fs) box.append(findingEl(f));
  }

  // ---------------------------------------------------------------- player

  let polling = null;

  // A player busy with a frame may miss one answer: the bar keeps its last
  // state (and its buttons) until three answers in a row are missing.
  const PLAYER_MISSES = 3;
  let playerMisses = 0;

  function showPlayer(p) {
    if (!(p && p.connected) && st.player && st.player.connected && ++playerMisses < PLAYER_MISSES) return;
    if (p && p.connected) playerMisses = 0;
    st.player = p;
    const s = $('playerstate');
    if (p && p.connected) {
      s.className = 'on';
      s.textContent = `player ${p.playing ? 'playing' : 'paused'} at ${timeText(p.time_ms)}`;
      if (p.playing && $('follow').checked) {
        setCursor(p.time_ms);
        const vis = visibleMs();
        if (p.time_ms < st.view.start || p.time_ms > st.view.start + vis * 0.95) {
          st.view.start = p.time_ms - vis * 0.05;
          clampView();
          drawView();
        }
      }
    } else {
      s.className = 'off';
      s.textContent = 'no player: ' + ((p && (p.reason || p.error)) || 'no answer');
    }
    // The buttons stay usable: a command's reply says what became of it.
    $('playerbar').classList.toggle('no-player', !(p && p.connected));
    drawCursor();
  }

  async function pollPlayer() {
    try {
      const r = await api('GET', '/api/player');
      showPlayer(r.status === 200 ? r.data : {connected: false, reason: (r.data && r.data.error) || `status ${r.status}`});
    } catch (err) {
      showPlayer({connected: false, reason: 'the studio server does not answer'});
    }
    polling = setTimeout(pollPlayer, 200);
  }

  async function playerCommand(body) {
    st.playerCommand = {sent: body, reply: null};
    try {
      const r = await api('POST', '/api/player', body);
      st.playerCommand.reply = {status: r.status, data: r.data};
      showPlayer(r.status === 200 ? r.data : {connected: false, reason: (r.data && r.data.error) || `status ${r.status}`});
    } catch (err) {
      showPlayer({connected: false, reason: 'the studio server does not answer'});
    }
  }

  // ----------------------------------------------------------------- music

  async function loadMusic() {
    if (!st.show.music) {
      st.music = {state: 'none', text: 'this show has no music (data/music.ogg)', peaks: null};
      return;
    }
    try {
      const r = await fetch('/api/music', {headers: {'X-Orvath-Token': token}, cache: 'no-store'});
      if (r.status === 404) { st.music = {state: 'none', text: 'this show has no music', peaks: null}; return; }
      if (!r.ok) throw new Error(`the server answered ${r.status}`);
      const bytes = await r.arrayBuffer();
      const ctx = new OfflineAudioContext(2, 44100, 44100);
      const buffer = await ctx.decodeAudioData(bytes);
      st.music = {state: 'ready', text: '', peaks: buildPeaks(buffer)};
    } catch (err) {
      st.music = {state: 'error', text: 'the music cannot be decoded: ' + (err && err.message || err), peaks: null};
    }
  }

  // ------------------------------------------------------------------ start

  function wire() {
    $('undo').addEventListener('click', undo);
    $('redo').addEventListener('click', redo);
    $('save').addEventListener('click', () => save());
    $('zoomin').addEventListener('click', () => zoomAround(1.5, zoomX()));
    $('zoomout').addEventListener('click', () => zoomAround(1 / 1.5, zoomX()));
    $('zoomfit').addEventListener('click', () => { st.view.px = minPx(); st.view.start = 0; clampView(); drawView(); });
    $('play').addEventListener('click', () => playerCommand({command: 'play'}));
    $('pause').addEventListener('click', () => playerCommand({command: 'pause'}));
    $('seek').addEventListener('click', () => playerCommand({command: 'seek', time_ms: Math.round(st.cursor)}));
    for (const id of ['ruler', 'wave', 'sections']) $(id).addEventListener('mousedown', startPan);
    $('hsthumb').addEventListener('mousedown', startThumb);
    $('hstrack').addEventListener('mousedown', e => {
      if (e.target !== $('hstrack')) return;
      const r = $('hsthumb').getBoundingClientRect();
      scrollBy((e.clientX < r.left ? -1 : 1) * visibleMs() * 0.8);
    });
    $('timeline').addEventListener('wheel', onWheel, {passive: false});
    $('rows').addEventListener('scroll', () => drawGrid());
    window.addEventListener('resize', () => { clampView(); drawView(); drawCurve(); });
    window.addEventListener('keydown', onKey);
    window.addEventListener('beforeunload', e => {
      if (st.parts.some(isDirty)) { e.preventDefault(); e.returnValue = ''; }
    });
  }

  // Zoom buttons keep the cursor in place when it is in view, else the middle.
  function zoomX() {
    const x = xOf(st.cursor);
    return x >= 0 && x <= trackW() ? x : trackW() / 2;
  }

  function onKey(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    const typing = /^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName) && e.target.type !== 'checkbox';
    const k = e.key.toLowerCase();
    if (ctrl && k === 's') {
      e.preventDefault();
      if (typing) e.target.blur();
      save();
    } else if (ctrl && !typing && ((k === 'z' && e.shiftKey) || k === 'y')) {
      e.preventDefault();
      redo();
    } else if (ctrl && !typing && k === 'z') {
      e.preventDefault();
      undo();
    } else if (!typing && (e.key === 'Delete') && st.sel && st.sel.key !== null) {
      const part = partOf(st.sel.part);
      deleteKey(part, opOf(part, st.sel.op), st.sel.key);
    }
  }

  async function start() {
    wire();
    const r = await api('GET', '/api/show');
    if (r.status !== 200) {
      const msg = (r.data && r.data.error) || `the server answered ${r.status}`;
      setStatus('The show cannot be read: ' + msg, 'error');
      throw new Error(msg);
    }
    adoptShow(r.data, null);
    $('folder').textContent = `${r.data.folder} · ${r.data.sources}`;
    $('folder').title = `sources: ${r.data.folder}/${r.data.sources}, player home: ${r.data.folder}/${r.data.home}`;
    st.view.px = minPx();
    buildRows();
    renderFindings();
    drawView();
    pollPlayer();
    await loadMusic();
    drawWave();
    document.body.classList.add('ready');
  }

  const ready = start();

  window.studio = {
    ready,
    keyRect(part, op, k) {
      const p = partOf(part), o = opOf(p, op);
      if (!o) return null;
      const list = barEls.get(rowKey(p, o)) || [];
      const hit = list.find(b => b.k === k);
      if (!hit || !hit.el.isConnected) return null;
      const r = hit.el.getBoundingClientRect();
      return {x: r.left, y: r.top, width: r.width, height: r.height};
    },
    pxPerMs: () => st.view.px,
    viewStartMs: () => st.view.start,
    select: (part, op) => select(part, op, null),
    cursorMs: () => st.cursor,
    // Resolves when the save under way (if any) has its replies.
    saved: () => st.saving || Promise.resolve(),
    state() {
      return {
        parts: st.parts.map(p => ({number: p.number, file: p.file, name: p.name, revision: p.revision,
                                   dirty: isDirty(p), tempo: p.tempo, window_ms: p.window_ms,
                                   operators: p.operators.map(o => ({index: o.index, type: o.type, name: o.name,
                                                                     file: o.file, keys: clone(o.keys)}))})),
        dirty: st.parts.filter(isDirty).map(p => p.file),
        selected: st.sel ? Object.assign({}, st.sel) : null,
        refused: Object.fromEntries(st.refused),
        conflicts: Object.fromEntries(st.conflict),
        undo: st.undo.length,
        redo: st.redo.length,
        music: st.music.state,
        player: st.player,
        playerCommand: st.playerCommand || null,
        view: {startMs: st.view.start, pxPerMs: st.view.px},
      };
    },
  };
})();
