// Lays out a JSON-like tree (objects as {"obj": [[key, value], ...]}) with prettier's document
// builders and printDocToString at width 80; prints the best time in seconds and the length.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(process.argv[2]);
const { doc } = require("prettier");
const { group, indent, line, softline, join } = doc.builders;

const tree = JSON.parse(readFileSync(process.argv[2], "utf8"));

function toDoc(n) {
  if (typeof n === "number") return String(n);
  if (typeof n === "string") return '"' + n + '"';
  if (!Array.isArray(n)) {
    const fields = n.obj.map(([k, v]) => group(indent(['"' + k + '":', line, toDoc(v)])));
    return group(["{", indent([softline, join([",", line], fields)]), softline, "}"]);
  }
  return group(["[", indent([softline, join([",", line], n.map(toDoc))]), softline, "]"]);
}

let best = Infinity;
let len = 0;
for (let i = 0; i < 5; i++) {
  const d = toDoc(tree);
  const t0 = process.hrtime.bigint();
  const out = doc.printer.printDocToString(d, { printWidth: 80, tabWidth: 2, useTabs: false }).formatted;
  const t1 = process.hrtime.bigint();
  best = Math.min(best, Number(t1 - t0) / 1e9);
  len = out.length;
}
console.log(best, len);
