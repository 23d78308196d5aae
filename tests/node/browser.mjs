// Headless Chromium (the Debian package) driven through playwright-core, for pages built or
// served by the tools under test.
import { chromium as playwright } from 'playwright-core';
import { chromium } from './support.mjs';

const FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** A browser for the test (a fresh profile each), closed after it. */
export async function launchBrowser(t) {
  const browser = await playwright.launch({ executablePath: chromium, headless: true, args: FLAGS });
  t.after(() => browser.close());
  return browser;
}

/** A page at this device scale factor, 200 by 100 CSS pixels. */
export async function openPage(browser, url, scale = 1) {
  const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width: 200, height: 100 } });
  const page = await context.newPage();
  await page.goto(url);
  return page;
}

/** The colour [r, g, b] the screen shows at CSS pixel (x, y), as a screenshot has it. */
export async function shownColour(page, x, y) {
  const shot = await page.screenshot();
  const scale = await page.evaluate(() => window.devicePixelRatio);
  return page.evaluate(
    async ([data, px, py]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return Array.from(context.getImageData(px, py, 1, 1).data.slice(0, 3));
    },
    [shot.toString('base64'), Math.round(x * scale), Math.round(y * scale)],
  );
}
