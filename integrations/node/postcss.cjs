// For require('embedora/postcss') in CommonJS configs: the same plugin, loaded from its ES
// module when PostCSS first runs it (Node 20 before 20.19 can't require an ES module).
'use strict';

function embedora(options = {}) {
  let plugin;
  return {
    postcssPlugin: 'embedora',
    async Once(root, helpers) {
      plugin ??= (await import('./postcss.js')).default(options);
      return plugin.Once(root, helpers);
    },
  };
}
embedora.postcss = true;
module.exports = embedora;
