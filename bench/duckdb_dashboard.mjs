// A dashboard's top 10 and percentiles beside DuckDB on the same rows, in the
// same run.
// Usage: node bench/duckdb_dashboard.mjs <build/bin> [runs]
//
// Each run starts <build/bin>/bench_dashboard_statements on its 637 000 rows
// and three nodes (the program starts `yvo-test-node --nodes 3` in a process
// of its own, pushes the rows and times each statement beside the plain read
// of the same rows). Then DuckDB (the npm package @duckdb/node-api that
// tests/duckdb installs) makes the same rows in a table of its own and runs
// the same questions, one untimed round first and then as many timed rounds
// as the program ran, each result materialized. Printed per run: our p50 and
// DuckDB's mean, ours over DuckDB's, and ours over our plain read. Exit 77
// when the package is not installed.

import os from 'node:os';
import path from 'node:path';

import { benchmarks, duckdbPackage, loadLine, timed } from './duckdb_runs.mjs';

const [bin, runsText] = process.argv.slice(2);
if (!bin) {
  console.error('usage: node bench/duckdb_dashboard.mjs <build/bin> [runs]');
  process.exit(2);
}
const runs = Number(runsText ?? 1);
const duckdb = await duckdbPackage();

// The rows of bench/dashboard_statements.cpp at 637 000 rows: row i at
// i * (13 h / 637 000) after 2024-01-01 (whole nanoseconds), service i % 7,
// latency_ms k / 100 with k = 200 + q * q // 250 000, q = i * 2654435761
// mod 2^32 mod 100 000.
const rows = 637000n;
const step = (13n * 3600n * 1000000000n) / rows;
const q = '((i * 2654435761) % 4294967296 % 100000)';
const table = `CREATE OR REPLACE TABLE requests AS SELECT
  make_timestamp_ns(CAST(1704067200 AS BIGINT) * 1000000000 + i * ${step}) AS ts,
  ['api', 'auth', 'billing', 'cart', 'search', 'users', 'web'][i % 7 + 1] AS service,
  CAST(200 + ${q} * ${q} // 250000 AS DOUBLE) / 100 AS latency_ms FROM range(${rows}) t(i)`;
const statements = {
  top_latencies_statement: {
    label: 'ORDER BY latency_ms DESC LIMIT 10',
    sql: 'SELECT ts, service, latency_ms FROM requests ORDER BY latency_ms DESC LIMIT 10',
  },
  sorted_latencies_statement: {
    label: 'ORDER BY latency_ms DESC',
    sql: 'SELECT ts, service, latency_ms FROM requests ORDER BY latency_ms DESC',
  },
  latency_percentiles_statement: {
    label: 'quantiles per service a minute',
    sql: `SELECT time_bucket(INTERVAL 1 MINUTE, ts) AS minute, service, quantile_disc(latency_ms, 0.5),
          quantile_disc(latency_ms, 0.95), quantile_disc(latency_ms, 0.99) FROM requests GROUP BY minute, service`,
  },
  latency_tdigest_percentiles_statement: {
    label: 'the same by tdigest / approx_quantile',
    sql: `SELECT time_bucket(INTERVAL 1 MINUTE, ts) AS minute, service, approx_quantile(latency_ms, 0.5),
          approx_quantile(latency_ms, 0.95), approx_quantile(latency_ms, 0.99) FROM requests
          GROUP BY minute, service`,
  },
};

// Our side: the program's JSON report, by benchmark name.
const ours = () => benchmarks(path.join(bin, 'bench_dashboard_statements'), `/rows:${rows}/nodes:3`);

async function theirs(rounds) {
  const instance = await duckdb.DuckDBInstance.create(':memory:');
  const db = await instance.connect();
  await db.run(table);
  const results = {};
  for (const [name, { sql }] of Object.entries(statements)) results[name] = await timed(db, sql, rounds);
  results.plain = await timed(db, 'SELECT ts, service, latency_ms FROM requests', rounds);
  db.closeSync?.();
  return results;
}

console.log(loadLine());
for (let run = 1; run <= runs; run += 1) {
  const mine = ours();
  const rounds = Math.max(1, ...Object.values(mine).map((b) => b.iterations));
  const duck = await theirs(rounds);
  console.log(`run ${run} (load ${os.loadavg()[0].toFixed(1)}; DuckDB's plain read ${duck.plain.toFixed(1)} ms):`);
  for (const [name, { label }] of Object.entries(statements)) {
    const b = mine[name];
    if (!b || b.error_occurred) {
      console.log(`  ${label.padEnd(34)} ours failed: ${b?.error_message ?? 'not run'}`);
      continue;
    }
    console.log(`  ${label.padEnd(34)} ours ${b.p50_ms.toFixed(1).padStart(7)} ms` +
                `  DuckDB ${duck[name].toFixed(1).padStart(6)} ms  ratio ${(b.p50_ms / duck[name]).toFixed(2)}` +
                `  (ours / our plain read ${b.ratio.toFixed(2)}, ${b.baseline_p50_ms.toFixed(1)} ms)`);
  }
}
