// The report page's network view. It reads the data the program wrote into the page
// (the element #network-data) and fills the element #network:
//
// - the countries drawn in network.svg at the same places, each a <g data-code> with its
//   circle and label, and the strongest links between them as lines (on a canvas under
//   the countries: 5,000 lines are drawn in a few milliseconds there);
// - zoom and pan by d3-zoom (wheel, drag, pinch, the + / - / reset buttons); circles grow
//   more slowly than the zoom and labels keep their size, so more labels find room;
// - pointing (hover or keyboard focus) lights a country, its partners and its links, and
//   a tooltip gives its figures; a click fixes the selection and the panel shows its
//   figures and its 10 strongest partners (a click on one moves the selection);
// - a search field with suggestions (display name, code or any spelling), Enter selects;
// - the smallest papers a drawn country needs, the figure the lines show, cluster colours.
//
// Without JavaScript the page shows the still picture (#network-picture); this script hides
// it when the view is ready. Every name from the data goes in as text, never as markup.
(function () {
  "use strict";

  const root = document.getElementById("network");
  const source = document.getElementById("network-data");
  if (!root || !source || typeof d3 === "undefined") return;
  const data = JSON.parse(source.textContent);
  const countries = data.countries;
  const drawn = data.drawn;
  if (drawn === 0) return;
  const links = data.links; // [a, b, papers, fractional, association], weakest first
  const SVG = "http://www.w3.org/2000/svg";
  const FIGURES = { papers: 2, fractional: 3, association: 4 };

  // ---- Numbers as the page writes them ------------------------------------------------
  const formats = {};
  const number = (v, places) => {
    const key = places || 0;
    formats[key] = formats[key] || new Intl.NumberFormat("en-US", { minimumFractionDigits: key, maximumFractionDigits: key });
    return formats[key].format(v);
  };
  const percent = (part, whole) => (whole > 0 ? number((100 * part) / whole, 1) + "%" : "");
  const perPaper = (c) => (c.papers > 0 ? number(c.citations / c.papers, 1) : "");
  const plural = (n, one, many) => number(n) + " " + (n === 1 ? one : many);

  // ---- Elements -------------------------------------------------------------------------
  function el(tag, attributes, ...children) {
    const e = tag.startsWith("svg:") ? document.createElementNS(SVG, tag.slice(4)) : document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) {
      if (v !== null && v !== undefined && v !== false) e.setAttribute(k, v === true ? "" : String(v));
    }
    for (const c of children) {
      if (c !== null && c !== undefined) e.append(c);
    }
    return e;
  }

  const minPapers = Math.min(...countries.slice(0, drawn).map((c) => c.papers));
  const maxPapers = Math.max(...countries.slice(0, drawn).map((c) => c.papers));

  const search = el("input", {
    type: "search", id: "nv-search", autocomplete: "off", spellcheck: "false", placeholder: "name or code",
    role: "combobox", "aria-autocomplete": "list", "aria-expanded": "false", "aria-controls": "nv-suggestions",
  });
  const suggestions = el("ul", { id: "nv-suggestions", class: "nv-suggestions", role: "listbox", hidden: true });
  const slider = el("input", {
    type: "range", id: "nv-min", min: minPapers, max: maxPapers, step: 1, value: minPapers,
    disabled: minPapers === maxPapers,
  });
  const sliderText = el("output", { for: "nv-min", id: "nv-min-text" });
  const figure = el("select", { id: "nv-figure" },
    el("option", { value: "fractional" }, "fractional count"),
    el("option", { value: "papers" }, "papers"),
    el("option", { value: "association" }, "association strength"));
  const colours = el("input", { type: "checkbox", id: "nv-colours", checked: true });
  const zoomIn = el("button", { type: "button", "aria-label": "Zoom in", title: "Zoom in" }, "+");
  const zoomOut = el("button", { type: "button", "aria-label": "Zoom out", title: "Zoom out" }, "\u2212");
  const zoomReset = el("button", { type: "button", title: "The whole network" }, "Reset");
  const controls = el("div", { class: "nv-controls" },
    el("span", { class: "nv-search" },
      el("label", { for: "nv-search" }, "Find a country "), search, suggestions),
    el("label", { for: "nv-min" }, "Smallest papers ", slider, " ", sliderText),
    el("label", { for: "nv-figure" }, "Lines: ", figure),
    el("label", { for: "nv-colours" }, colours, " cluster colours"),
    el("span", { class: "nv-zoom", role: "group", "aria-label": "Zoom" }, zoomIn, " ", zoomOut, " ", zoomReset));

  const svg = el("svg:svg", { role: "application", "aria-label": "Country collaboration network: drag to pan, wheel or pinch to zoom" });
  // Not itself a stop of the Tab key (Chromium lets SVG elements with focus listeners take
  // the focus): the countries in it are.
  const nodeLayer = el("svg:g", { class: "nv-nodes", tabindex: -1 });
  svg.append(nodeLayer);
  const canvas = el("canvas", { class: "nv-lines", "aria-hidden": "true" });
  const pen = canvas.getContext("2d");
  const litCanvas = el("canvas", { class: "nv-lines nv-lit", "aria-hidden": "true" });
  const litPen = litCanvas.getContext("2d");
  const tip = el("div", { class: "nv-tip", role: "status", hidden: true });
  const stage = el("div", { class: "nv-stage" }, canvas, litCanvas, svg, tip);
  const panel = el("aside", { class: "nv-panel", id: "nv-panel", "aria-live": "polite" });
  const legend = el("p", { class: "nv-legend" });
  const note = el("p", { class: "note" });
  root.append(controls, el("div", { class: "nv-body" }, stage, panel), legend, note);

  // Each line's width (by the figure chosen) and whether both its countries are shown.
  const lineWidth = new Float32Array(links.length);
  const lineShown = new Uint8Array(links.length);
  // Each country's links among those shown: [other, link index].
  const adjacent = countries.map(() => []);
  links.forEach((l, k) => {
    adjacent[l[0]].push([l[1], k]);
    adjacent[l[1]].push([l[0], k]);
  });
  // Countries, largest last so that they are on top; labels by papers.
  const groups = [];
  for (let i = drawn - 1; i >= 0; --i) {
    const c = countries[i];
    const size = 11 + 5 * Math.sqrt(c.papers / maxPapers);
    const label = el("svg:text", { x: 0, y: 0, "font-size": size.toFixed(1), visibility: "hidden" }, c.name);
    const g = el("svg:g", {
      class: "nv-country", "data-code": c.code || c.id, "data-index": i, tabindex: 0, role: "button",
      "aria-label": c.name + ", " + plural(c.papers, "paper", "papers"),
    }, el("svg:circle", { r: c.r, fill: c.colour, class: c.partners > 0 ? null : "nv-alone" }), label);
    groups[i] = g;
    c.fontSize = size;
  }
  nodeLayer.append(...groups.slice().reverse());

  // ---- State --------------------------------------------------------------------------
  const visible = countries.map((c, i) => i < drawn);
  let transform = d3.zoomIdentity;
  let fit = d3.zoomIdentity;
  let width = 0, height = 0;
  let pointed = -1; // under the pointer or focused
  let chosen = -1; // fixed by a click, a search or a partner
  let labelWidths = null;

  // The picture's extent, with room for the largest label beside the circles.
  const extent = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (let i = 0; i < drawn; ++i) {
    const c = countries[i];
    extent.left = Math.min(extent.left, c.x - c.r);
    extent.right = Math.max(extent.right, c.x + c.r);
    extent.top = Math.min(extent.top, c.y - c.r);
    extent.bottom = Math.max(extent.bottom, c.y + c.r);
  }

  function measure() {
    const w = stage.clientWidth;
    const spanX = Math.max(extent.right - extent.left, 1), spanY = Math.max(extent.bottom - extent.top, 1);
    const h = Math.round(Math.max(320, Math.min(w * (spanY + 60) / (spanX + 160), window.innerHeight * 0.75)));
    svg.style.height = h + "px";
    width = w;
    height = h;
    const ratio = window.devicePixelRatio || 1;
    for (const c of [canvas, litCanvas]) {
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
      c.style.width = w + "px";
      c.style.height = h + "px";
    }
    drawnAt = null;
    const k = Math.min((w - 160) / spanX, (h - 50) / spanY);
    const scale = Math.max(Math.min(k, 1), 0.05); // never larger than the picture's own
    fit = d3.zoomIdentity
      .translate(w / 2 - (scale * (extent.left + extent.right)) / 2, h / 2 - (scale * (extent.top + extent.bottom)) / 2)
      .scale(scale);
    zoom.scaleExtent([scale * 0.5, scale * 40]).extent([[0, 0], [w, h]]);
  }

  // ---- Drawing --------------------------------------------------------------------------
  let frame = 0;
  function schedule() {
    if (!frame) frame = requestAnimationFrame(() => { frame = 0; render(); });
  }

  function radiusScale() {
    const z = transform.k / fit.k;
    return z >= 1 ? fit.k * Math.sqrt(z) : transform.k;
  }

  // The lines on two canvases: all of them, and over them those of the country pointed at
  // or chosen (the others fade by the first canvas's opacity). Drawing 5,000 lines takes
  // a raster of its own, so during a zoom or a pan the canvases are moved and scaled as
  // they are (a transform the compositor applies) and drawn anew when the gesture rests.
  let litLines = [];
  let drawnAt = null; // the transform the canvases were drawn at
  let redraw = 0;
  function strokeLines(context, list, colour) {
    const t = transform;
    const ratio = window.devicePixelRatio || 1;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    context.lineCap = "round";
    context.strokeStyle = colour;
    for (const k of list) {
      if (!lineShown[k]) continue;
      const a = countries[links[k][0]], b = countries[links[k][1]];
      context.beginPath();
      context.moveTo(t.x + t.k * a.x, t.y + t.k * a.y);
      context.lineTo(t.x + t.k * b.x, t.y + t.k * b.y);
      context.lineWidth = lineWidth[k];
      context.stroke();
    }
  }
  const allLines = links.map((l, k) => k);
  function drawLines() {
    clearTimeout(redraw);
    strokeLines(pen, allLines, "rgba(110, 110, 110, 0.35)");
    drawLit();
    drawnAt = transform;
    canvas.style.transform = litCanvas.style.transform = "";
  }
  function drawLit() {
    strokeLines(litPen, litLines, "rgba(26, 26, 26, 0.75)");
    litPen.drawnAt = transform;
  }
  // Between the drawings: the canvases follow the zoom by a transform.
  function followLines() {
    if (!drawnAt) return drawLines();
    if (drawnAt === transform) return;
    const s = transform.k / drawnAt.k;
    const css = "translate(" + (transform.x - s * drawnAt.x) + "px," + (transform.y - s * drawnAt.y) + "px) scale(" + s + ")";
    canvas.style.transform = litCanvas.style.transform = css;
    clearTimeout(redraw);
    redraw = setTimeout(drawLines, 120);
  }

  function render() {
    const t = transform;
    followLines();
    const rs = radiusScale();
    for (let i = 0; i < drawn; ++i) {
      if (!visible[i]) continue;
      const c = countries[i];
      const g = groups[i];
      c.sx = t.x + t.k * c.x;
      c.sy = t.y + t.k * c.y;
      c.sr = Math.max(2, c.r * rs);
      g.setAttribute("transform", "translate(" + c.sx.toFixed(1) + "," + c.sy.toFixed(1) + ")");
      g.firstChild.setAttribute("r", c.sr.toFixed(1));
    }
    placeLabels();
  }

  // Labels beside their circles (right, left, above or below), largest countries first,
  // each where it overlaps no label placed before it and no other circle; the one pointed
  // at and the one chosen always, on the right.
  const SIDES = [
    [1, 0, "start"], [-1, 0, "end"], [0, -1, "middle"], [0, 1, "middle"],
  ];
  function labelBox(i, side) {
    const c = countries[i];
    const w = labelWidths[i], h = c.fontSize * 1.2;
    const [sx, sy] = SIDES[side];
    const x = sx > 0 ? c.sx + c.sr + 2 : sx < 0 ? c.sx - c.sr - 4 - w : c.sx - w / 2 - 1;
    const y = sy < 0 ? c.sy - c.sr - h : sy > 0 ? c.sy + c.sr : c.sy - h / 2;
    return [x, y, x + w + 2, y + h, i];
  }
  function placeLabels() {
    if (!labelWidths) labelWidths = groups.map((g) => (g ? g.lastChild.getComputedTextLength() : 0));
    const placed = []; // [left, top, right, bottom, owner]
    const free = (b, self) => {
      if (b[0] < 0 || b[2] > width || b[1] < 0 || b[3] > height) return false;
      for (const p of placed) {
        if (p[4] !== self && b[0] < p[2] && p[0] < b[2] && b[1] < p[3] && p[1] < b[3]) return false;
      }
      return true;
    };
    const first = [chosen, pointed].filter((i) => i >= 0 && i < drawn && visible[i]);
    for (const i of first) placed.push(labelBox(i, 0));
    for (let i = 0; i < drawn; ++i) {
      if (!visible[i]) continue;
      const c = countries[i];
      placed.push([c.sx - c.sr, c.sy - c.sr, c.sx + c.sr, c.sy + c.sr, i]);
    }
    for (let i = 0; i < drawn; ++i) {
      let side = -1;
      if (visible[i]) {
        if (first.includes(i)) {
          side = 0;
        } else {
          for (let s = 0; s < SIDES.length && side < 0; ++s) {
            const box = labelBox(i, s);
            if (free(box, i)) {
              side = s;
              placed.push(box);
            }
          }
        }
      }
      const label = groups[i].lastChild;
      const state = side >= 0 ? "visible" : "hidden";
      if (label.getAttribute("visibility") !== state) label.setAttribute("visibility", state);
      if (side < 0) continue;
      const c = countries[i];
      const [sx, sy] = SIDES[side];
      label.setAttribute("x", (sx * (c.sr + 3)).toFixed(1));
      label.setAttribute("y", (sy * (c.sr + c.fontSize * 0.6)).toFixed(1));
      if (label.getAttribute("text-anchor") !== SIDES[side][2]) label.setAttribute("text-anchor", SIDES[side][2]);
    }
  }

  // ---- Line widths by the chosen figure ---------------------------------------------------
  function setLineWidths() {
    const at = FIGURES[figure.value];
    let most = 0;
    for (const l of links) most = Math.max(most, l[at]);
    links.forEach((l, k) => {
      const w = 0.5 + 4.5 * Math.sqrt(most > 0 ? Math.max(l[at], 0) / most : 0);
      lineWidth[k] = w;
    });
    drawnAt = null;
    schedule();
  }

  // ---- Which countries are drawn (the slider) ----------------------------------------------
  function applyFilter() {
    const least = Number(slider.value);
    let shown = 0;
    for (let i = 0; i < drawn; ++i) {
      visible[i] = countries[i].papers >= least;
      groups[i].style.display = visible[i] ? "" : "none";
      shown += visible[i] ? 1 : 0;
    }
    let shownLinks = 0;
    links.forEach((l, k) => {
      const on = visible[l[0]] && visible[l[1]];
      lineShown[k] = on ? 1 : 0;
      shownLinks += on ? 1 : 0;
    });
    sliderText.textContent = "at least " + plural(least, "paper", "papers") + ": " + number(shown) + " of " +
      plural(drawn, "country", "countries") + ", " + plural(shownLinks, "line", "lines");
    if (pointed >= 0 && !visible[pointed]) pointed = -1;
    drawnAt = null;
    highlight();
    schedule();
  }

  // ---- Pointing and choosing -----------------------------------------------------------------
  let lit = [];
  function highlight() {
    for (const e of lit) e.classList.remove("nv-on");
    lit = [];
    litLines = [];
    for (const g of groups) if (g) g.classList.remove("nv-chosen");
    const focus = pointed >= 0 ? pointed : chosen;
    root.classList.toggle("nv-focused", focus >= 0 && focus < drawn && visible[focus]);
    if (chosen >= 0 && chosen < drawn) groups[chosen].classList.add("nv-chosen");
    if (focus < 0 || focus >= drawn || !visible[focus]) return;
    const on = (e) => { e.classList.add("nv-on"); lit.push(e); };
    on(groups[focus]);
    for (const [other, k] of adjacent[focus]) {
      if (!visible[other]) continue;
      on(groups[other]);
      litLines.push(k);
    }
  }
  // The lit lines drawn anew when the lines stand still, else with the next drawing.
  function relight() {
    highlight();
    if (drawnAt === transform) drawLit();
  }

  function partnersText(i, count) {
    const top = data.top[i] || [];
    return top.slice(0, count).map(([j, papers]) => countries[j].name + " (" + number(papers) + ")").join(", ");
  }

  function showTip(i) {
    const c = countries[i];
    tip.replaceChildren(
      el("strong", null, c.name + (c.code ? " (" + c.code + ")" : "")),
      el("div", null, plural(c.papers, "paper", "papers") + ", " + number(c.fractional, 2) + " fractional"),
      el("div", null, "International: " + number(c.international) + " (" + percent(c.international, c.papers) + ")"),
      el("div", null, c.partners > 0 ? "Strongest partners: " + partnersText(i, 3) : "No partner"));
    tip.hidden = false;
    const box = tip.getBoundingClientRect();
    let x = c.sx + c.sr + 12, y = c.sy - box.height / 2;
    if (x + box.width > width - 4) x = c.sx - c.sr - 12 - box.width;
    x = Math.max(4, x);
    y = Math.max(4, Math.min(y, height - box.height - 4));
    tip.style.left = x + "px";
    tip.style.top = y + "px";
  }

  function point(i) {
    if (i === pointed) return;
    pointed = i;
    relight();
    if (i >= 0) showTip(i);
    else tip.hidden = true;
    placeLabels();
  }

  function showPanel(i) {
    if (i < 0) {
      panel.replaceChildren(el("p", { class: "note" },
        "Point at a country to see its figures and partners; click it, or find it by name, to keep them here."));
      return;
    }
    const c = countries[i];
    const rows = [
      ["Papers", number(c.papers)],
      ["Fractional papers", number(c.fractional, 2)],
      ["International", number(c.international) + " (" + percent(c.international, c.papers) + ")"],
      ["Corresponding", number(c.corresponding)],
      ["Citations per paper", perPaper(c)],
      ["Partners", number(c.partners)],
    ];
    const table = el("table", { class: "nv-facts" },
      el("tbody", null, ...rows.map(([k, v]) => el("tr", null, el("th", null, k), el("td", { class: "n" }, v)))));
    const top = data.top[i] || [];
    const list = el("ol", { class: "nv-top" }, ...top.map(([j, papers, association]) => {
      const p = countries[j];
      const name = j < drawn
        ? el("button", { type: "button", class: "nv-partner", "data-index": j }, p.name)
        : el("span", null, p.name);
      return el("li", null, name, " ",
        el("span", { class: "nv-figures" }, plural(papers, "paper", "papers") + ", association " + number(association, 2) +
          (j < drawn ? "" : ", not drawn")));
    }));
    const code = c.code ? " " + c.code : "";
    panel.replaceChildren(...[
      el("h3", null, c.name, el("span", { class: "code" }, code)),
      i < drawn ? null : el("p", { class: "note" }, "Not drawn: fewer papers than the countries of the picture."),
      table,
      top.length ? el("p", null, el("strong", null, "Strongest partners"), " (papers, association strength)") : el("p", null, "No partner."),
      top.length ? list : null].filter(Boolean));
  }

  function choose(i) {
    chosen = i;
    showPanel(i);
    relight();
    placeLabels();
  }

  // Centres the view on a country, zooming in a little when the whole network is shown.
  function centreOn(i) {
    const c = countries[i];
    const k = Math.max(transform.k, fit.k * 2);
    const t = d3.zoomIdentity.translate(width / 2 - k * c.x, height / 2 - k * c.y).scale(k);
    zoom.transform(selection, t);
  }

  function reveal(i) {
    if (i < drawn && !visible[i]) {
      slider.value = String(countries[i].papers);
      applyFilter();
    }
    choose(i);
    if (i < drawn) centreOn(i);
    panel.scrollIntoView({ block: "nearest" });
  }

  const indexOf = (e) => {
    const g = e.target.closest && e.target.closest(".nv-country");
    return g ? Number(g.getAttribute("data-index")) : -1;
  };
  nodeLayer.addEventListener("pointerover", (e) => { if (e.pointerType !== "touch") point(indexOf(e)); });
  nodeLayer.addEventListener("pointerout", (e) => {
    if (!e.relatedTarget || !nodeLayer.contains(e.relatedTarget.closest ? e.relatedTarget.closest(".nv-country") : null)) point(-1);
  });
  nodeLayer.addEventListener("focusin", (e) => point(indexOf(e)));
  nodeLayer.addEventListener("focusout", () => point(-1));
  nodeLayer.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") {
      const i = indexOf(e);
      if (i >= 0) { choose(i); e.preventDefault(); }
    }
  });
  svg.addEventListener("click", (e) => {
    if (e.defaultPrevented) return; // the end of a drag
    choose(indexOf(e));
  });
  panel.addEventListener("click", (e) => {
    const b = e.target.closest("button.nv-partner");
    if (!b) return;
    const j = Number(b.getAttribute("data-index"));
    choose(j);
    const c = countries[j];
    if (c.sx < 0 || c.sx > width || c.sy < 0 || c.sy > height) centreOn(j);
  });

  // ---- Search -------------------------------------------------------------------------------
  const plain = (s) => s.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().trim();
  // Spellings of the analysis's vocabulary have no blanks ("PeoplesRChina"): they compare
  // with the text without its blanks and dots.
  const compact = (s) => plain(s).replace(/[\s.]+/g, "");
  const keys = countries.map((c) => ({
    name: plain(c.name), code: plain(c.code || ""), id: plain(c.id), spellings: c.spellings.map(compact),
  }));
  // Countries matching the text, best first: a name that begins with it, a code, a word of
  // the name that begins with it, a spelling that does, then any name or spelling holding it.
  function matches(text) {
    const q = plain(text), qc = compact(text);
    if (!q) return [];
    const scored = [];
    keys.forEach((k, i) => {
      let score = 0, why = "";
      if (k.name.startsWith(q)) score = 6;
      else if (k.code === q || k.id === q) score = 5;
      else if (k.name.split(/[\s,()-]+/).some((w) => w.startsWith(q))) score = 4;
      else if (k.spellings.some((s) => s.startsWith(qc))) { score = 3; why = "spelling"; }
      else if (k.name.includes(q)) score = 2;
      else if (k.spellings.some((s) => s.includes(qc))) { score = 1; why = "spelling"; }
      if (score > 0) scored.push({ i, score, why });
    });
    scored.sort((x, y) => y.score - x.score || countries[y.i].papers - countries[x.i].papers);
    return scored;
  }

  let offered = [];
  let active = -1;
  function offer() {
    offered = matches(search.value).slice(0, 8);
    active = offered.length ? 0 : -1;
    suggestions.replaceChildren(...offered.map((m, n) => {
      const c = countries[m.i];
      const spelling = m.why ? c.spellings.find((s) => compact(s).includes(compact(search.value))) : null;
      return el("li", { role: "option", id: "nv-option-" + n, "data-index": m.i, "aria-selected": n === active ? "true" : "false" },
        c.name, el("span", { class: "nv-why" }, [c.code, spelling ? "\u201c" + spelling + "\u201d" : null,
          plural(c.papers, "paper", "papers")].filter(Boolean).join(" \u00b7 ")));
    }));
    suggestions.hidden = offered.length === 0;
    search.setAttribute("aria-expanded", offered.length ? "true" : "false");
    if (active >= 0) search.setAttribute("aria-activedescendant", "nv-option-0");
    else search.removeAttribute("aria-activedescendant");
  }
  function moveActive(step) {
    if (!offered.length) return;
    active = (active + step + offered.length) % offered.length;
    [...suggestions.children].forEach((li, n) => li.setAttribute("aria-selected", n === active ? "true" : "false"));
    search.setAttribute("aria-activedescendant", "nv-option-" + active);
  }
  function pick(i) {
    search.value = countries[i].name;
    suggestions.hidden = true;
    search.setAttribute("aria-expanded", "false");
    reveal(i);
  }
  search.addEventListener("input", offer);
  search.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown") { moveActive(1); e.preventDefault(); }
    else if (e.key === "ArrowUp") { moveActive(-1); e.preventDefault(); }
    else if (e.key === "Escape") { suggestions.hidden = true; }
    else if (e.key === "Enter") {
      e.preventDefault();
      const found = offered.length && !suggestions.hidden ? offered[Math.max(active, 0)] : matches(search.value)[0];
      if (found) pick(found.i);
    }
  });
  search.addEventListener("blur", () => setTimeout(() => { suggestions.hidden = true; }, 150));
  suggestions.addEventListener("mousedown", (e) => {
    const li = e.target.closest("li");
    if (li) { e.preventDefault(); pick(Number(li.getAttribute("data-index"))); }
  });

  // ---- Controls -----------------------------------------------------------------------------
  slider.addEventListener("input", applyFilter);
  figure.addEventListener("change", setLineWidths);
  colours.addEventListener("change", () => root.classList.toggle("nv-mono", !colours.checked));

  const zoom = d3.zoom().on("zoom", (e) => {
    transform = e.transform;
    if (!e.sourceEvent) drawnAt = null; // a button or a search: drawn at once, not followed
    if (pointed >= 0) tip.hidden = true;
    schedule();
  });
  const selection = d3.select(svg);
  zoomIn.addEventListener("click", () => zoom.scaleBy(selection, 1.6));
  zoomOut.addEventListener("click", () => zoom.scaleBy(selection, 1 / 1.6));
  zoomReset.addEventListener("click", () => zoom.transform(selection, fit));

  // ---- The legend and the note ----------------------------------------------------------------
  const byColour = new Map();
  for (let i = 0; i < drawn; ++i) {
    const c = countries[i];
    const key = c.partners > 0 ? c.colour : "none";
    if (!byColour.has(key)) byColour.set(key, { colour: c.colour, clusters: new Set(), count: 0, linked: c.partners > 0 });
    const entry = byColour.get(key);
    entry.clusters.add(c.cluster);
    entry.count += 1;
  }
  const entries = [...byColour.values()].sort((x, y) =>
    (x.linked ? 0 : 1) - (y.linked ? 0 : 1) || Math.min(...x.clusters) - Math.min(...y.clusters));
  for (const entry of entries) {
    const what = !entry.linked ? "No link"
      : entry.clusters.size === 1 ? "Cluster " + [...entry.clusters][0]
      : plural(entry.clusters.size, "smaller cluster", "smaller clusters");
    legend.append(el("span", null, el("span", { class: "swatch", style: "background:" + entry.colour }),
      what + ": " + plural(entry.count, "country", "countries")));
  }
  note.textContent = "Drag to pan; the wheel, a pinch or the buttons zoom. The view shows the " +
    plural(drawn, "country", "countries") + " of the picture at its places and " +
    (links.length < data.between
      ? "the " + number(links.length) + " strongest of the " + plural(data.between, "link", "links") + " between them by fractional count"
      : "every link between them (" + number(links.length) + ")") +
    "; line width shows the figure chosen. Partners in the panel count every link, also with countries not drawn. " +
    "The still picture is network.svg.";

  // ---- Start --------------------------------------------------------------------------------
  root.hidden = false;
  const still = document.getElementById("network-picture");
  if (still) still.hidden = true;
  measure();
  selection.call(zoom).on("dblclick.zoom", null);
  zoom.transform(selection, fit);
  setLineWidths();
  applyFilter();
  showPanel(-1);
  render();
  let lastWidth = width;
  window.addEventListener("resize", () => {
    if (stage.clientWidth === lastWidth) return;
    const wasFit = transform.k === fit.k && transform.x === fit.x && transform.y === fit.y;
    lastWidth = stage.clientWidth;
    measure();
    if (wasFit) zoom.transform(selection, fit);
    else schedule();
  });
  performance.mark("network-view-ready");
})();
