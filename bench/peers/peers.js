// Peer tools for bench/run.sh, written the way a web author would use these packages.
// Usage: node peers.js TASK ARGS...   (NODE_PATH points at the scratch node_modules)
//   css-datauri OUT IMAGE...          style sheet through the datauri API (sizes from headers)
//   css-postcss-assets OUT IMAGE...   style sheet through postcss with postcss-assets
//   b64-encode IN OUT                 Base64 in lines of 51 with CR LF, streamed
//   flatten-sharp IN COLOR OUT        PNG flattened onto COLOR, written as RGB PNG
//   svg-mini OUT SVG...               a data URI a line, each SVG through mini-svg-data-uri
'use strict';
const fs = require('fs');
const path = require('path');

function className(file) {
  return path.basename(file).replace(/[^A-Za-z0-9_-]/g, '_');
}

async function cssDatauri(out, images) {
  const datauriCss = require('datauri/css');
  const rules = [];
  for (const file of images)
    rules.push(await datauriCss(file, { className: className(file), width: true, height: true }));
  fs.writeFileSync(out, rules.join('\r\n'));
}

async function cssPostcssAssets(out, images) {
  const postcss = require('postcss');
  const assets = require('postcss-assets');
  const source = images
    .map((file) => {
      const url = JSON.stringify(path.resolve(file));
      return `.${className(file)} {\n  width: width(${url});\n  height: height(${url});\n` +
        `  background-image: inline(${url});\n}\n`;
    })
    .join('');
  const result = await postcss([assets()]).process(source, { from: undefined });
  fs.writeFileSync(out, result.css);
}

function b64Encode(input, output) {
  const block = 153 * 4096; // whole lines of 51 characters
  const fd = fs.openSync(input, 'r');
  const outFd = fs.openSync(output, 'w');
  const buffer = Buffer.alloc(block);
  let n;
  while ((n = fs.readSync(fd, buffer, 0, block, null)) > 0) {
    const text = buffer.subarray(0, n).toString('base64');
    const lines = [];
    for (let i = 0; i < text.length; i += 51)
      lines.push(text.substring(i, i + 51));
    fs.writeSync(outFd, lines.join('\r\n') + '\r\n');
  }
  fs.closeSync(fd);
  fs.closeSync(outFd);
}

async function flattenSharp(input, color, output) {
  const sharp = require('sharp');
  await sharp(input).flatten({ background: color }).png().toFile(output);
}

function svgMini(out, files) {
  const mini = require('mini-svg-data-uri');
  const uris = files.map((file) => mini(fs.readFileSync(file, 'utf8')));
  fs.writeFileSync(out, uris.join('\n') + '\n');
}

const [task, ...args] = process.argv.slice(2);
const tasks = {
  'css-datauri': () => cssDatauri(args[0], args.slice(1)),
  'css-postcss-assets': () => cssPostcssAssets(args[0], args.slice(1)),
  'b64-encode': () => b64Encode(args[0], args[1]),
  'flatten-sharp': () => flattenSharp(args[0], args[1], args[2]),
  'svg-mini': () => svgMini(args[0], args.slice(1)),
};
if (!tasks[task]) {
  console.error(`unknown task ${task}`);
  process.exit(2);
}
Promise.resolve(tasks[task]()).catch((error) => {
  console.error(error);
  process.exit(1);
});
