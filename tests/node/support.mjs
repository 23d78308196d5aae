// What the npm package's suites share: pictures made on the spot, scratch folders beside the
// installed tools (so `vite`, `postcss` and `embedora` resolve from them), and child processes.
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

// The suites run from a copy in the scratch folder the set-up installed the tools into, so that
// `vite`, `postcss` and `embedora` resolve from its node_modules; the fixtures stay in the source.
export const source = process.env.EMBEDORA_NODE_SOURCE ?? path.dirname(fileURLToPath(import.meta.url));
export const fixtures = path.join(source, 'fixtures');
export const scratch = process.env.EMBEDORA_NODE_SCRATCH ?? path.resolve('.');
export const cli = process.env.EMBEDORA_CLI;
export const chromium = process.env.EMBEDORA_CHROMIUM ?? '/usr/bin/chromium';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

/** A PNG of one opaque colour, [r, g, b]. */
export function solidPng(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const rows = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Writes files (path -> Buffer or string) under dir, making their folders. */
export function writeFiles(dir, files) {
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(dir, name);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
}

/**
 * A fresh folder inside the scratch folder, removed after the test; `fixture` copies one of
 * tests/node/fixtures into it.
 */
export function workFolder(t, fixture) {
  const base = path.join(scratch, 'work');
  mkdirSync(base, { recursive: true });
  const dir = mkdtempSync(path.join(base, `${fixture ?? 'test'}-`));
  if (fixture) cpSync(path.join(fixtures, fixture), dir, { recursive: true });
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** Runs a program to its end: { code, stdout, stderr }. */
export function run(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (data) => (stdout += data));
    child.stderr.on('data', (data) => (stderr += data));
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, stdout, stderr }));
  });
}

/** Polls until check() gives a truthy value, or fails after the time given. */
export async function until(check, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${ms} ms in vain for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const RED = [255, 0, 0];
export const BLUE = [0, 0, 255];
export const GREEN = [0, 128, 0];
