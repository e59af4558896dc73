// Opens a report page in Chromium (playwright-core with Debian's chromium, offline) at the
// given window widths and prints, as JSON, what a reader sees of its section "Collaboration
// over time": the window's and the page's widths, each small picture's box, caption and
// circles drawn (filled: a country with papers in the period; rings: one without), and the
// headings and rows of the section's tables. A screenshot of the section at each width
// goes to SHOT-WIDTH.png when SHOT is given.
//
//   node periods_measure.js PAGE WIDTH[,WIDTH...] [SHOT]
"use strict";
const { measure, run } = require("./page_driver");

function seen() {
  const visible = (e) => {
    const s = getComputedStyle(e);
    return s.display !== "none" && s.visibility !== "hidden" && e.getClientRects().length > 0;
  };
  const h2 = [...document.querySelectorAll("h2")].find((h) => h.textContent === "Collaboration over time");
  if (!h2) return { window: window.innerWidth, page: document.documentElement.scrollWidth, found: false };
  // The section: everything after its heading up to the next one.
  const inside = [];
  for (let e = h2.nextElementSibling; e && e.tagName !== "H2"; e = e.nextElementSibling) inside.push(e);
  const all = (selector) => inside.flatMap((e) => [...(e.matches(selector) ? [e] : []), ...e.querySelectorAll(selector)]);
  const figures = all("figure").filter(visible).map((f) => {
    const box = f.querySelector("svg").getBoundingClientRect();
    const circles = [...f.querySelectorAll("circle")];
    return {
      left: box.left, right: box.right, top: box.top, width: box.width, height: box.height,
      caption: f.querySelector("figcaption").textContent,
      filled: circles.filter((c) => c.getAttribute("fill") !== "none" && c.getBoundingClientRect().width > 0).length,
      rings: circles.filter((c) => c.getAttribute("fill") === "none").length,
      lines: f.querySelectorAll("line").length,
      labels: [...f.querySelectorAll("text")].map((t) => t.textContent),
      // Each name's box against its own circle (the one at its x) and the picture's frame.
      placed: [...f.querySelectorAll("text")].map((t) => {
        const b = t.getBoundingClientRect();
        const own = circles.find((c) => c.getAttribute("cx") === t.getAttribute("x") && c.getAttribute("fill") !== "none");
        const c = own ? own.getBoundingClientRect() : null;
        return { name: t.textContent, bottom: b.bottom, top: b.top, left: b.left, right: b.right,
                 circle_top: c ? c.top : null };
      }),
    };
  });
  const tables = all("table").filter(visible).map((t) => {
    let heading = "";
    for (let e = t.parentElement.firstElementChild; e && e !== t; e = e.nextElementSibling)
      if (e.tagName === "H3") heading = e.textContent;
    const box = t.getBoundingClientRect();
    return {
      heading, left: box.left, right: box.right,
      headers: [...t.querySelectorAll("thead th")].map((c) => c.textContent),
      // The lines each header's text takes (distinct tops of its line boxes).
      header_lines: [...t.querySelectorAll("thead th")].map((c) => {
        const range = document.createRange();
        range.selectNodeContents(c);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      }),
      rows: [...t.querySelectorAll("tbody tr")].map((r) => [...r.children].map((c) => c.textContent)),
    };
  });
  const notes = all("p").filter(visible).map((p) => p.textContent);
  return { window: window.innerWidth, page: document.documentElement.scrollWidth, found: true, figures, tables, notes };
}

const [page_file, widths_text, shot] = process.argv.slice(2);
run(() =>
  measure(page_file, widths_text, seen, async (page, width) => {
    if (!shot) return;
    const heading = page.locator("h2", { hasText: "Collaboration over time" });
    const top = (await heading.boundingBox()).y;
    await page.screenshot({ path: `${shot}-${width}.png`, fullPage: true,
                            clip: { x: 0, y: top - 8, width, height: 1800 } });
  }),
);
