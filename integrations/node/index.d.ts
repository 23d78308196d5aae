/** What a sheet is made of and how; every option maps to one of embedora-cli css's. */
export interface SheetOptions {
  /** Pictures, folders and quoted patterns (`icons/**\/*.{png,svg}`), relative to `cwd`. */
  images?: string | readonly string[];
  /** A JSON file of settings (`--config`), its paths relative to its folder; options win. */
  config?: string;
  /** The folder relative paths start from (default: the current folder). */
  cwd?: string;
  /** The form: css rules, custom properties, a Sass module, or the images' facts as JSON. */
  format?: 'css' | 'vars' | 'scss' | 'json';
  /** Pairs NAME@2x.EXT and NAME@3x.EXT with NAME.EXT in one rule (`--retina`). */
  retina?: boolean;
  /** Smaller pictures, the same pixels (`--optimize`). */
  optimize?: boolean;
  /** Folders among `images` are searched with their sub-folders (`--recursive`). */
  recursive?: boolean;
  /** The selector template, from `{class}`, `{name}` and `{dir}` (`--selector`). */
  selector?: string;
  /** A file whose lines go into every rule (`--extra-css`). */
  extraCss?: string;
  /** The colour PNG pictures are flattened onto (`--png-background`). */
  pngBackground?: string;
  /** SVG as Base64 like the other types (`--svg-base64`). */
  svgBase64?: boolean;
  /** Missing pictures are left out instead of failing the run (`--skip-missing`). */
  skipMissing?: boolean;
  /** Warn of each data URI larger than so many KiB (`--warn-size`). */
  warnSize?: number;
  /** Fail on a data URI larger than so many KiB (`--max-size`). */
  maxSize?: number;
  /** A folder keeping what checking each picture found, so a run checks only what changed. */
  cache?: string | false;
  /** The sheet's line ends: `lf` (default) or `crlf`, as the windows write it. */
  lineEnds?: 'lf' | 'crlf';
  /** The program to run; otherwise EMBEDORA_CLI, then `embedora-cli` on PATH. */
  cli?: string;
}

export interface SheetResult {
  /** The sheet's text. */
  code: string;
  /** Absolute paths of every file the sheet was made from and every folder the images name. */
  dependencies: string[];
  /** The folders among `dependencies`: those the program listed to find pictures. */
  folders: string[];
  /** The program's warnings, one a string. */
  warnings: string[];
}

/** Runs `embedora-cli css`; rejects with an EmbedoraError carrying the program's message. */
export function buildSheet(options: SheetOptions): Promise<SheetResult>;

/** The program buildSheet runs for this `cli` option; throws saying how to install it. */
export function findCli(cli?: string): string;

/** The folders the images name: folders themselves and the fixed part of each pattern. */
export function namedFolders(images: string | readonly string[], cwd?: string): string[];

/** The inputs of a dependency file's first rule. */
export function parseDepfile(text: string): string[];

export class EmbedoraError extends Error {
  /** The program's exit status; null when it did not run. */
  exitCode: number | string | null;
  stderr: string;
  warnings: string[];
}

/** A retina partner in the JSON form. */
export interface EmbedoraRetinaImage {
  density: number;
  file: string;
  width: number;
  height: number;
  dataUri: string | null;
}

/** One rule of the JSON form (`format: 'json'`). */
export interface EmbedoraImage {
  class: string;
  file: string;
  width: number;
  height: number;
  /** Null for the windows' historical BMP and TIFF rows, which have no data URI. */
  mediaType: string | null;
  dataUri: string | null;
  /** The set's other files; empty without a set. */
  retina: EmbedoraRetinaImage[];
}

/** The whole JSON form: `JSON.parse(code) as EmbedoraJson`. */
export interface EmbedoraJson {
  images: EmbedoraImage[];
}
