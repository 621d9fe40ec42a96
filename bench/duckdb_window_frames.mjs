// Window aggregations over an hour's frame beside DuckDB on the same rows, in
// the same run.
// Usage: node bench/duckdb_window_frames.mjs <build/bin> [runs]
//
// Each run starts <build/bin>/yvo-test-node --nodes 3 (the nodes in a process
// of their own, as a user's cluster runs) and <build/bin>/bench_window_frames
// against it (YVO_BENCH_NODES), which pushes its 1 M rows and times our
// statements. Then DuckDB (the npm package @duckdb/node-api that tests/duckdb
// installs) makes the same rows in a table of its own and runs the same
// questions, one untimed round first and then as many timed rounds as the
// program ran, each result materialized. Printed per run: both times, ours
// over DuckDB's, ours over the plain SELECT of the same rows, and whether the
// sums of the last column agree (relative 1e-9: DuckDB's sliding sums add in
// another order). Exit 77 when the package is not installed.

import { spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { benchmarks, duckdbPackage, loadLine, timed } from './duckdb_runs.mjs';

const [bin, runsText] = process.argv.slice(2);
if (!bin) {
  console.error('usage: node bench/duckdb_window_frames.mjs <build/bin> [runs]');
  process.exit(2);
}
const runs = Number(runsText ?? 1);
const duckdb = await duckdbPackage();

// The rows of bench/window_frames.cpp: ten a second from 2024-01-01,
// x = (r % 977) * 0.001 computed as the same double product.
const table = `CREATE OR REPLACE TABLE w AS SELECT
  make_timestamp_ns(CAST(1704067200 AS BIGINT) * 1000000000 + i * 100000000) AS ts,
  CAST(i % 977 AS DOUBLE) * CAST(0.001 AS DOUBLE) AS x FROM range(1000000) t(i)`;
const hour = 'ORDER BY ts RANGE BETWEEN INTERVAL 1 HOUR PRECEDING AND CURRENT ROW';
// moving_sum(x, 1h) leaves out the row an hour before: the rows lie on
// tenths of a second, so a frame a millisecond shorter holds the same rows.
const movingHour = 'ORDER BY ts RANGE BETWEEN INTERVAL 3599999 MILLISECOND PRECEDING AND CURRENT ROW';
const statements = {
  statement_hour_frame_sum: {
    label: 'sum over an hour',
    sql: `SELECT ts, x, sum(x) OVER (${hour}) AS r FROM w`,
  },
  statement_hour_frame_five: {
    label: 'sum, count, avg, min, max',
    sql: `SELECT ts, x, sum(x) OVER h AS s, count(x) OVER h AS n, avg(x) OVER h AS a, min(x) OVER h AS lo,
          max(x) OVER h AS hi FROM w WINDOW h AS (${hour})`,
  },
  statement_moving_sum_hour: {
    label: 'moving_sum(x, 1h)',
    sql: `SELECT ts, x, sum(x) OVER (${movingHour}) AS r FROM w`,
  },
};

// Three nodes in their own process; resolves to the process and its URI.
function startNodes() {
  // The nodes run until their stdin closes.
  const nodes = spawn(path.join(bin, 'yvo-test-node'), ['--nodes', '3'], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: nodes.stdout });
    lines.on('line', (line) => {
      if (line.startsWith('ready ')) resolve({ nodes, uri: line.slice('ready '.length).trim() });
    });
    nodes.on('exit', (code) => reject(new Error(`yvo-test-node ended (${code}) before it was ready`)));
  });
}

// Our side: the program's JSON report, by benchmark name.
const ours = (uri) => benchmarks(path.join(bin, 'bench_window_frames'), '.', { YVO_BENCH_NODES: uri });

async function theirs(rounds) {
  const instance = await duckdb.DuckDBInstance.create(':memory:');
  const db = await instance.connect();
  await db.run(table);
  const results = {};
  for (const [name, { sql }] of Object.entries(statements)) {
    const last = (await db.runAndReadAll(`SELECT * FROM (${sql}) LIMIT 0`)).columnNames().at(-1);
    const [[checksum]] = (await db.runAndReadAll(`SELECT CAST(sum(${last}) AS DOUBLE) FROM (${sql})`)).getRows();
    results[name] = { ms: await timed(db, sql, rounds), checksum };
  }
  db.closeSync?.();
  return results;
}

const agree = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(Math.abs(a), Math.abs(b));

console.log(loadLine());
for (let run = 1; run <= runs; run += 1) {
  const { nodes, uri } = await startNodes();
  try {
    const mine = ours(uri);
    const rounds = Math.max(1, ...Object.values(mine).map((b) => b.iterations));
    const duck = await theirs(rounds);
    console.log(`run ${run} (load ${os.loadavg()[0].toFixed(1)}):`);
    for (const [name, { label }] of Object.entries(statements)) {
      const b = mine[name];
      if (!b || b.error_occurred) {
        console.log(`  ${label.padEnd(28)} ours failed: ${b?.error_message ?? 'not run'}`);
        continue;
      }
      const d = duck[name];
      console.log(`  ${label.padEnd(28)} ours ${b.subject_ms.toFixed(0).padStart(6)} ms` +
                  `  DuckDB ${d.ms.toFixed(0).padStart(5)} ms  ratio ${(b.subject_ms / d.ms).toFixed(2)}` +
                  `  (ours / plain SELECT ${b.ratio.toFixed(2)})` +
                  `  answers ${agree(b.checksum, d.checksum) ? 'agree' : `differ: ${b.checksum} against ${d.checksum}`}`);
    }
  } finally {
    nodes.stdin.end();
  }
}
