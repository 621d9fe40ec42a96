// What the scripts that time DuckDB beside a benchmark program share: the
// DuckDB package (the npm package @duckdb/node-api that tests/duckdb
// installs; without it they exit 77 with a message, as the checks do), the
// program's JSON report by benchmark name, DuckDB's mean time of a
// statement, and the machine's load.

import { execFileSync } from 'node:child_process';
import os from 'node:os';

export async function duckdbPackage() {
  // The package resolves from tests/duckdb, where it is installed.
  return (await import('../tests/duckdb/duckdb_package.mjs')).duckdb;
}

// The program's benchmarks that `filter` picks, run with `env` added to the
// environment: their JSON entries by name (without the iteration suffix).
export function benchmarks(program, filter, env = {}) {
  const output = execFileSync(program, [`--benchmark_filter=${filter}`, '--benchmark_format=json'], {
    encoding: 'utf8',
    env: { ...process.env, ...env },
    maxBuffer: 1 << 26,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const byName = {};
  for (const b of JSON.parse(output).benchmarks) byName[b.name.split('/')[0]] = b;
  return byName;
}

// DuckDB's mean time in ms over `rounds` timed rounds of `sql`, after one
// untimed.
export async function timed(db, sql, rounds) {
  await db.run(sql);
  const start = process.hrtime.bigint();
  for (let r = 0; r < rounds; r += 1) await db.run(sql);
  return Number(process.hrtime.bigint() - start) / 1e6 / rounds;
}

export const loadLine = () => `load: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores`;
