// Drives the page's network view in Chromium (playwright-core, Debian's chromium) as a
// reader does and prints, as JSON, what happened at each window width:
//
//   node network_view_drive.js PAGE WIDTH[,WIDTH...] [--shots DIR] [--loads N]
//
// requests   every request the page made (all are routed and counted; none is let out)
// ready      time to interactive: from the start of navigation to the view's mark
//            "network-view-ready" (ms), the median of --loads loads (default 1), and all
// countries  each drawn country's data-code and its circle's centre on the screen
// wheel      a wheel turn over the stage: the zoom before and after, a label's font size
//            and height before and after, the labels shown before and after; and the
//            time from a wheel event to the frame that shows it (ms, 20 turns)
// point      pointing at the largest country: the tooltip's text, the lit countries, the
//            pixels of the lit lines; the country Tab reaches, its tip and, after Enter,
//            the panel's heading; the time from the pointer event to the frame that shows it
//            (ms, 20 times)
// search     for each query (a name typed letter by letter, a code, a spelling): the
//            suggestions, then after Enter the panel's text, whether the panel is in the
//            window and where the country is in the stage
// partner    a click on a country, then on its first partner: the panel's heading before
//            and after
// slider     the smallest papers set to a value: the countries shown, the slider's text,
//            the lines' pixels then and with every country again
// figure     the lines' pixels (a checksum and the pixels inked) for each figure the lines
//            may show, papers twice
// colours    the distinct circle fills with cluster colours on and off
// buttons    the zoom after +, after - and after reset
// nojs       with JavaScript off: whether the still picture shows and the view does not
"use strict";
const fs = require("fs");
const path = require("path");
const root = path.resolve(__dirname, "..", "..");
const { chromium } = require(path.join(root, "node_modules", "playwright-core"));

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 ? argv[at + 1] : fallback;
};
const pageFile = path.resolve(argv[0]);
const widths = argv[1].split(",").map(Number);
const shots = option("--shots", "");
const loads = Number(option("--loads", "1"));
const url = "file://" + pageFile;

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function open(browser, width, javaScript, requests) {
  const context = await browser.newContext({ viewport: { width, height: 900 }, javaScriptEnabled: javaScript });
  // Every request is routed: the page's own file goes on, anything else is counted and stopped.
  await context.route("**/*", (route) => {
    const u = route.request().url();
    if (u === url) return route.continue();
    requests.push(u);
    return route.abort();
  });
  const page = await context.newPage();
  page.on("request", (r) => {
    if (r.url() !== url && !requests.includes(r.url())) requests.push(r.url());
  });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e.message)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(url);
  return { context, page, errors };
}

// In the page: the time from an event to the frame after it, n times.
async function frameTimes(page, kind) {
  return page.evaluate(async (kind) => {
    const svg = document.querySelector("#network svg");
    const box = svg.getBoundingClientRect();
    const groups = [...document.querySelectorAll("#network .nv-country")].filter((g) => g.style.display !== "none");
    const times = [];
    for (let n = 0; n < 20; ++n) {
      const t0 = performance.now();
      if (kind === "wheel") {
        svg.dispatchEvent(new WheelEvent("wheel", {
          bubbles: true, cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
          deltaY: n % 2 ? 120 : -120, deltaMode: 0,
        }));
      } else {
        const g = groups[n % groups.length];
        g.dispatchEvent(new PointerEvent("pointerover", { bubbles: true, pointerType: "mouse" }));
      }
      // The frame that shows it: the view draws in the next animation frame; a task
      // posted from a later callback of that frame runs once it is painted.
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      times.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 20));
    }
    if (kind === "point") groups[0].dispatchEvent(new PointerEvent("pointerout", { bubbles: true, pointerType: "mouse" }));
    return times;
  }, kind);
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function zoomOf(page) {
  // The distance on the screen between the two largest countries over their distance in
  // the picture's data.
  return page.evaluate(() => {
    const data = JSON.parse(document.getElementById("network-data").textContent);
    const [a, b] = data.countries;
    const at = (i) => {
      const g = document.querySelector('#network .nv-country[data-index="' + i + '"]');
      const r = g.querySelector("circle").getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    };
    const [p, q] = [at(0), at(1)];
    return Math.hypot(p[0] - q[0], p[1] - q[1]) / Math.hypot(a.x - b.x, a.y - b.y);
  });
}

// The countries whose circle is inside the stage, and how many of them show their label;
// the largest country's label size.
async function labels(page) {
  return page.evaluate(() => {
    const stage = document.querySelector("#network svg").getBoundingClientRect();
    const inside = [...document.querySelectorAll("#network .nv-country")].filter((g) => {
      const r = g.querySelector("circle").getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      return g.style.display !== "none" && x >= stage.left && x <= stage.right && y >= stage.top && y <= stage.bottom;
    });
    const labelled = inside.filter((g) => g.querySelector("text").getAttribute("visibility") === "visible");
    const first = document.querySelector('#network .nv-country[data-index="0"] text');
    return {
      inside: inside.length, labelled: labelled.length,
      size: getComputedStyle(first).fontSize, height: first.getBoundingClientRect().height,
    };
  });
}

// A checksum of the lines as drawn on the view's first canvas.
async function linePixels(page, canvas = 0) {
  await page.waitForTimeout(250);
  await frames(page);
  return page.evaluate((canvas) => {
    const c = document.querySelectorAll("#network canvas")[canvas];
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let sum = 0, inked = 0;
    for (let k = 3; k < d.length; k += 4) {
      sum = (sum * 31 + d[k] * (k % 9973)) % 2147483647;
      inked += d[k] > 0 ? 1 : 0;
    }
    return { sum, inked };
  }, canvas);
}

async function screenCountries(page) {
  return page.evaluate(() => [...document.querySelectorAll("#network .nv-country")].map((g) => {
    const r = g.querySelector("circle").getBoundingClientRect();
    return { code: g.getAttribute("data-code"), x: r.left + r.width / 2, y: r.top + r.height / 2, shown: g.style.display !== "none" };
  }));
}

async function panelText(page) {
  return page.evaluate(() => {
    const p = document.getElementById("nv-panel");
    const box = p.getBoundingClientRect();
    return {
      text: p.innerText,
      heading: (p.querySelector("h3") || { textContent: "" }).textContent,
      inWindow: box.top >= 0 && box.bottom <= window.innerHeight + 1 && box.height > 0,
    };
  });
}

async function searchFor(page, query) {
  await page.fill("#nv-search", "");
  await page.type("#nv-search", query, { delay: 5 });
  const offered = await page.$$eval("#nv-suggestions li", (lis) => lis.map((li) => li.textContent));
  const suggestionsShown = await page.$eval("#nv-suggestions", (u) => !u.hidden);
  await page.press("#nv-search", "Enter");
  await frames(page);
  const panel = await panelText(page);
  const where = await page.evaluate(() => {
    const chosen = document.querySelector("#network .nv-country.nv-chosen");
    const stage = document.querySelector("#network svg").getBoundingClientRect();
    if (!chosen) return null;
    const r = chosen.querySelector("circle").getBoundingClientRect();
    return {
      code: chosen.getAttribute("data-code"),
      dx: (r.left + r.width / 2 - stage.left) / stage.width, dy: (r.top + r.height / 2 - stage.top) / stage.height,
    };
  });
  return { query, offered, suggestionsShown, panel, where };
}

async function drive(browser, width) {
  const requests = [];
  const ready = [];
  let opened = null;
  for (let n = 0; n < Math.max(loads, 1); ++n) {
    if (opened) await opened.context.close();
    opened = await open(browser, width, true, requests);
    ready.push(await opened.page.evaluate(() => {
      const mark = performance.getEntriesByName("network-view-ready")[0];
      return mark ? mark.startTime : null;
    }));
  }
  const { page, errors } = opened;
  const out = { width, requests, ready: { median: median(ready), all: ready }, errors };
  const data = JSON.parse(await page.$eval("#network-data", (e) => e.textContent));
  out.viewShown = await page.$eval("#network", (e) => !e.hidden && e.getBoundingClientRect().height > 100);
  out.stillHidden = await page.$eval("#network-picture", (e) => e.hidden);
  await page.$eval("#network", (e) => e.scrollIntoView({ block: "start" }));
  await frames(page);
  out.countries = await screenCountries(page);
  const stage = await page.$eval("#network svg", (s) => { const b = s.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
  out.stage = stage;
  if (shots) await page.screenshot({ path: path.join(shots, "view-" + width + ".png") });

  // Wheel: zoom in over the stage's centre.
  const zoomBefore = await zoomOf(page), labelsBefore = await labels(page);
  await page.mouse.move(stage[0] + stage[2] / 2, stage[1] + stage[3] / 2);
  for (let n = 0; n < 4; ++n) await page.mouse.wheel(0, -200);
  await page.waitForTimeout(300);
  await frames(page);
  const zoomAfter = await zoomOf(page), labelsAfter = await labels(page);
  if (shots) await page.screenshot({ path: path.join(shots, "zoomed-" + width + ".png") });
  out.wheel = { zoomBefore, zoomAfter, labelsBefore, labelsAfter, frameMs: await frameTimes(page, "wheel") };
  await page.click("#network .nv-zoom button:nth-of-type(3)"); // reset
  await frames(page);

  // Pointing at the largest country.
  const largest = await page.$eval('#network .nv-country[data-index="0"] circle', (c) => { const b = c.getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; });
  await page.mouse.move(largest[0], largest[1]);
  await frames(page);
  out.point = await page.evaluate(() => ({
    tip: document.querySelector("#network .nv-tip").hidden ? null : document.querySelector("#network .nv-tip").innerText,
    focused: document.getElementById("network").classList.contains("nv-focused"),
    litCountries: [...document.querySelectorAll("#network .nv-country.nv-on")].map((g) => g.getAttribute("data-code")),
  }));
  out.point.litPixels = (await linePixels(page, 1)).inked;
  if (shots) await page.screenshot({ path: path.join(shots, "pointed-" + width + ".png") });
  await page.mouse.move(2, 2);
  // The keyboard: Tab from the last zoom button reaches the countries; focus shows the tip.
  await page.focus("#network .nv-zoom button:nth-of-type(3)");
  await page.keyboard.press("Tab");
  await frames(page);
  out.point.keyboard = await page.evaluate(() => {
    const g = document.activeElement && document.activeElement.closest && document.activeElement.closest(".nv-country");
    const tip = document.querySelector("#network .nv-tip");
    return { code: g ? g.getAttribute("data-code") : null, tip: tip.hidden ? null : tip.innerText };
  });
  await page.keyboard.press("Enter");
  await frames(page);
  out.point.keyboard.panel = (await panelText(page)).heading;
  await page.focus("#nv-search");
  out.point.frameMs = await frameTimes(page, "point");

  // A click on the largest country, then on its first partner in the panel.
  await page.mouse.click(largest[0], largest[1]);
  await frames(page);
  const before = await panelText(page);
  const partner = await page.$("#nv-panel button.nv-partner");
  let after = null;
  if (partner) {
    await partner.click();
    await frames(page);
    after = await panelText(page);
  }
  out.partner = { before, after, chosen: await page.$eval("#network .nv-country.nv-chosen", (g) => g.getAttribute("data-code")).catch(() => null) };

  // Search: a name typed letter by letter, a code, a spelling of the vocabulary.
  const second = data.countries[1];
  const spelled = data.countries.slice(0, data.drawn).find((c) => c.spellings.some((s) => s.toLowerCase() !== c.name.replace(/\s/g, "").toLowerCase()));
  const queries = [data.countries[0].name, second.code || second.id];
  if (spelled) queries.push(spelled.spellings.find((s) => s.toLowerCase() !== spelled.name.replace(/\s/g, "").toLowerCase()));
  out.search = [];
  for (const q of queries) out.search.push(await searchFor(page, q));
  if (shots) await page.screenshot({ path: path.join(shots, "searched-" + width + ".png"), fullPage: false });

  // The slider: the papers of the country at a third of those drawn.
  const least = data.countries[Math.floor(data.drawn / 3)].papers;
  await page.$eval("#nv-min", (s, v) => { s.value = String(v); s.dispatchEvent(new Event("input", { bubbles: true })); }, least);
  await frames(page);
  out.slider = {
    least,
    countries: await screenCountries(page),
    pixels: await linePixels(page),
    text: await page.$eval("#nv-min-text", (o) => o.textContent),
  };
  await page.$eval("#nv-min", (s) => { s.value = s.min; s.dispatchEvent(new Event("input", { bubbles: true })); });
  out.slider.pixelsAll = await linePixels(page);

  // The figure the lines show: the widest line's link for each.
  out.figure = {};
  for (const f of ["papers", "fractional", "association", "papers"]) {
    await page.selectOption("#nv-figure", f);
    out.figure[f] = out.figure[f] || [];
    out.figure[f].push(await linePixels(page));
  }

  // Cluster colours on and off.
  const fills = () => page.$$eval("#network .nv-country circle", (cs) => [...new Set(cs.map((c) => getComputedStyle(c).fill))]);
  out.colours = { on: await fills(page) };
  await page.uncheck("#nv-colours");
  out.colours.off = await fills(page);
  await page.check("#nv-colours");

  // The buttons.
  await page.click("#network .nv-zoom button:nth-of-type(3)");
  await frames(page);
  const fit = await zoomOf(page);
  await page.click("#network .nv-zoom button:nth-of-type(1)");
  await frames(page);
  const zin = await zoomOf(page);
  await page.click("#network .nv-zoom button:nth-of-type(2)");
  await page.click("#network .nv-zoom button:nth-of-type(2)");
  await frames(page);
  const zout = await zoomOf(page);
  await page.click("#network .nv-zoom button:nth-of-type(3)");
  await frames(page);
  out.buttons = { fit, in: zin, out: zout, reset: await zoomOf(page) };
  await opened.context.close();

  // Without JavaScript.
  const nojsRequests = [];
  const nojs = await open(browser, width, false, nojsRequests);
  out.nojs = {
    requests: nojsRequests,
    still: await nojs.page.$eval("#network-picture", (f) => !f.hidden && f.getBoundingClientRect().height > 100 && !!f.querySelector("svg")),
    view: await nojs.page.$eval("#network", (e) => e.getBoundingClientRect().height),
  };
  if (shots) {
    await nojs.page.$eval("#network-picture", (f) => f.scrollIntoView({ block: "start" }));
    await nojs.page.screenshot({ path: path.join(shots, "nojs-" + width + ".png") });
  }
  await nojs.context.close();
  return out;
}

async function main() {
  if (shots) fs.mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  const out = [];
  try {
    for (const width of widths) out.push(await drive(browser, width));
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + "\n");
  process.exit(1);
});
