// Applies edit batches from the host and posts events back to it. Node ids are the host's; 0 is the root
// container. Listeners are delegated: one document listener per event type finds the elements on the way up that
// listen, applies their prevent-default/stop-propagation flags at once, and posts one message per DOM event.
(() => {
  'use strict';
  const SVG = 'http://www.w3.org/2000/svg';
  const nodes = [];
  const installed = new Set();
  const docTypes = new Set();
  let graveyard = [];
  let sweep = 0;
  const post = (m) => window.webkit.messageHandlers.zelk.postMessage(m);

  const CONTROLS = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'FIELDSET']);
  const DISABLED = 'button:disabled, input:disabled, select:disabled, textarea:disabled';

  // Events that do not bubble reach a document listener only in the capture phase, and only their target's
  // listener hears them.
  const NOT_BUBBLING = new Set(['focus', 'blur', 'mouseenter', 'mouseleave', 'pointerenter', 'pointerleave',
                                'load', 'error', 'scroll']);

  function onEvent(ev) {
    const t = ev.target;
    // Nothing reaches the host from a disabled control (or one in a disabled fieldset).
    if (t && t.closest && t.closest(DISABLED)) return;
    const path = [];
    const bubbling = !NOT_BUBBLING.has(ev.type);
    let prevent = false, stopped = false, heard = false;
    for (let n = ev.target; n && n !== document; n = bubbling ? n.parentNode : null) {
      const l = n.__zl;
      if (!l) {
        // The host checks controls against its latest render, which the page may not show yet.
        if (n.__zid !== undefined && CONTROLS.has(n.tagName)) path.push(n.__zid);
        continue;
      }
      const f = l[ev.type];
      if (f === undefined) {
        if (CONTROLS.has(n.tagName)) path.push(n.__zid);
        continue;
      }
      path.push(n.__zid);
      heard = true;
      if (f & 1) prevent = true;
      if (f & 2) { stopped = true; break; }
    }
    const doc = bubbling && !stopped && docTypes.has(ev.type);
    if (prevent) ev.preventDefault();
    if (stopped && bubbling) ev.stopPropagation();
    if (!heard && !doc) return;
    const m = { target: (t && t.__zid) || 0, path, type: ev.type,
                ctrl: !!ev.ctrlKey, alt: !!ev.altKey, shift: !!ev.shiftKey, meta: !!ev.metaKey };
    if (t && t.value !== undefined && t.value !== null) m.value = String(t.value);
    if (t && t.checked !== undefined) m.checked = !!t.checked;
    if (typeof ev.key === 'string') m.key = ev.key;
    if (typeof ev.clientX === 'number') { m.x = ev.clientX; m.y = ev.clientY; }
    // A scroll event carries where its element is scrolled to (a long list draws only what is in view).
    if (ev.type === 'scroll' && t && typeof t.scrollTop === 'number') { m.x = t.scrollLeft; m.y = t.scrollTop; }
    // Files dropped from outside (WebKit shows them as files or as a URI list): the host knows their paths from
    // the native drop and adds them; the page never reads their content.
    if (ev.type === 'drop' && fromOutside(ev.dataTransfer)) m.files = true;
    post(m);
  }

  // Key combos whose default is prevented as the key goes down, before any element or the web view's own
  // bindings see it (the host's answer would come too late). Same rules as the host's key_combo_matches.
  const combos = new Map();
  function comboMatches(c, ev) {
    const parts = c.split('+');
    let key = parts.pop();
    if (key === '' && parts.length && parts[parts.length - 1] === '') { parts.pop(); key = '+'; }
    const has = (m) => parts.includes(m);
    if (parts.some((m) => m !== 'Ctrl' && m !== 'Alt' && m !== 'Shift' && m !== 'Meta')) return false;
    if (ev.ctrlKey !== has('Ctrl') || ev.altKey !== has('Alt') || ev.metaKey !== has('Meta')) return false;
    if (has('Shift') && !ev.shiftKey) return false;
    return typeof ev.key === 'string' && ev.key.length === key.length && ev.key.toLowerCase() === key.toLowerCase();
  }
  function onKeyCapture(ev) {
    const list = combos.get(ev.type);
    if (list && list.some((c) => comboMatches(c, ev))) ev.preventDefault();
  }
  function preventKeys(type, list) {
    if (!combos.has(type) && list.length) window.addEventListener(type, onKeyCapture, true);
    if (combos.has(type) && !list.length) window.removeEventListener(type, onKeyCapture, true);
    if (list.length) combos.set(type, list); else combos.delete(type);
  }

  function install(type) {
    if (installed.has(type)) return;
    installed.add(type);
    document.addEventListener(type, onEvent, NOT_BUBBLING.has(type));
  }

  function forget(n) {
    if (n.__zid !== undefined) nodes[n.__zid] = undefined;
    for (let c = n.firstChild; c; c = c.nextSibling) forget(c);
  }

  function bury(n) {
    graveyard.push(n);
    if (!sweep) sweep = setTimeout(() => { sweep = 0; const g = graveyard; graveyard = []; for (const x of g) forget(x); }, 200);
  }

  function make(id, n) { n.__zid = id; nodes[id] = n; }

  // Writes a field's value. In the focused field the caret stays next to the text around it that did not change:
  // a refused keystroke puts the caret back where it was before it.
  function setValue(n, v) {
    const old = n.value;
    if (old === v) return;
    let at = -1;
    if (n === document.activeElement) {
      try { at = typeof n.selectionEnd === 'number' ? n.selectionEnd : -1; } catch (e) { at = -1; }
    }
    n.value = v;
    if (at < 0) return;
    let pre = 0;
    while (pre < old.length && pre < v.length && old[pre] === v[pre]) pre++;
    let suf = 0;
    while (suf < old.length - pre && suf < v.length - pre && old[old.length - 1 - suf] === v[v.length - 1 - suf]) suf++;
    const caret = at <= pre ? at : at >= old.length - suf ? v.length - (old.length - at) : v.length - suf;
    try { n.setSelectionRange(caret, caret); } catch (e) { /* a field without a caret */ }
  }

  const typeset = (el, tex) => {
    if (typeof window.zelkTypeset === 'function') { window.zelkTypeset(el, tex); return; }
    if (!window.katex) return;
    try { window.katex.render(tex, el, { throwOnError: false }); } catch (e) { /* keeps the fallback */ }
  };

  function apply(batch) {
    const late = [];
    for (let i = 0; i < batch.length; i++) {
      const e = batch[i];
      switch (e[0]) {
        case 0: make(e[1], e[3] === 1 ? document.createElementNS(SVG, e[2]) : document.createElement(e[2])); break;
        case 1: make(e[1], document.createTextNode(e[2])); break;
        case 2: make(e[1], document.createComment('')); break;
        case 3: nodes[e[1]].setAttribute(e[2], e[3]); break;
        case 4: nodes[e[1]].removeAttribute(e[2]); break;
        case 5: {
          const n = nodes[e[1]];
          if (e[2] === 'value') setValue(n, e[3]); else n[e[2]] = e[3] === 'true';
          break;
        }
        case 6: nodes[e[1]].data = e[2]; break;
        case 7: nodes[e[2]].insertBefore(nodes[e[1]], e[3] ? nodes[e[3]] : null); break;
        case 8: { const n = nodes[e[1]]; n.remove(); bury(n); break; }
        case 9: { const n = nodes[e[1]]; const old = Array.prototype.slice.call(n.childNodes);
                  n.textContent = ''; for (const c of old) bury(c); break; }
        case 10: {
          if (e[1] === 0) { docTypes.add(e[2]); preventKeys(e[2], e[4] ? e[4].split('\n') : []); }
          else { const n = nodes[e[1]]; (n.__zl || (n.__zl = {}))[e[2]] = e[3]; }
          install(e[2]);
          break;
        }
        case 11: {
          if (e[1] === 0) { docTypes.delete(e[2]); preventKeys(e[2], []); }
          else { const n = nodes[e[1]]; if (n.__zl) delete n.__zl[e[2]]; }
          break;
        }
        case 12: late.push(() => { const n = nodes[e[1]]; if (n && n.focus) n.focus(); }); break;
        case 13: late.push(() => { const n = nodes[e[1]]; if (n) typeset(n, e[2]); }); break;
      }
    }
    for (const f of late) f();
    // A page script (a benchmark, a test) may ask to learn when a batch is in.
    if (typeof window.__zelkAfterApply === 'function') window.__zelkAfterApply();
  }

  // A file dropped outside a drop target must not open as a page (nor land as its URI in a text field).
  const fromOutside = (dt) => { const t = Array.from((dt && dt.types) || []); return t.includes('Files') || t.includes('text/uri-list'); };
  const guard = (ev) => { if (fromOutside(ev.dataTransfer)) ev.preventDefault(); };
  window.addEventListener('dragover', guard);
  window.addEventListener('drop', guard);
  // Enter in a form field submits the form, which would load the page again and lose every state.
  document.addEventListener('submit', (ev) => ev.preventDefault(), true);

  window.__zelk = { apply, nodes };
  document.addEventListener('DOMContentLoaded', () => {
    make(0, document.getElementById('zelk-root'));
    post({ type: '__ready', target: 0, path: [] });
  });
})();
