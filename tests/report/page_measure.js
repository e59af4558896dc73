// Opens a report page in Chromium (playwright-core with Debian's chromium, offline) at the
// given window widths and prints, as JSON, what a reader sees at each: the window's and the
// page's widths, each table's edges, whether its box scrolls sideways, its visible headers
// and cells (text, and whether the cell is a number's), and the visible notes (paragraphs,
// and the items of lists of notes).
//
//   node page_measure.js PAGE WIDTH[,WIDTH...]
"use strict";
const { measure, run } = require("./page_driver");

function seen() {
  const visible = (e) => {
    const s = getComputedStyle(e);
    return s.display !== "none" && s.visibility !== "hidden" && e.getClientRects().length > 0;
  };
  // The heading a table stands under: the last h2 before it in the page.
  const headings = [...document.querySelectorAll("h2")];
  const heading_of = (t) => {
    let last = "";
    for (const h of headings)
      if (h.compareDocumentPosition(t) & Node.DOCUMENT_POSITION_FOLLOWING) last = h.textContent;
    return last;
  };
  const tables = [...document.querySelectorAll("table")].filter(visible).map((t) => {
    const box = t.getBoundingClientRect();
    let scrolls = false;
    for (let e = t; e; e = e.parentElement) scrolls = scrolls || e.scrollWidth > e.clientWidth + 1;
    return {
      heading: heading_of(t),
      left: box.left,
      right: box.right,
      scrolls,
      headers: [...t.querySelectorAll("thead th")].filter(visible).map((c) => c.textContent),
      rows: [...t.querySelectorAll("tbody tr, tr")]
        .filter((r) => !r.closest("thead"))
        .map((r) => [...r.children].filter(visible).map((c) => [c.textContent, c.classList.contains("n")])),
    };
  });
  const notes = [...document.querySelectorAll("p.note, ul.note li")].filter(visible).map((p) => p.textContent);
  return { window: window.innerWidth, page: document.documentElement.scrollWidth, tables, notes };
}

const [page_file, widths_text] = process.argv.slice(2);
run(() => measure(page_file, widths_text, seen));
