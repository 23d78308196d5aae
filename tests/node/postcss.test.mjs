// The PostCSS plugin through PostCSS itself and through postcss-cli, once and watching.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import postcss from 'postcss';
import { build } from 'vite';
import embedora from 'embedora/postcss';
import { GREEN, run, scratch, solidPng, until, workFolder, writeFiles } from './support.mjs';

const postcssCli = path.join(scratch, 'node_modules/.bin/postcss');

// Each rule's declarations by selector; a selector's second rule adds to its first.
const rulesOf = (root) => {
  const rules = {};
  root.walkRules((rule) => {
    rules[rule.selector] = Object.assign(rules[rule.selector] ?? {}, Object.fromEntries(rule.nodes.filter((node) => node.type === 'decl').map((decl) => [decl.prop, decl.value])));
  });
  return rules;
};
const selectorsOf = (root) => {
  const selectors = [];
  root.walkRules((rule) => {
    selectors.push(rule.selector);
  });
  return selectors;
};

test('postcss: the at-rule becomes the rules, every input reported', async (t) => {
  const dir = workFolder(t, 'postcss-site');
  const from = path.join(dir, 'src/style.css');
  const result = await postcss([embedora()]).process(readFileSync(from, 'utf8'), { from });
  assert.deepEqual(selectorsOf(result.root), ['.logo_png', '.logo_png']);
  assert.equal(rulesOf(result.root)['.logo_png'].display, 'inline-block');
  assert.equal(result.root.first.type, 'comment'); // the banner
  const generated = result.root.nodes[1];
  assert.equal(generated.selector, '.logo_png');
  assert.match(generated.toString(), /background-image: image-set\(url\("data:image\/png;base64,[^"]+"\) 1x, url\("data:image\/png;base64,[^"]+"\) 2x\);/);
  assert.equal(generated.source.start.line, 1, 'the rules point at the at-rule');
  assert.deepEqual(
    result.messages.map(({ type, file, dir: folder }) => [type, file ?? folder]),
    [
      ['dependency', path.join(dir, 'src/icons/logo.png')],
      ['dependency', path.join(dir, 'src/icons/logo@2x.png')],
      ['dir-dependency', path.join(dir, 'src/icons')],
    ],
  );
});

test('postcss: settings in the at-rule and in the options', async (t) => {
  const dir = workFolder(t, 'postcss-site');
  const from = path.join(dir, 'src/style.css');
  const css = `@embedora 'icons/logo.png' "icons/logo@2x.png" retina selector(".icon-{name}") format(vars);`;
  const vars = await postcss([embedora({ selector: '.ignored-{name}' })]).process(css, { from });
  const root = rulesOf(vars.root)[':root'];
  assert.deepEqual(Object.keys(root), ['--icon-logo', '--icon-logo-width', '--icon-logo-height']);
  assert.match(root['--icon-logo'], /^image-set\(/);
  // Without a file the options' cwd is the folder.
  const plain = await postcss([embedora({ cwd: path.join(dir, 'src') })]).process('@embedora "icons/logo.png";', { from: undefined });
  assert.deepEqual(selectorsOf(plain.root), ['.logo_png']);
});

test('postcss: a failure carries the at-rule\'s position', async (t) => {
  const dir = workFolder(t, 'postcss-site');
  const from = path.join(dir, 'src/style.css');
  const cases = [
    ['.a {}\n\n  @embedora "icons/nope.png";\n', /missing: icons\/nope\.png/],
    ['.a {}\n\n  @embedora "icons/logo.png" retina sparkle;\n', /@embedora knows no flag sparkle/],
    ['.a {}\n\n  @embedora retina;\n', /@embedora names no picture/],
    ['.a {}\n\n  @embedora "icons/logo.png" colour(red);\n', /@embedora knows no setting colour\(\)/],
  ];
  for (const [css, message] of cases) {
    await assert.rejects(postcss([embedora()]).process(css, { from }), (error) => {
      assert.equal(error.name, 'CssSyntaxError', css);
      assert.match(error.message, message);
      assert.equal(error.file, from);
      assert.equal(error.line, 3, css);
      assert.ok(error.column >= 3, css);
      return true;
    });
  }
});

test('postcss-cli: the fixture builds with require(\'embedora/postcss\') in its config', async (t) => {
  const dir = workFolder(t, 'postcss-site');
  const made = await run(postcssCli, ['src/style.css', '-o', 'dist/style.css'], { cwd: dir });
  assert.equal(made.code, 0, made.stderr);
  const css = readFileSync(path.join(dir, 'dist/style.css'), 'utf8');
  assert.match(css, /^\.logo_png \{$/m);
  assert.match(css, /image-set\(/);
  assert.match(css, /display: inline-block;/);
});

test('postcss-cli --watch runs again when a picture changes', async (t) => {
  const dir = workFolder(t, 'postcss-site');
  const output = path.join(dir, 'dist/style.css');
  const watch = spawn(postcssCli, ['src/style.css', '-o', 'dist/style.css', '--watch', '--verbose'], { cwd: dir, stdio: ['pipe', 'ignore', 'pipe'] });
  let stderr = '';
  watch.stderr.on('data', (data) => (stderr += data));
  t.after(() => watch.kill());
  const read = () => {
    try {
      return readFileSync(output, 'utf8');
    } catch {
      return '';
    }
  };
  const first = await until(read, `the first output (${stderr})`);
  // postcss-cli tells (with --verbose) when it watches what the messages named.
  await until(() => /Waiting for file changes/.test(stderr), 'the watch to start');
  writeFileSync(path.join(dir, 'src/icons/logo.png'), solidPng(40, 20, GREEN));
  const second = await until(() => read() !== first && read(), 'the changed picture');
  assert.match(second, /image-set\(/);
  assert.notEqual(second.match(/base64,[^"]+/)[0], first.match(/base64,[^"]+/)[0]);
});

test('postcss in Vite: a style sheet with the at-rule, imported by a module, is built', async (t) => {
  const dir = workFolder(t, 'postcss-site');
  writeFiles(dir, {
    'index.html': '<!DOCTYPE html><script type="module" src="/src/main.js"></script>\n',
    'src/main.js': "import './style.css';\n",
  });
  await build({ root: dir, configFile: false, css: { postcss: { plugins: [embedora({ optimize: true })] } }, logLevel: 'silent' });
  const [sheet] = readdirSync(path.join(dir, 'dist/assets')).filter((name) => name.endsWith('.css'));
  const css = readFileSync(path.join(dir, 'dist/assets', sheet), 'utf8');
  assert.match(css, /\.logo_png\{[^}]*width:40px;height:20px/);
  assert.match(css, /image-set\(/);
  assert.match(css, /display:inline-block/);
});
