import type { Plugin } from 'vite';
import type { SheetOptions } from './index.js';

export interface EmbedoraViteOptions extends Omit<SheetOptions, 'cwd' | 'format' | 'cache'> {
  /** The form of `virtual:embedora.css`: css rules (default) or custom properties. */
  format?: 'css' | 'vars';
  /** Also writes the Sass module there, relative to Vite's root, for `@use`. */
  sassFile?: string;
  /** The picture cache's folder; default `embedora` in Vite's cacheDir; false for none. */
  cache?: string | false;
}

/** `import 'virtual:embedora.css'` gives the sheet of the images, relative to Vite's root. */
export default function embedora(options: EmbedoraViteOptions): Plugin;
