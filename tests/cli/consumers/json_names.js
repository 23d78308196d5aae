// Reads the json form as JavaScript does (JSON.parse refuses a raw control character in a
// string) and prints, for each image, its class, its file and its partners' files, as JSON.
// Fails (exit 1, the reason on standard error) on text JSON.parse refuses.
'use strict';
const fs = require('fs');

let parsed;
try {
    parsed = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
} catch (error) {
    process.stderr.write(error.message + '\n');
    process.exit(1);
}
const names = parsed.images.map((image) => ({
    class: image.class,
    file: image.file,
    retina: image.retina.map((partner) => partner.file),
}));
process.stdout.write(JSON.stringify(names) + '\n');
