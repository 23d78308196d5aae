// The Vite plugin: `import 'virtual:embedora.css'` is the sheet embedora-cli makes of the
// images, kept up to date through HMR while `vite` serves; `sassFile` also writes its scss form.
import { mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { buildSheet, namedFolders } from './index.js';

const ID = 'virtual:embedora.css';
const RESOLVED = `\0${ID}`;

// Writes text only when it differs, so Sass and Vite's watcher see no change that isn't one,
// and whole: a compiler reading it meanwhile gets the old file or the new one.
async function writeIfChanged(file, text) {
  const old = await readFile(file, 'utf8').catch(() => null);
  if (old === text) return;
  await mkdir(path.dirname(file), { recursive: true });
  const temporary = `${file}.${process.pid}.tmp`;
  try {
    await writeFile(temporary, text);
    await rename(temporary, file);
  } finally {
    await rm(temporary, { force: true });
  }
}

export default function embedora(options = {}) {
  const format = options.format ?? 'css';
  if (format !== 'css' && format !== 'vars')
    throw new Error(`embedora: the virtual sheet is css or vars, not ${JSON.stringify(format)}`);
  let root = process.cwd();
  let serving = false;
  let cache;
  let logger = console;
  let server = null;
  // While serving: the last sheet made, handed to the next load, and what it was made from.
  let current = null;
  let watched = { files: new Set(), folders: [] };

  const sheetOptions = (form) => ({ ...options, format: form, cwd: root, cache });
  const sassFile = () => path.resolve(root, options.sassFile);

  // After a failed run, which names no inputs: what the options name too, so that mending a
  // picture is seen.
  function watchNamed() {
    const images = typeof options.images === 'string' ? [options.images] : Array.from(options.images ?? [], String);
    const named = [...images, ...(options.extraCss ? [options.extraCss] : [])];
    for (const file of named) watched.files.add(path.resolve(root, file));
    for (const folder of namedFolders(images, root)) watched.folders.push(folder + path.sep);
  }

  async function makeAll() {
    let sheet;
    let sass;
    try {
      [sheet, sass] = await Promise.all([
        buildSheet(sheetOptions(format)),
        options.sassFile ? buildSheet(sheetOptions('scss')) : null,
      ]);
    } catch (error) {
      watchNamed();
      throw error;
    }
    if (sass) await writeIfChanged(sassFile(), sass.code);
    watched = {
      files: new Set(sheet.dependencies),
      folders: sheet.folders.map((folder) => folder + path.sep),
    };
    // Pictures outside the project's root are watched too.
    server?.watcher.add([...watched.files, ...sheet.folders]);
    return sheet;
  }

  // Any change in a folder the images name may be a picture added, removed or mended: the
  // program says whether it counts, and an unchanged sheet updates nothing.
  function concerns(file) {
    const name = path.resolve(file);
    if (options.sassFile && name === sassFile()) return false;
    return watched.files.has(name) || watched.folders.some((folder) => name.startsWith(folder));
  }

  return {
    name: 'embedora',

    configResolved(config) {
      root = config.root;
      serving = config.command === 'serve';
      logger = config.logger;
      if (options.cache !== false)
        cache = options.cache ? path.resolve(root, options.cache) : path.join(config.cacheDir, 'embedora');
    },

    async buildStart() {
      if (!options.sassFile) return;
      try {
        const sass = await buildSheet(sheetOptions('scss'));
        await writeIfChanged(sassFile(), sass.code);
      } catch (error) {
        this.error(error.message);
      }
    },

    resolveId(id) {
      if (id === ID) return RESOLVED;
    },

    async load(id) {
      if (id !== RESOLVED) return;
      let sheet = serving ? current : null;
      if (!sheet) {
        try {
          sheet = await makeAll();
        } catch (error) {
          this.error(error.message);
        }
      }
      if (serving) current = sheet;
      for (const file of sheet.dependencies) this.addWatchFile(file);
      for (const warning of sheet.warnings) this.warn(warning);
      return sheet.code;
    },

    configureServer(devServer) {
      server = devServer;
    },

    // Vite's hook for every change, addition and removal of a watched file (Vite 6 and later).
    async hotUpdate({ file, modules }) {
      if (this.environment.name !== 'client' || !concerns(file)) return;
      const graph = this.environment.moduleGraph;
      let sheet;
      try {
        sheet = await makeAll();
      } catch (error) {
        logger.error(`[embedora] ${error.message}`);
        this.environment.hot.send({ type: 'error', err: { message: error.message, stack: '', plugin: 'embedora', id: file } });
        return [];
      }
      for (const warning of sheet.warnings) logger.warn(`[embedora] ${warning}`);
      if (current && sheet.code === current.code) return modules;
      current = sheet;
      const module = graph.getModuleById(RESOLVED);
      if (!module) return modules;
      graph.invalidateModule(module);
      return [...modules.filter((each) => each !== module), module];
    },
  };
}
