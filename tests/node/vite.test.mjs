// The Vite plugin in real Vite: a built site seen in Chromium at both densities, a failing
// picture failing the build, the scss form beside the sheet, and the dev server's HMR.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { build, createServer, preview } from 'vite';
import embedora from 'embedora/vite';
import { launchBrowser, openPage, shownColour } from './browser.mjs';
import { BLUE, GREEN, RED, solidPng, until, workFolder, writeFiles } from './support.mjs';

const quiet = { logLevel: 'silent' };
// The fixture's <div class="logo_png"> is 40 by 20 CSS pixels at the body's 8px margin.
const INSIDE_LOGO = [20, 15];

test('vite build: the sheet is in the bundle and Chromium shows the 1x or 2x picture by density', async (t) => {
  const dir = workFolder(t, 'vite-site');
  await build({ root: dir, ...quiet });
  const sheets = readdirSync(path.join(dir, 'dist/assets')).filter((name) => name.endsWith('.css'));
  assert.equal(sheets.length, 1);
  assert.match(readFileSync(path.join(dir, 'dist/assets', sheets[0]), 'utf8'), /\.logo_png\{/);

  const server = await preview({ root: dir, preview: { host: '127.0.0.1' }, ...quiet });
  t.after(() => server.close());
  const browser = await launchBrowser(t);
  for (const [scale, colour] of [
    [1, RED],
    [2, BLUE],
  ]) {
    const page = await openPage(browser, server.resolvedUrls.local[0], scale);
    assert.deepEqual(await shownColour(page, ...INSIDE_LOGO), colour, `device scale factor ${scale}`);
    await page.context().close();
  }
});

test('vite build: a damaged picture fails the build with the program\'s message', async (t) => {
  const dir = workFolder(t, 'vite-site');
  const picture = path.join(dir, 'src/icons/logo@2x.png');
  writeFileSync(picture, readFileSync(picture).subarray(0, 60));
  await assert.rejects(build({ root: dir, ...quiet }), (error) => {
    assert.match(error.message, /src\/icons\/logo@2x\.png/);
    assert.match(error.message, /the file ends before the picture does/);
    return true;
  });
  assert.throws(() => readdirSync(path.join(dir, 'dist')), { code: 'ENOENT' });
});

test('vite build: sassFile writes the scss form, its folders made, beside the vars form', async (t) => {
  const dir = workFolder(t, 'vite-site');
  await build({
    root: dir,
    configFile: false,
    plugins: [embedora({ images: ['src/icons/logo.png'], format: 'vars', sassFile: 'src/generated/_icons.scss' })],
    ...quiet,
  });
  const sass = readFileSync(path.join(dir, 'src/generated/_icons.scss'), 'utf8');
  assert.match(sass, /^@use "sass:map";$/m);
  assert.match(sass, /^\$embedora-images: \($/m);
  const [sheet] = readdirSync(path.join(dir, 'dist/assets')).filter((name) => name.endsWith('.css'));
  assert.match(readFileSync(path.join(dir, 'dist/assets', sheet), 'utf8'), /--logo_png-width:40px/);
});

test('vite build: the virtual sheet takes css or vars only', () => {
  assert.throws(() => embedora({ images: 'x.png', format: 'json' }), /css or vars, not "json"/);
});

test('vite dev: a changed, added or removed picture reaches the page through HMR, no reload', async (t) => {
  const dir = workFolder(t, 'vite-site');
  const server = await createServer({ root: dir, server: { host: '127.0.0.1' }, ...quiet });
  await server.listen();
  t.after(() => server.close());
  const browser = await launchBrowser(t);
  const page = await openPage(browser, server.resolvedUrls.local[0]);
  const styles = () => page.evaluate(() => [...document.querySelectorAll('style')].map((style) => style.textContent).join(''));
  await until(async () => (await styles()).includes('.logo_png'), 'the sheet in the page');
  assert.deepEqual(await shownColour(page, ...INSIDE_LOGO), RED);
  await page.evaluate(() => {
    window.stillTheSamePage = true;
  });

  writeFileSync(path.join(dir, 'src/icons/logo.png'), solidPng(40, 20, GREEN));
  await until(async () => String(await shownColour(page, ...INSIDE_LOGO)) === String(GREEN), 'the changed picture');

  writeFiles(dir, { 'src/icons/star.png': solidPng(10, 10, BLUE) });
  await until(async () => (await styles()).includes('.star_png'), 'the added picture');

  rmSync(path.join(dir, 'src/icons/star.png'));
  await until(async () => !(await styles()).includes('.star_png'), 'the removed picture gone');

  // A damaged picture: Vite's overlay tells the program's message, the last sheet stays; the
  // picture mended, the overlay goes and the sheet follows.
  const overlay = () => page.evaluate(() => document.querySelector('vite-error-overlay')?.shadowRoot.textContent ?? '');
  const good = await styles();
  writeFileSync(path.join(dir, 'src/icons/logo.png'), solidPng(40, 20, RED).subarray(0, 50));
  await until(async () => /src\/icons\/logo\.png.*the file ends before the picture does/.test(await overlay()), 'the error overlay');
  assert.equal(await styles(), good);
  writeFileSync(path.join(dir, 'src/icons/logo.png'), solidPng(40, 20, RED));
  await until(async () => (await overlay()) === '', 'the overlay gone');
  await until(async () => String(await shownColour(page, ...INSIDE_LOGO)) === String(RED), 'the mended picture');

  assert.equal(await page.evaluate(() => window.stillTheSamePage), true, 'the page was reloaded');
});
