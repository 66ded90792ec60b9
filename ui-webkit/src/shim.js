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
  // Through the window's web-process extension when it gave this page its native function (an event as
  // positional arguments), else through the script message handler (an event as an object).
  const native = window.__zelkNative;
  if (native) delete window.__zelkNative;
  const post = native
    ? (m) => native(m.type, m.target, m.path.join(','),
                    (m.ctrl ? 1 : 0) | (m.alt ? 2 : 0) | (m.shift ? 4 : 0) | (m.meta ? 8 : 0) | (m.checked ? 16 : 0) |
                    (m.files ? 32 : 0),
                    m.value === undefined ? '' : m.value, m.key === undefined ? '' : m.key,
                    m.x === undefined ? 0 : m.x, m.y === undefined ? 0 : m.y)
    : (m) => window.webkit.messageHandlers.zelk.postMessage(m);

  const CONTROLS = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'FIELDSET', 'ZELK-LINES']);
  const DISABLED = 'button:disabled, input:disabled, select:disabled, textarea:disabled, zelk-lines:disabled';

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

  // ---- A textarea shown as one block per line ----
  // The web view lays out a textarea's whole text again at every keystroke, so typing in a long one grows with
  // the text after the caret. A textarea marked with LINES_ATTR is shown as <zelk-lines>, an editable element with
  // one block per line, which the web view edits line by line. It keeps the textarea's face towards the host and
  // page scripts: value, selectionStart/End, setSelectionRange, readOnly, disabled (also from a fieldset),
  // placeholder, input events.
  const LINES_ATTR = 'data-zelk-lines';
  const isBlock = (n) => n.nodeName === 'DIV' || n.nodeName === 'P' || n.nodeName === 'ZELK-LINES';

  // Walks the field's content as text: a block starts and ends a line, a <br> breaks one unless it closes its
  // block. `at(piece)` hears every place text may sit: [value offset, node, node offset].
  function readLines(root, at) {
    let s = '', started = false, gap = false;
    const put = (t, node, off) => {
      if (gap) { s += '\n'; gap = false; }
      if (at) at(s.length, node, off);
      s += t;
      started = true;
    };
    const walk = (n) => {
      for (let c = n.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) put(c.data, c, 0);
        else if (c.nodeName === 'BR') put(c.nextSibling || !isBlock(n) ? '\n' : '', n, Array.prototype.indexOf.call(n.childNodes, c));
        else if (c.nodeType === 1) {
          const block = isBlock(c);
          if (block && started) gap = true;
          if (block && !c.firstChild) continue;
          walk(c);
          if (block && started) gap = true;
        }
      }
    };
    walk(root);
    return s;
  }

  function lineBlock(text) {
    const d = document.createElement('div');
    if (text) d.textContent = text; else d.appendChild(document.createElement('br'));
    return d;
  }

  // Writes a value, replacing only the lines between the unchanged first and last ones.
  function writeLines(root, v) {
    const lines = v === '' ? [] : v.split('\n');
    const kids = Array.prototype.slice.call(root.childNodes);
    const plain = kids.every((k) => k.nodeName === 'DIV');
    const old = plain ? kids.map((k) => readLines(k)) : [];
    if (!plain) root.textContent = '';
    let pre = 0;
    while (pre < old.length && pre < lines.length && old[pre] === lines[pre]) pre++;
    let suf = 0;
    while (suf < old.length - pre && suf < lines.length - pre &&
           old[old.length - 1 - suf] === lines[lines.length - 1 - suf]) suf++;
    const before = plain && suf ? kids[kids.length - suf] : null;
    if (plain) for (let i = pre; i < kids.length - suf; i++) kids[i].remove();
    const f = document.createDocumentFragment();
    for (let i = pre; i < lines.length - suf; i++) f.appendChild(lineBlock(lines[i]));
    root.insertBefore(f, before);
  }

  // The value offset of a DOM position inside the field.
  function offsetOf(root, node, off) {
    let found = -1;
    readLines(root, (at, n, o) => {
      if (found >= 0) return;
      if (n === node && n.nodeType === 3) found = at + Math.min(off, n.data.length);
      else if (n === node && o >= off) found = at;
    });
    if (found >= 0) return found;
    // A position between blocks: the end of everything before it.
    const r = document.createRange();
    r.setStart(root, 0);
    try { r.setEnd(node, off); } catch (e) { return 0; }
    const copy = document.createElement('div');
    copy.appendChild(r.cloneContents());
    return readLines(copy).length;
  }

  // The DOM position of a value offset.
  function positionOf(root, pos) {
    let best = [root, 0];
    readLines(root, (at, n, o) => {
      if (at <= pos) best = n.nodeType === 3 ? [n, Math.min(pos - at, n.data.length)] : [n, o];
    });
    return best;
  }

  class LinesField extends HTMLElement {
    static get formAssociated() { return true; }
    static get observedAttributes() { return ['readonly', 'disabled']; }
    constructor() {
      super();
      this.formOff = false;
      this.sent = '';
      this.addEventListener('input', () => {
        const v = this.value;
        this.sent = v;
        if (v === '' && this.firstChild) this.textContent = '';  // the placeholder shows again
      }, true);
      // A change made without an input event (a WebDriver clear) reaches the host when the field loses focus.
      this.addEventListener('focusout', () => {
        if (this.value !== this.sent) this.dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    connectedCallback() {
      this.fit();
      this.editable();
    }
    // As tall as the textarea it stands for; measured once it is shown.
    fit() {
      if (this.style.height || !this.parentNode) return;
      const t = document.createElement('textarea');
      for (const a of ['style', 'rows', 'cols']) if (this.hasAttribute(a)) t.setAttribute(a, this.getAttribute(a));
      this.parentNode.insertBefore(t, this);
      const h = t.getBoundingClientRect().height;
      t.remove();
      if (h > 0) { this.style.height = h + 'px'; return; }
      const o = new ResizeObserver(() => { if (this.offsetHeight > 0) { o.disconnect(); this.fit(); } });
      o.observe(this);
    }
    attributeChangedCallback() { this.editable(); }
    formDisabledCallback(off) { this.formOff = off; this.editable(); }
    editable() {
      if (this.readOnly || this.disabled || this.formOff) this.removeAttribute('contenteditable');
      else if (this.getAttribute('contenteditable') !== 'plaintext-only') this.setAttribute('contenteditable', 'plaintext-only');
    }
    get value() { return readLines(this); }
    set value(v) { v = String(v); writeLines(this, v); this.sent = v; }
    get type() { return 'textarea'; }
    get readOnly() { return this.hasAttribute('readonly'); }
    set readOnly(on) { this.toggleAttribute('readonly', !!on); }
    get disabled() { return this.hasAttribute('disabled'); }
    set disabled(on) { this.toggleAttribute('disabled', !!on); }
    get placeholder() { return this.getAttribute('placeholder') || ''; }
    set placeholder(v) { this.setAttribute('placeholder', v); }
    caret(end) {
      const sel = window.getSelection();
      if (!sel || !sel.rangeCount || !this.contains(sel.anchorNode)) return 0;
      const r = sel.getRangeAt(0);
      return end ? offsetOf(this, r.endContainer, r.endOffset) : offsetOf(this, r.startContainer, r.startOffset);
    }
    get selectionStart() { return this.caret(false); }
    get selectionEnd() { return this.caret(true); }
    setSelectionRange(a, b) {
      const sel = window.getSelection();
      if (!sel) return;
      const [an, ao] = positionOf(this, a);
      const [bn, bo] = positionOf(this, b);
      const r = document.createRange();
      r.setStart(an, ao);
      r.setEnd(bn, bo);
      sel.removeAllRanges();
      sel.addRange(r);
    }
    select() { this.setSelectionRange(0, this.value.length); }
  }
  customElements.define('zelk-lines', LinesField);
  const linesStyle = document.createElement('style');
  linesStyle.textContent =
    'zelk-lines{display:block;overflow:auto;white-space:pre-wrap;overflow-wrap:break-word;cursor:text;' +
    'background-color:white;color:black;text-align:start;line-height:normal}' +
    'zelk-lines:empty::before{content:attr(placeholder);color:darkGray;pointer-events:none}' +
    'zelk-lines:focus-visible{outline-offset:-2px}' +
    'zelk-lines:disabled,zelk-lines[readonly]{cursor:default}' +
    'zelk-lines:disabled{color:rgba(0,0,0,0.4)}';
  document.head.appendChild(linesStyle);

  // Puts a <zelk-lines> in the place of the textarea with that id, before the textarea is in the page.
  function linesField(id) {
    const t = nodes[id];
    if (t.tagName !== 'TEXTAREA') return t;
    const f = document.createElement('zelk-lines');
    for (const a of Array.from(t.attributes)) f.setAttribute(a.name, a.value);
    if (t.__zl) f.__zl = t.__zl;
    if (t.parentNode) t.replaceWith(f);
    make(id, f);
    return f;
  }

  // The elements that had the focus, the latest last, and among them those that lost it to a surface opening over
  // them (the page under it went inert). When a batch leaves nothing focused (the surface closed), the latest of
  // those that can take it again gets it back; while they are still covered the return waits for a later batch,
  // until the user focuses something. A control that merely went away (a button removed once pressed) gives the
  // focus to nobody, so that keys never land in a field far from where the user was.
  const focusTrail = [];
  const coveredOnce = new WeakSet();
  let focusOwed = false;
  document.addEventListener('focusin', (ev) => {
    const t = ev.target;
    if (!(t instanceof Element)) return;
    const at = focusTrail.indexOf(t);
    if (at >= 0) focusTrail.splice(at, 1);
    focusTrail.push(t);
    if (focusTrail.length > 32) focusTrail.shift();
    focusOwed = false;
  }, true);
  // The page may blur an element that went inert only when it next paints: such an element has lost it already.
  const unfocused = () => { const a = document.activeElement; return !a || a === document.body || !!a.closest('[inert]'); };
  function giveFocusBack() {
    let waiting = false;
    for (let i = focusTrail.length - 1; i >= 0; i--) {
      const el = focusTrail[i];
      if (!el.isConnected) { focusTrail.splice(i, 1); continue; }
      if (!coveredOnce.has(el)) continue;
      if (el.disabled || el.closest('[inert]')) { waiting = true; continue; }
      try { el.focus({ preventScroll: true }); } catch (e) { /* an element that takes no focus */ }
      if (document.activeElement === el) { coveredOnce.delete(el); focusOwed = false; return; }
    }
    focusOwed = waiting;
  }

  function apply(batch) {
    const late = [];
    const focused = document.activeElement;
    for (let i = 0; i < batch.length; i++) {
      const e = batch[i];
      switch (e[0]) {
        case 0: make(e[1], e[3] === 1 ? document.createElementNS(SVG, e[2]) : document.createElement(e[2])); break;
        case 1: make(e[1], document.createTextNode(e[2])); break;
        case 2: make(e[1], document.createComment('')); break;
        case 3: (e[2] === LINES_ATTR ? linesField(e[1]) : nodes[e[1]]).setAttribute(e[2], e[3]); break;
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
    // Moving an element (a keyed list reordered around it) takes the focus from it on the way; the element that
    // had it gets it back where it now stands. One removed or disabled meanwhile stays without it.
    if (focused && focused !== document.body && document.activeElement !== focused && focused.isConnected &&
        !focused.disabled) {
      try { focused.focus({ preventScroll: true }); } catch (e) { /* an element that takes no focus */ }
    }
    for (const f of late) f();
    if (focused && focused !== document.body && focused.isConnected && focused.closest('[inert]')) coveredOnce.add(focused);
    if (unfocused() && (focusOwed || (focused && focused !== document.body))) giveFocusBack();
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

  // A batch from the extension comes as its JSON text; it is applied through `__zelk.apply`, as a script's is.
  // The extension calls in from outside the page's event loop, where the promise callbacks and mutation observers
  // that a batch wakes would wait for the loop's next task (after the next frame): an event listener that the page
  // runs ends in the microtask checkpoint that an evaluated script ends in, so the batch is applied in one.
  // What the batch threw is thrown on to the extension, which reports it.
  const applying = new EventTarget();
  let text = '', failure = null;
  applying.addEventListener('apply', () => {
    const t = text;
    text = '';
    try { window.__zelk.apply(JSON.parse(t)); } catch (e) { failure = e; }
  });
  const applyText = (t) => {
    text = t;
    applying.dispatchEvent(new Event('apply'));
    if (failure) { const e = failure; failure = null; throw e; }
  };
  window.__zelk = { apply, nodes, applyText };
  document.addEventListener('DOMContentLoaded', () => {
    make(0, document.getElementById('zelk-root'));
    post({ type: '__ready', target: 0, path: [] });
  });
})();
