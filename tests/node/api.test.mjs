// The Node API over the built embedora-cli: what it hands back, how it finds the program, and
// the package as npm installs and packs it.
import assert from 'node:assert/strict';
import { chmodSync, readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { buildSheet, EmbedoraError, findCli } from 'embedora';
import { BLUE, RED, cli, run, scratch, solidPng, source, workFolder, writeFiles } from './support.mjs';

const pair = { 'icons/logo.png': solidPng(4, 2, RED), 'icons/logo@2x.png': solidPng(8, 4, BLUE) };

test('buildSheet: the sheet in each form, what it was made of, the warnings', async (t) => {
  const dir = workFolder(t);
  // Names a dependency file has to escape, and one a class can't start with.
  const odd = ['icons/a b#c$d:e.png', 'icons/back\\slash.png', 'icons/tail\\ space.png', 'icons/x\\y z.png'];
  writeFiles(dir, { ...pair, ...Object.fromEntries(odd.map((name) => [name, solidPng(2, 2, RED)])), 'icons/1st.png': solidPng(2, 2, RED) });
  const images = ['icons/logo.png', 'icons/logo@2x.png', ...odd, 'icons/1st.png'];

  const css = await buildSheet({ images, cwd: dir, retina: true });
  assert.match(css.code, /^\.logo_png \{$/m);
  assert.match(css.code, /image-set\(url\("data:image\/png;base64,[^"]+"\) 1x, url\("data:image\/png;base64,[^"]+"\) 2x\)/);
  assert.deepEqual(css.dependencies, images.map((image) => path.join(dir, image)));
  assert.deepEqual(css.folders, []);
  assert.equal(css.warnings.length, 1);
  assert.match(css.warnings[0], /^a CSS class can't start as "icons\/1st\.png"/);

  // LF as web tools write; CR LF as the windows do, on request.
  assert.ok(!css.code.includes('\r'));
  const crlf = await buildSheet({ images, cwd: dir, retina: true, lineEnds: 'crlf' });
  assert.equal(crlf.code, css.code.replaceAll('\n', '\r\n'));

  const vars = await buildSheet({ images: images.slice(0, 2), cwd: dir, retina: true, format: 'vars', selector: '.icon-{name}' });
  assert.match(vars.code, /^--icon-logo: image-set\(/m);

  /** @type {{ images: import('embedora').EmbedoraImage[] }} */
  const json = JSON.parse((await buildSheet({ images: images.slice(0, 2), cwd: dir, retina: true, format: 'json' })).code);
  assert.equal(json.images.length, 1);
  const [logo] = json.images;
  assert.deepEqual([logo.class, logo.file, logo.width, logo.height, logo.mediaType], ['logo_png', 'icons/logo.png', 4, 2, 'image/png']);
  assert.deepEqual(logo.retina.map(({ density, file, width }) => [density, file, width]), [[2, 'icons/logo@2x.png', 8]]);
  assert.equal(Buffer.from(logo.retina[0].dataUri.split(',')[1], 'base64').compare(pair['icons/logo@2x.png']), 0);
});

test('buildSheet: folders and patterns are the program\'s to expand; the folders it listed are dependencies', async (t) => {
  const dir = workFolder(t);
  writeFiles(dir, {
    'icons/a.png': solidPng(2, 2, RED),
    'icons/b.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>',
    'icons/notes.txt': 'not a picture',
    'icons/sub/c.png': solidPng(2, 2, BLUE),
  });
  const at = (...names) => names.map((name) => path.join(dir, name));
  const classes = (code) => [...code.matchAll(/^\.(\w+) \{$/gm)].map(([, name]) => name).sort();

  const pattern = await buildSheet({ images: 'icons/*.{png,svg}', cwd: dir });
  assert.deepEqual(classes(pattern.code), ['a_png', 'b_svg']);
  assert.deepEqual(pattern.dependencies, at('icons/a.png', 'icons/b.svg', 'icons'));
  assert.deepEqual(pattern.folders, at('icons'));

  const folder = await buildSheet({ images: ['icons'], cwd: dir, recursive: true });
  assert.deepEqual(classes(folder.code), ['a_png', 'b_svg', 'c_png']);
  assert.deepEqual(folder.folders.sort(), at('icons', 'icons/sub'));

  // Two pictures of one name in different folders, told apart by {dir}.
  writeFiles(dir, { 'icons/sub/a.png': solidPng(2, 2, BLUE) });
  const both = await buildSheet({ images: 'icons/**/a.png', cwd: dir, selector: '.icon-{dir}-{name}' });
  assert.deepEqual([...both.code.matchAll(/^(\S+) \{$/gm)].map(([, selector]) => selector), ['.icon--a', '.icon-sub-a']);
  assert.deepEqual(both.warnings, []);

  await assert.rejects(buildSheet({ images: 'nothing/*.png', cwd: dir }), {
    message: 'no file matches "nothing/*.png"\n1 pattern matches no file: nothing written; --skip-missing leaves it out',
  });
});

test('buildSheet: a config file gives the settings, the options win, and it is a dependency', async (t) => {
  const dir = workFolder(t);
  writeFiles(dir, {
    ...Object.fromEntries(Object.entries(pair).map(([name, png]) => [`site/${name}`, png])),
    'site/embedora.json': '{ "images": ["icons/*.png"], "retina": true, "lineEnds": "crlf", "format": "vars" }\n',
    'site/bad.json': '{\n  "images": 3\n}\n',
  });
  const sheet = await buildSheet({ config: 'site/embedora.json', cwd: dir });
  assert.match(sheet.code, /^--logo_png: image-set\(.*\r$/m);
  assert.deepEqual(sheet.dependencies, [path.join(dir, 'site/embedora.json'), path.join(dir, 'site/icons/logo.png'), path.join(dir, 'site/icons/logo@2x.png'), path.join(dir, 'site/icons')]);
  const css = await buildSheet({ config: 'site/embedora.json', cwd: dir, format: 'css', lineEnds: 'lf' });
  assert.match(css.code, /^\.logo_png \{$/m);
  assert.ok(!css.code.includes('\r'));
  await assert.rejects(buildSheet({ config: 'site/bad.json', cwd: dir }), {
    message: 'site/bad.json:2:13: "images" must be a list of strings, not a number',
  });
});

test('buildSheet: extra CSS is a dependency too; the cache gives the same sheet', async (t) => {
  const dir = workFolder(t);
  writeFiles(dir, { ...pair, 'extra.css': 'cursor: pointer;\n' });
  const options = { images: ['icons/logo.png'], cwd: dir, extraCss: 'extra.css' };
  const plain = await buildSheet(options);
  assert.match(plain.code, /^cursor: pointer;$/m);
  // In the program's order.
  assert.deepEqual(plain.dependencies, [path.join(dir, 'extra.css'), path.join(dir, 'icons/logo.png')]);
  const cache = path.join(dir, '.cache');
  for (let round = 0; round < 2; round++) assert.equal((await buildSheet({ ...options, cache })).code, plain.code);
});

test('buildSheet: a failed run rejects with the program\'s message', async (t) => {
  const dir = workFolder(t);
  writeFiles(dir, { ...pair, 'icons/cut.png': solidPng(4, 2, RED).subarray(0, 40), 'icons/1st.png': solidPng(2, 2, RED) });
  const cases = [
    [['icons/nope.png'], 1, 'missing: icons/nope.png\n1 missing image: nothing written; --skip-missing leaves them out'],
    [['icons/1st.png', 'icons/cut.png'], 1, 'Unable to read picture "icons/cut.png": the file ends before the picture does'],
  ];
  for (const [images, exitCode, message] of cases) {
    await assert.rejects(buildSheet({ images, cwd: dir }), (error) => {
      assert.ok(error instanceof EmbedoraError);
      assert.equal(error.exitCode, exitCode);
      assert.equal(error.message, message);
      return true;
    });
  }
  await assert.rejects(buildSheet({ images: [], cwd: dir }), /images names no picture/);
  // A wrong command line: the program's message without the usage after it.
  await assert.rejects(buildSheet({ images: 'icons/logo.png', cwd: dir, format: 'html' }), {
    message: '--format: css, vars, scss or json, not "html"',
    exitCode: 2,
  });
});

test('the program: the cli option, then EMBEDORA_CLI, then PATH; none says how to install it', async (t) => {
  const dir = workFolder(t);
  // Stand-ins that only say who they are.
  const standIn = (where) => {
    const file = path.join(dir, where, 'embedora-cli');
    writeFiles(dir, { [path.join(where, 'embedora-cli')]: `#!/bin/sh\necho "embedora-cli: I am ${where}" >&2\nexit 1\n` });
    chmodSync(file, 0o755);
    return file;
  };
  const option = standIn('option');
  const variable = standIn('variable');
  const onPath = path.dirname(standIn('path'));
  const saved = { PATH: process.env.PATH, EMBEDORA_CLI: process.env.EMBEDORA_CLI };
  t.after(() => Object.assign(process.env, saved));
  const said = (options) => buildSheet({ images: 'x.png', cwd: dir, ...options }).then(
    () => assert.fail('a stand-in succeeded'),
    (error) => error.message,
  );
  process.env.PATH = `${onPath}${path.delimiter}/usr/bin${path.delimiter}/bin`;
  process.env.EMBEDORA_CLI = variable;
  assert.equal(await said({ cli: option }), 'I am option');
  assert.equal(await said({ cli: path.relative(process.cwd(), option) }), 'I am option');
  assert.equal(await said({}), 'I am variable');
  delete process.env.EMBEDORA_CLI;
  assert.equal(await said({}), 'I am path');
  assert.equal(findCli(), path.join(onPath, 'embedora-cli'));

  process.env.PATH = '/nonexistent';
  assert.throws(() => findCli(), (error) => {
    assert.match(error.message, /^embedora-cli was not found on PATH: install the embedora Debian package/);
    assert.match(error.message, /cmake --install build/);
    assert.match(error.message, /EMBEDORA_CLI/);
    return true;
  });
  await assert.rejects(buildSheet({ images: 'x.png', cwd: dir, cli: path.join(dir, 'gone') }), /could not be run as ".*gone" \(ENOENT\): install/);
});

test('npm installs the package from the clone and from npm pack, with no dependency', async (t) => {
  const dir = workFolder(t);
  const packageDir = path.join(source, '../../integrations/node');
  writeFiles(dir, { 'from-clone/package.json': '{"private":true}', 'from-pack/package.json': '{"private":true}' });
  const npm = (args, cwd) => run('npm', [...args, '--offline', '--no-audit', '--no-fund'], { cwd });
  const packed = await npm(['pack', '--json', '--pack-destination', dir, packageDir], dir);
  assert.equal(packed.code, 0, packed.stderr);
  const [{ filename, files }] = JSON.parse(packed.stdout);
  assert.deepEqual(files.map((file) => file.path).sort(), [
    'README.md', 'index.d.ts', 'index.js', 'package.json', 'postcss.cjs', 'postcss.d.ts', 'postcss.js', 'virtual.d.ts', 'vite.d.ts', 'vite.js',
  ]);
  for (const [where, what] of [['from-clone', packageDir], ['from-pack', path.join(dir, filename)]]) {
    const project = path.join(dir, where);
    const installed = await npm(['install', what], project);
    assert.equal(installed.code, 0, installed.stderr);
    const lock = JSON.parse(readFileSync(path.join(project, 'package-lock.json'), 'utf8'));
    assert.deepEqual(Object.keys(lock.packages).filter((name) => name !== '' && !name.endsWith('integrations/node')), ['node_modules/embedora']);
    // Both entry kinds load: ES modules, and the PostCSS plugin from a CommonJS config.
    const loaded = await run('node', ['--input-type=module', '-e', `
      import { createRequire } from 'node:module';
      const api = await import('embedora');
      const vite = await import('embedora/vite');
      const plugin = createRequire(process.cwd() + '/')('embedora/postcss');
      console.log(typeof api.buildSheet, typeof vite.default, plugin.postcss, plugin().postcssPlugin);
    `], { cwd: project, env: { ...process.env, EMBEDORA_CLI: cli } });
    assert.equal(loaded.stdout, 'function function true embedora\n', loaded.stderr);
  }
  assert.equal(realpathSync(path.join(dir, 'from-clone/node_modules/embedora')), realpathSync(packageDir));
});

test('the types: a strict TypeScript program using every entry compiles', async (t) => {
  const dir = workFolder(t);
  writeFiles(dir, {
    'tsconfig.json': JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', lib: ['esnext'], types: ['node', 'embedora/virtual'] },
      files: ['use.ts'],
    }),
    'package.json': '{"type":"module"}',
    'use.ts': `
      import { buildSheet, EmbedoraError, type EmbedoraImage, type EmbedoraJson } from 'embedora';
      import embedora from 'embedora/vite';
      import embedoraPostcss from 'embedora/postcss';
      import 'virtual:embedora.css';
      const sheet = await buildSheet({ images: ['a.png', 'icons/*.svg'], retina: true, format: 'json' });
      const parsed: EmbedoraJson = JSON.parse(sheet.code);
      const first: EmbedoraImage | undefined = parsed.images[0];
      const widths: number[] = parsed.images.flatMap((image) => image.retina.map((partner) => partner.width));
      const deps: string[] = sheet.dependencies.concat(sheet.warnings, first ? [first.class] : [], widths.map(String));
      const plugin = embedora({ images: 'src/icons/*.png', sassFile: 'src/_icons.scss', format: 'vars', cache: false });
      const postcssPlugin = embedoraPostcss({ retina: true, selector: '.icon-{name}' });
      const failure: EmbedoraError | null = null;
      // @ts-expect-error the virtual sheet is css or vars
      embedora({ images: 'a.png', format: 'json' });
      console.log(deps, plugin.name, postcssPlugin.postcssPlugin, failure);
    `,
  });
  // Types come from node_modules above: vite's and postcss's among the installed tools.
  const checked = await run(path.join(scratch, 'node_modules/.bin/tsc'), ['-p', dir], { cwd: dir });
  assert.equal(checked.code, 0, checked.stdout + checked.stderr);
});
