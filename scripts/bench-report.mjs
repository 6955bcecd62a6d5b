// Prints benchmark results as ratios against the baseline of their group, measured in the same run.
// A benchmark is named BM_<Group>_<Variant>; the group's baseline is the variant "Baseline",
// "Direct" (the same work straight on SQLite or libpq) or "Transaction" (one transaction).
import { readFileSync } from "node:fs";

const BASELINES = new Set(["Baseline", "Direct", "Transaction"]);

const groupOf = (name) => {
  const base = name.split("/")[0];
  const cut = base.lastIndexOf("_");
  return cut > 0 ? { group: base.slice(0, cut), variant: base.slice(cut + 1), args: name.slice(base.length) } : null;
};

for (const file of process.argv.slice(2)) {
  const { benchmarks = [] } = JSON.parse(readFileSync(file, "utf8"));
  const runs = benchmarks.filter((b) => b.run_type !== "aggregate");
  const baselines = new Map();
  for (const b of runs) {
    const g = groupOf(b.name);
    if (g && BASELINES.has(g.variant)) baselines.set(g.group + g.args, b);
  }
  for (const b of runs) {
    const g = groupOf(b.name);
    if (!g || BASELINES.has(g.variant)) continue;
    const base = baselines.get(g.group + g.args);
    if (!base) {
      console.log(`${b.name}: ${b.real_time.toFixed(1)} ${b.time_unit} (no baseline)`);
      continue;
    }
    const ratio = b.real_time / base.real_time;
    console.log(
      `${g.group}${g.args}: ${g.variant} / ${base.name.replace(/^BM_/, "")} = ${ratio.toFixed(2)}x ` +
        `(${b.real_time.toFixed(1)} vs ${base.real_time.toFixed(1)} ${b.time_unit})`,
    );
  }
}
