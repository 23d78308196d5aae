// The PostCSS plugin: `@embedora "icons/*.png" retina;` becomes the rules embedora-cli makes of
// the pictures, and every input is reported, so watchers run it again when a picture changes.
import path from 'node:path';
import { buildSheet } from './index.js';

const FLAGS = {
  retina: 'retina',
  optimize: 'optimize',
  recursive: 'recursive',
  'svg-base64': 'svgBase64',
  'skip-missing': 'skipMissing',
};
const FUNCTIONS = {
  format: 'format',
  selector: 'selector',
  'extra-css': 'extraCss',
  'png-background': 'pngBackground',
};

// The at-rule's parameters: quoted images, then flags and name("value") settings.
function readParams(rule) {
  const images = [];
  const settings = {};
  const token = /\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([a-z-]+)\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)|([a-z-]+))\s*,?/y;
  const params = rule.params;
  let at = 0;
  while (at < params.length) {
    token.lastIndex = at;
    const match = token.exec(params);
    if (!match || match[0] === '') {
      if (/^\s*$/.test(params.slice(at))) break;
      throw rule.error(`@embedora can't read ${JSON.stringify(params.slice(at).trim())}`, { word: params.slice(at).trim() });
    }
    at = token.lastIndex;
    const [, double, single, fn, fnDouble, fnSingle, fnBare, flag] = match;
    const unescape = (text) => text.replace(/\\(.)/g, '$1');
    if (double !== undefined || single !== undefined) {
      images.push(unescape(double ?? single));
    } else if (fn !== undefined) {
      if (!(fn in FUNCTIONS)) throw rule.error(`@embedora knows no setting ${fn}()`, { word: fn });
      settings[FUNCTIONS[fn]] = unescape(fnDouble ?? fnSingle ?? fnBare);
    } else {
      if (!(flag in FLAGS)) throw rule.error(`@embedora knows no flag ${flag}`, { word: flag });
      settings[FLAGS[flag]] = true;
    }
  }
  if (images.length === 0) throw rule.error('@embedora names no picture: give it a quoted path, folder or pattern');
  return { images, settings };
}

/**
 * The plugin. Its options are the defaults of every at-rule (those of buildSheet, with `cwd` for
 * a sheet that has no file); paths in an at-rule are relative to the sheet's folder.
 */
export default function embedora(options = {}) {
  return {
    postcssPlugin: 'embedora',
    async Once(root, { result, postcss }) {
      const rules = [];
      root.walkAtRules('embedora', (rule) => {
        rules.push(rule);
      });
      for (const rule of rules) {
        const { images, settings } = readParams(rule);
        const from = rule.source?.input?.file;
        const cwd = from ? path.dirname(from) : path.resolve(options.cwd ?? process.cwd());
        let sheet;
        try {
          sheet = await buildSheet({ ...options, ...settings, images, cwd });
        } catch (error) {
          throw rule.error(error.message, { plugin: 'embedora' });
        }
        const folders = new Set(sheet.folders);
        for (const input of sheet.dependencies) {
          result.messages.push(
            folders.has(input)
              ? { type: 'dir-dependency', plugin: 'embedora', dir: input, parent: result.opts.from }
              : { type: 'dependency', plugin: 'embedora', file: input, parent: result.opts.from },
          );
        }
        for (const warning of sheet.warnings) rule.warn(result, warning);
        const made = postcss.parse(sheet.code, { from: rule.source?.input?.file });
        // Source maps and later plugins' messages point at the at-rule the rules came from.
        made.walk((node) => {
          node.source = rule.source;
        });
        rule.replaceWith(made.nodes);
      }
    },
  };
}
embedora.postcss = true;
