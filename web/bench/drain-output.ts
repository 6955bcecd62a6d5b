// The benchmarks' results in the JSON shape Google Benchmark writes, so that the report of
// `make bench` reads them like those of the C++ programs; the median of their rounds; and SQL
// literals for the direct calls.
import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, hostname } from 'node:os';
import { join } from 'node:path';

/** The middle value (the mean of the two middle ones for an even count); NaN for none. */
export function median(values: readonly number[]): number {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1
    ? (sorted[middle] ?? Number.NaN)
    : ((sorted[middle - 1] ?? 0) + (sorted[middle] ?? 0)) / 2;
}

export interface Measurement {
  readonly name: string;
  readonly ms: number;
}

/** Writes `file` into `dir` (made if missing) and returns its path. */
export function writeBenchmarkJson(
  dir: string,
  file: string,
  items: number,
  measurements: readonly Measurement[],
): string {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, file);
  const json = {
    context: {
      date: new Date().toISOString(),
      host_name: hostname(),
      executable: 'web/bench/drain.bench.ts',
      num_cpus: cpus().length,
    },
    benchmarks: measurements.map(({ name, ms }) => ({
      name,
      run_name: name,
      run_type: 'iteration',
      repetitions: 1,
      repetition_index: 0,
      threads: 1,
      iterations: 1,
      real_time: ms,
      time_unit: 'ms',
      items_per_second: items / (ms / 1000),
    })),
  };
  writeFileSync(path, `${JSON.stringify(json, null, 2)}\n`);
  return path;
}

/** A value as a PostgreSQL literal: text quoted with its quotes doubled, objects as jsonb. */
export function sqlLiteral(value: unknown): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error(`not a finite number: ${value}`);
    return String(value);
  }
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'object') return `${quote(JSON.stringify(value))}::jsonb`;
  if (typeof value === 'string') return quote(value);
  throw new Error(`no SQL literal for a ${typeof value}`);
}

// With standard_conforming_strings on (the default since PostgreSQL 9.1) a backslash is an
// ordinary character, so doubling the quotes is the whole escape.
function quote(text: string): string {
  if (text.includes('\0')) throw new Error('text with a NUL byte cannot be sent to PostgreSQL');
  return `'${text.replaceAll("'", "''")}'`;
}
