// Opens a web page in headless Chromium at a phone's and a desktop's width and prints, as one JSON
// object, what a visitor meets there: whether the page fits without zoom or sideways scroll, the
// smallest text, axe-core's violations (axe is put into the page by this script; the page itself
// has none), and html-validate's errors. A screenshot of each width is left in OUTDIR.
//   node page_check.mjs PAGE.html OUTDIR NODE_MODULES
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [page, outdir, modules] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'x.js'));
const puppeteer = require('puppeteer-core');
const { HtmlValidate, StaticConfigLoader } = require('html-validate');
const axePath = require.resolve('axe-core/axe.min.js');

const widths = [
  { name: 'phone', width: 390, height: 844, isMobile: true, hasTouch: true },
  { name: 'desktop', width: 1280, height: 900, isMobile: false, hasTouch: false },
];

const result = { widths: {} };
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lumitor-page-check-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--hide-scrollbars'],
});
try {
  for (const w of widths) {
    const tab = await browser.newPage();
    const console = [];
    tab.on('console', (m) => console.push(m.text()));
    tab.on('pageerror', (e) => console.push(String(e)));
    const requests = [];
    tab.on('request', (r) => requests.push(r.url()));
    await tab.setViewport({ width: w.width, height: w.height, isMobile: w.isMobile, hasTouch: w.hasTouch,
                            deviceScaleFactor: 1 });
    await tab.goto('file://' + page, { waitUntil: 'load' });
    const fit = await tab.evaluate(() => {
      const doc = document.documentElement;
      let smallest = Infinity;
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (!n.textContent.trim()) continue;
        const el = n.parentElement;
        if (el.closest('svg')) continue;  // the chart's labels scale with it
        smallest = Math.min(smallest, parseFloat(getComputedStyle(el).fontSize));
      }
      return {
        innerWidth: window.innerWidth,
        scrollWidth: doc.scrollWidth,
        bodyScrollWidth: document.body.scrollWidth,
        scale: window.visualViewport.scale,
        smallestText: smallest,
        scripts: document.scripts.length,
        title: document.title,
        h1: document.querySelector('h1') ? document.querySelector('h1').textContent : null,
      };
    });
    // Only now is axe put in: the page as published carries no script.
    await tab.addScriptTag({ path: axePath });
    const axe = await tab.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }));
    });
    await tab.screenshot({ path: path.join(outdir, `${w.name}-${w.width}.png`), fullPage: true });
    // A phone's browser zooms out to show a page wider than its screen: its layout viewport grows
    // past the screen's width. Fitting is a layout viewport of the screen's width that nothing
    // widens, at scale 1.
    const fits = fit.innerWidth === w.width && fit.scrollWidth <= w.width && fit.scale === 1;
    result.widths[w.name] = { width: w.width, fits, ...fit, axe, console,
                              requests: requests.filter((u) => u !== 'file://' + page) };
    await tab.close();
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

const validator = new HtmlValidate(new StaticConfigLoader({ extends: ['html-validate:recommended'] }));
const report = await validator.validateFile(page);
result.htmlValidate = report.results.flatMap((r) =>
  r.messages.filter((m) => m.severity === 2).map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`));
process.stdout.write(JSON.stringify(result) + '\n');
