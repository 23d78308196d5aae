// The manual's Vite and PostCSS examples and the README's lines are the fixtures the other
// suites run, word for word, so what the documents show is what is tested.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fixtures, source } from './support.mjs';

const root = path.join(source, '../..');
const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
const fixture = (name) => readFileSync(path.join(fixtures, name), 'utf8').replace(/\n$/, '');

test('the manual shows each fixture file whole, in a <pre> of its own', () => {
  const page = readFileSync(path.join(root, 'doc/manual/build-scripts.html'), 'utf8');
  const blocks = [...page.matchAll(/<pre>([\s\S]*?)<\/pre>/g)].map(([, text]) => unescape(text));
  for (const name of [
    'vite-site/vite.config.js',
    'vite-site/src/main.js',
    'vite-site/index.html',
    'postcss-site/postcss.config.js',
    'postcss-site/src/style.css',
    'postcss-site/package.json',
  ])
    assert.ok(blocks.includes(fixture(name)), `${name} is not shown as it is`);
});

test('the README\'s lines for a Vite and a PostCSS project are the fixtures\'', () => {
  const readme = readFileSync(path.join(root, 'README.md'), 'utf8');
  const lines = [
    ...fixture('vite-site/vite.config.js').split('\n').filter((line) => /embedora/.test(line)),
    fixture('vite-site/src/main.js'),
    ...fixture('postcss-site/postcss.config.js').split('\n').filter((line) => /embedora/.test(line)),
    fixture('postcss-site/src/style.css').split('\n')[0],
  ];
  assert.equal(lines.length, 5);
  for (const line of lines) assert.ok(readme.includes(line.trim()), `README lacks ${line.trim()}`);
});
