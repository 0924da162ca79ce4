// Keys of a timeline as the studio reads and writes them: times in their
// source form (a number is show milliseconds, "12b" or "12.5b" is beats of
// the part's tempo), the snapping of moved times, and the value a key gives
// over its span (the player's envelope).
'use strict';

const OrvathKeys = (() => {
  // A part's tempo as {bpm, offset_ms}, or null.
  function beatMs(tempo) {
    return 60000 / tempo.bpm;
  }

  function isBeats(v) {
    return typeof v === 'string' && /^-?(\d+(\.\d*)?|\.\d+)b$/.test(v);
  }

  // Show milliseconds of a source time, NaN when it is not one.
  function toMs(v, tempo) {
    if (typeof v === 'number' && isFinite(v)) return v;
    if (isBeats(v) && tempo && tempo.bpm > 0) return tempo.offset_ms + parseFloat(v) * beatMs(tempo);
    return NaN;
  }

  // "12b", "12.5b", "12.125b": beats with at most three decimals.
  function beatsText(beats) {
    let s = (Math.round(beats * 1000) / 1000).toFixed(3).replace(/\.?0+$/, '');
    if (s === '-0') s = '0';
    return s + 'b';
  }

  // A time in ms written in the form of `like` (the value it replaces).
  function inFormOf(ms, like, tempo) {
    if (isBeats(like) && tempo && tempo.bpm > 0) return beatsText((ms - tempo.offset_ms) / beatMs(tempo));
    return Math.round(ms);
  }

  // The source text of a time typed by the author: a number or "Nb", or null.
  function parseTyped(text) {
    const t = String(text).trim();
    if (/^-?\d+(\.\d+)?$/.test(t)) return Math.round(parseFloat(t));
    if (isBeats(t)) return beatsText(parseFloat(t));
    return null;
  }

  // The beat grid a part snaps to: its own tempo, else the music's beats,
  // else none (whole milliseconds).
  function snapper(tempo, grid) {
    if (tempo && tempo.bpm > 0) {
      const b = beatMs(tempo);
      return ms => tempo.offset_ms + Math.round((ms - tempo.offset_ms) / b) * b;
    }
    if (grid && grid.beats && grid.beats.length) {
      const beats = grid.beats;
      return ms => {
        let lo = 0, hi = beats.length - 1;
        while (hi - lo > 1) {
          const mid = (lo + hi) >> 1;
          if (beats[mid] <= ms) lo = mid; else hi = mid;
        }
        return Math.abs(beats[lo] - ms) <= Math.abs(beats[hi] - ms) ? beats[lo] : beats[hi];
      };
    }
    return null;
  }

  // The smallest step a snapped end keeps from the other end.
  function gridStep(tempo, grid) {
    if (tempo && tempo.bpm > 0) return beatMs(tempo);
    if (grid && grid.beat_ms) return grid.beat_ms;
    return 1;
  }

  // A key moved or resized by `dms` milliseconds. mode: "move" (both ends),
  // "from" or "to" (that end); free: no snapping. Returns the new key (a
  // copy keeping every other field as it was), or null when nothing moves.
  function dragKey(key, mode, dms, opts) {
    const {tempo, grid, free} = opts;
    const from = toMs(key.from, tempo), to = toMs(key.to, tempo);
    if (!isFinite(from) || !isFinite(to)) return null;
    const snap = free ? null : snapper(tempo, grid);
    let nf = from, nt = to;
    if (mode === 'move') {
      nf = snap ? snap(from + dms) : from + dms;
      nt = to + (nf - from);
    } else if (mode === 'from') {
      nf = snap ? snap(from + dms) : from + dms;
      const step = snap ? gridStep(tempo, grid) : 1;
      if (nf > to - step) nf = snap ? snap(to - step) : to - step;
      if (nf >= to) nf = to - 1;
    } else {
      nt = snap ? snap(to + dms) : to + dms;
      const step = snap ? gridStep(tempo, grid) : 1;
      if (nt < from + step) nt = snap ? snap(from + step) : from + step;
      if (nt <= from) nt = from + 1;
    }
    const out = Object.assign({}, key);
    out.from = mode === 'to' ? key.from : inFormOf(nf, key.from, tempo);
    out.to = mode === 'from' ? key.to : inFormOf(nt, key.to, tempo);
    if (out.from === key.from && out.to === key.to) return null;
    if (!(toMs(out.from, tempo) < toMs(out.to, tempo))) return null;
    return out;
  }

  // Start, middle and end values of a key.
  function values(key) {
    if (Array.isArray(key.values) && key.values.length === 3) return key.values.slice();
    if (typeof key.value === 'number') return [key.value, key.value, key.value];
    return [0, 0, 0];
  }

  // The key with value i (0 start, 1 middle, 2 end) set: "value" becomes
  // "values" in its place when the three differ, every other field stays.
  function withValue(key, i, v) {
    const vs = values(key);
    vs[i] = v;
    const out = {};
    let placed = false;
    for (const [name, old] of Object.entries(key)) {
      if (name === 'value' || name === 'values') {
        if (!placed) {
          if (vs[0] === vs[1] && vs[1] === vs[2] && name === 'value') out.value = vs[0];
          else out.values = vs;
          placed = true;
        }
      } else {
        out[name] = old;
      }
    }
    if (!placed) out.values = vs;
    return out;
  }

  // Easing 0 linear, 1 sine, 2 cosine (names or numbers; other numbers are linear).
  function easingOf(key) {
    const e = key.easing;
    if (e === 'sine' || e === 1) return 1;
    if (e === 'cosine' || e === 2) return 2;
    return 0;
  }

  const riseSine = u => Math.sin(u * Math.PI / 2);
  const riseCosine = u => 1 - Math.sin(Math.PI / 2 + u * Math.PI / 2);

  function easeIn(a, b, u, easing) {
    const f = easing === 1 ? riseSine(u) : easing === 2 ? riseCosine(u) : u;
    return a + (b - a) * f;
  }

  function easeOut(a, b, u, easing) {
    const f = easing === 1 ? riseCosine(u) : easing === 2 ? riseSine(u) : u;
    return a + (b - a) * f;
  }

  // The key's value at show time t (from ms S to E): start to middle over
  // the first half, middle to end over the second.
  function valueAt(key, S, E, t) {
    const [a, m, b] = values(key);
    const easing = easingOf(key);
    const mid = (S + E) / 2;
    if (t <= S) return a;
    if (t >= E) return b;
    if (t < mid) return easeIn(a, m, mid > S ? (t - S) / (mid - S) : 1, easing);
    return easeOut(m, b, E > mid ? (t - mid) / (E - mid) : 1, easing);
  }

  return {toMs, isBeats, beatsText, inFormOf, parseTyped, snapper, dragKey, values, withValue,
          easingOf, riseSine, riseCosine, valueAt};
})();
