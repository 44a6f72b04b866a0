// Lays out a JSON-like tree (objects as {"obj": [[key, value], ...]}) with prettier's document
// builders and printDocToString at width 80. Writes the output to the second argument's path and
// prints the best time of five runs in seconds and the page faults of that run.
import { readFileSync, writeFileSync } from "node:fs";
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

const faults = () => {
  const u = process.resourceUsage();
  return u.minorPageFault + u.majorPageFault;
};

let best = Infinity;
let bestFaults = 0;
let out = "";
for (let i = 0; i < 5; i++) {
  const d = toDoc(tree);
  const f0 = faults();
  const t0 = process.hrtime.bigint();
  out = doc.printer.printDocToString(d, { printWidth: 80, tabWidth: 2, useTabs: false }).formatted;
  const t1 = process.hrtime.bigint();
  const f1 = faults();
  const s = Number(t1 - t0) / 1e9;
  if (s < best) {
    best = s;
    bestFaults = f1 - f0;
  }
}
writeFileSync(process.argv[3], out);
console.log(best, bestFaults);
