// Reads a style sheet as css-tree does and prints its rules as JSON,
// [{"selector": ..., "declarations": [[property, value], ...]}], values as css-tree writes them
// back. Fails (exit 1, the reasons on standard error) on anything it can't parse and on any
// declaration whose value the property's grammar does not take.
'use strict';
const csstree = require('css-tree');
const fs = require('fs');

const text = fs.readFileSync(process.argv[2], 'utf8');
const errors = [];
const ast = csstree.parse(text, {
    parseCustomProperty: true,
    onParseError: (error) => errors.push(error.formattedMessage || error.message),
});
const rules = [];
csstree.walk(ast, {
    visit: 'Rule',
    enter(rule) {
        const declarations = [];
        rule.block.children.forEach((node) => {
            if (node.type !== 'Declaration') {
                errors.push('not a declaration in ' + csstree.generate(rule.prelude));
                return;
            }
            if (!node.property.startsWith('--')) {
                const match = csstree.lexer.matchDeclaration(node);
                if (match.error)
                    errors.push(node.property + ': ' + match.error.message);
            }
            declarations.push([node.property, csstree.generate(node.value)]);
        });
        rules.push({selector: csstree.generate(rule.prelude), declarations});
    },
});
if (errors.length > 0) {
    process.stderr.write(errors.join('\n') + '\n');
    process.exit(1);
}
process.stdout.write(JSON.stringify(rules) + '\n');
