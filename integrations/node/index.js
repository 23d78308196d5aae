// The Node API: one run of `embedora-cli css` and what it made. The program decides everything
// about the sheet (which files count, names, forms, pairs, checks); this side only builds its
// command line and reads back the sheet, the dependency file and the messages.
import { spawn } from 'node:child_process';
import { accessSync, constants, statSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const PROGRAM = 'embedora-cli';
const PREFIX = `${PROGRAM}: `;
const WARNING = `${PREFIX}warning: `;
// The sheet comes back through the pipe; the dependency file needs -o to name a file, and
// /dev/stdout is one that is no regular file, so the program writes it directly and keeps no
// up-to-date record for it.
const OUTPUT = '/dev/stdout';

const HOW_TO_INSTALL =
  'install the embedora Debian package (built with `(cd build && cpack -G DEB)` and installed ' +
  'with `sudo apt-get install ./build/embedora_*.deb`), or build Embedora as its README says ' +
  'and run `cmake --install build` or put build/src/cli on PATH; or name the program with the ' +
  '`cli` option or the EMBEDORA_CLI environment variable';

/** A failed run: the program's message, its exit status and what it wrote to standard error. */
export class EmbedoraError extends Error {
  constructor(message, { exitCode = null, stderr = '', warnings = [] } = {}) {
    super(message);
    this.name = 'EmbedoraError';
    this.exitCode = exitCode;
    this.stderr = stderr;
    this.warnings = warnings;
  }
}

/** The program to run: the `cli` option, then EMBEDORA_CLI, then the first on PATH. */
export function findCli(cli) {
  const named = cli || process.env.EMBEDORA_CLI;
  // A path is the current folder's, not that of the folder the program runs in.
  if (named) return named.includes('/') ? path.resolve(named) : named;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    if (!dir) continue;
    const candidate = path.join(dir, PROGRAM);
    try {
      accessSync(candidate, constants.X_OK);
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new EmbedoraError(`${PROGRAM} was not found on PATH: ${HOW_TO_INSTALL}`);
}

// The command line for the options; their values are the program's to check.
function commandLine(options, depfile) {
  const args = ['css'];
  // A config file's settings stand unless an option names them. Otherwise LF, as web authors'
  // tools write; CR LF stays the windows' sheet, on request.
  if (options.config != null) args.push('--config', String(options.config));
  if (options.format != null || options.config == null) args.push('--format', String(options.format ?? 'css'));
  if (options.lineEnds != null || options.config == null) args.push('--line-ends', String(options.lineEnds ?? 'lf'));
  if (options.retina) args.push('--retina');
  if (options.optimize) args.push('--optimize');
  if (options.recursive) args.push('--recursive');
  if (options.svgBase64) args.push('--svg-base64');
  if (options.skipMissing) args.push('--skip-missing');
  if (options.selector != null) args.push('--selector', String(options.selector));
  if (options.extraCss != null) args.push('--extra-css', String(options.extraCss));
  if (options.pngBackground != null) args.push('--png-background', String(options.pngBackground));
  if (options.warnSize != null) args.push('--warn-size', String(options.warnSize));
  if (options.maxSize != null) args.push('--max-size', String(options.maxSize));
  if (options.cache) args.push('--cache', String(options.cache));
  args.push('-o', OUTPUT, '--depfile', depfile, '--', ...imageList(options.images, options.config == null));
  return args;
}

function imageList(images, required = true) {
  const list = typeof images === 'string' ? [images] : Array.from(images ?? [], String);
  if (list.length === 0 && required) throw new EmbedoraError('images names no picture, folder or pattern');
  return list;
}

// The characters that make an IMAGE a pattern the program expands.
const PATTERN = /[*?[{]/;

function isFolder(name) {
  try {
    return statSync(name).isDirectory();
  } catch {
    return false;
  }
}

/**
 * The folders the images name: a folder itself, or the part of a pattern before its first
 * wildcard, where a new picture may appear; for watching where the program could not say (a
 * failed run). Which files in them count is the program's to say.
 */
export function namedFolders(images, cwd = process.cwd()) {
  const folders = new Set();
  for (const image of imageList(images, false)) {
    const wildcard = image.search(PATTERN);
    if (wildcard >= 0) {
      const slash = image.lastIndexOf('/', wildcard);
      folders.add(path.resolve(cwd, slash < 0 ? '.' : image.slice(0, slash + 1)));
      continue;
    }
    if (isFolder(path.resolve(cwd, image))) folders.add(path.resolve(cwd, image));
  }
  return [...folders];
}

/** The inputs of a dependency file's first rule, as gcc -MD and the program write them. */
export function parseDepfile(text) {
  const rule = text.indexOf(':');
  const inputs = [];
  let name = '';
  const end = () => {
    if (name) inputs.push(name);
    name = '';
  };
  for (let i = rule + 1; i < text.length; ) {
    const c = text[i];
    if (c === '\\') {
      let run = 0;
      while (text[i + run] === '\\') run++;
      const next = text[i + run];
      if (next === '\n' && run === 1) {
        end();
        i += 2;
      } else if (next === ' ' || next === '\t' || next === '#') {
        name += '\\'.repeat(run >> 1);
        if (run % 2) name += next;
        i += run + (run % 2);
      } else if (next === ':') {
        name += '\\'.repeat(run - 1) + ':';
        i += run + 1;
      } else {
        name += '\\'.repeat(run);
        i += run;
      }
    } else if (c === '$' && text[i + 1] === '$') {
      name += '$';
      i += 2;
    } else if (c === ' ' || c === '\t') {
      end();
      i++;
    } else if (c === '\n') {
      break;
    } else {
      name += c;
      i++;
    }
  }
  end();
  return inputs;
}

function run(cli, args, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn(cli, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', (error) => {
      if (error.code === 'ENOENT' || error.code === 'EACCES')
        reject(new EmbedoraError(`${PROGRAM} could not be run as "${cli}" (${error.code}): ${HOW_TO_INSTALL}`));
      else reject(error);
    });
    child.on('close', (exitCode, signal) =>
      resolve({
        exitCode: exitCode ?? signal,
        stdout: Buffer.concat(out).toString('utf8'),
        stderr: Buffer.concat(err).toString('utf8'),
      }),
    );
  });
}

/**
 * Runs `embedora-cli css` on the images and resolves to the sheet, every file and folder it was
 * made from (absolute paths), and the program's warnings. A failed run rejects with an
 * EmbedoraError carrying the program's message.
 */
export async function buildSheet(options = {}) {
  const cwd = path.resolve(options.cwd ?? process.cwd());
  const cli = findCli(options.cli);
  const scratch = await mkdtemp(path.join(tmpdir(), 'embedora-'));
  try {
    const depfile = path.join(scratch, 'sheet.d');
    const { exitCode, stdout, stderr } = await run(cli, commandLine(options, depfile), cwd);
    const lines = stderr.split('\n').filter((line) => line !== '');
    const warnings = lines.filter((line) => line.startsWith(WARNING)).map((line) => line.slice(WARNING.length));
    if (exitCode !== 0) {
      // Its own lines, without the usage that follows a wrong command line.
      const told = lines.filter((line) => line.startsWith(PREFIX) && !line.startsWith(WARNING));
      const message = told.map((line) => line.slice(PREFIX.length)).join('\n') || stderr.trim();
      throw new EmbedoraError(message || `${PROGRAM} failed (exit status ${exitCode})`, { exitCode, stderr, warnings });
    }
    // The program names every file it read and every folder it listed to find pictures.
    const dependencies = parseDepfile(await readFile(depfile, 'utf8')).map((input) => path.resolve(cwd, input));
    if (options.config != null) {
      const config = path.resolve(cwd, String(options.config));
      if (!dependencies.includes(config)) dependencies.unshift(config);
    }
    const folders = dependencies.filter(isFolder);
    return { code: stdout, dependencies, folders, warnings };
  } finally {
    await rm(scratch, { recursive: true, force: true });
  }
}
