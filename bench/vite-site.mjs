// `vite build` of one small site, its icons inline in its CSS, made three ways: by the Vite plugin
// (no cache, then with its cache warm), and by Vite's own inlining of each url() under
// build.assetsInlineLimit. Not part of the tests or of bench/run.sh; run it from the folder the
// npm package's tests install their tools into (build/node-scratch after ctest -R node_):
//
//   cd build/node-scratch && EMBEDORA_CLI=../src/cli/embedora-cli node ../../bench/vite-site.mjs
//
// Settings (environment): ICONS (100), RUNS (5). Prints the median wall time of each.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { deflateSync } from 'node:zlib';

// Vite and the package as installed in the current folder, not beside this script.
const installed = createRequire(path.join(process.cwd(), 'here.js'));
const load = (name) => import(pathToFileURL(installed.resolve(name)));
const { build } = await load('vite');
const { default: embedora } = await load('embedora/vite');

const icons = Number(process.env.ICONS ?? 100);
const runs = Number(process.env.RUNS ?? 5);

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
};
// An icon-like RGBA picture: a disc of a colour of its own on transparency, in four shades.
function icon(size, seed) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x - size / 2, y - size / 2) / (size / 2);
      const inside = d < 0.9;
      const shade = ((x * 2) / size + (y * 2) / size) | 0;
      row.set(inside ? [(seed * 37 + shade * 40) & 255, (seed * 91) & 255, (seed * 53) & 255, 255] : [0, 0, 0, 0], 1 + x * 4);
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const site = mkdtempSync(path.join(process.cwd(), 'vite-site-bench-'));
mkdirSync(path.join(site, 'src/icons'), { recursive: true });
const names = [];
for (let i = 0; i < icons; i++) {
  names.push(`icon${i}`);
  writeFileSync(path.join(site, `src/icons/icon${i}.png`), icon(32, i));
  writeFileSync(path.join(site, `src/icons/icon${i}@2x.png`), icon(64, i));
}
writeFileSync(path.join(site, 'index.html'), '<!DOCTYPE html><script type="module" src="/src/main.js"></script>\n');
// Vite's own inlining: the rules written by hand, each url() inlined as a data URI by Vite.
writeFileSync(
  path.join(site, 'src/icons.css'),
  names
    .map((name) => `.${name}_png { width: 32px; height: 32px; background-image: image-set(url("./icons/${name}.png") 1x, url("./icons/${name}@2x.png") 2x); background-size: 32px 32px; }\n`)
    .join(''),
);
const bytes = readdirSync(path.join(site, 'src/icons')).reduce((sum, name) => sum + readFileSync(path.join(site, 'src/icons', name)).length, 0);

const images = names.flatMap((name) => [`src/icons/${name}.png`, `src/icons/${name}@2x.png`]);
const ways = {
  'embedora plugin, no cache': () => ({
    main: "import 'virtual:embedora.css';\n",
    plugins: [embedora({ images, retina: true, cache: false })],
  }),
  'embedora plugin, cache warm': () => ({
    main: "import 'virtual:embedora.css';\n",
    plugins: [embedora({ images, retina: true, cache: path.join(site, '.cache') })],
  }),
  "Vite's own inlining": () => ({ main: "import './icons.css';\n", plugins: [] }),
};

const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
console.log(`${icons} icons and their @2x (${(bytes / 1024).toFixed(0)} KiB), median of ${runs} vite builds:`);
for (const [name, way] of Object.entries(ways)) {
  const times = [];
  for (let run = 0; run <= runs; run++) {
    const { main, plugins } = way();
    writeFileSync(path.join(site, 'src/main.js'), main);
    rmSync(path.join(site, 'dist'), { recursive: true, force: true });
    const start = performance.now();
    await build({ root: site, configFile: false, logLevel: 'silent', plugins, build: { assetsInlineLimit: 1 << 20 } });
    // The first run warms Node, Vite and the cache; it is not counted.
    if (run > 0) times.push(performance.now() - start);
  }
  const [sheet] = readdirSync(path.join(site, 'dist/assets')).filter((file) => file.endsWith('.css'));
  const size = readFileSync(path.join(site, 'dist/assets', sheet)).length;
  console.log(`  ${name.padEnd(30)} ${median(times).toFixed(0).padStart(6)} ms   CSS ${(size / 1024).toFixed(0)} KiB`);
}
if (!process.env.KEEP) rmSync(site, { recursive: true, force: true });
