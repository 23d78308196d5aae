import type { Plugin } from 'postcss';
import type { SheetOptions } from './index.js';

/** The defaults of every `@embedora` at-rule; `cwd` serves sheets that have no file. */
export type EmbedoraPostcssOptions = Partial<Omit<SheetOptions, 'images' | 'format'>> & {
  format?: 'css' | 'vars';
};

/** `@embedora "icons/*.png" retina;` becomes the rules of those pictures. */
declare const embedora: {
  (options?: EmbedoraPostcssOptions): Plugin;
  postcss: true;
};
export default embedora;
