// What the report's page tests share: the page opened in Chromium (playwright-core with
// Debian's chromium, offline) at each of the given window widths, `seen` evaluated in it,
// and the results printed as one JSON list. `after(page, width)`, when given, runs before
// each window is closed (a screenshot, say).
"use strict";
const path = require("path");
const root = path.resolve(__dirname, "..", "..");
const { chromium } = require(path.join(root, "node_modules", "playwright-core"));

async function measure(page_file, widths_text, seen, after) {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  const out = [];
  try {
    for (const width of widths_text.split(",").map(Number)) {
      const context = await browser.newContext({ viewport: { width, height: 900 }, offline: true });
      const page = await context.newPage();
      await page.goto("file://" + path.resolve(page_file));
      out.push(await page.evaluate(seen));
      if (after) await after(page, width);
      await context.close();
    }
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out));
}

function run(body) {
  body().catch((e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e) + "\n");
    process.exit(1);
  });
}

module.exports = { measure, run };
