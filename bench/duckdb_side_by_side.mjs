// IMPORT and COPY beside DuckDB on the same files, in the same run.
// Usage: node bench/duckdb_side_by_side.mjs <build/bin/bench_import_copy> [runs]
//
// Each run starts the benchmark program on its statement_* benchmarks with
// YVO_BENCH_FILES set to a scratch folder: it writes the files (1 M rows of
// $timestamp, x, i, s as Parquet and as CSV), times our IMPORT of them and
// our COPY of the same rows, and leaves the files there. Then DuckDB (the npm
// package @duckdb/node-api that tests/duckdb installs) reads the same files
// into a table (read_parquet, read_csv) and writes the same rows with COPY TO,
// one untimed round first and then as many timed rounds as the program ran.
// Printed per run: both times and ours over DuckDB's; for COPY also what its
// flushes took, its time without them, and write() plus fsync() of as many
// bytes (the device's floor for a durable file). Exit 77 when the package is
// not installed.

import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { benchmarks, duckdbPackage, loadLine, timed } from './duckdb_runs.mjs';

const [program, runsText] = process.argv.slice(2);
if (!program) {
  console.error('usage: node bench/duckdb_side_by_side.mjs <bench_import_copy> [runs]');
  process.exit(2);
}
const runs = Number(runsText ?? 1);
const duckdb = await duckdbPackage();

const quote = (file) => `'${file.replaceAll("'", "''")}'`;

// Our side: the program's JSON report, by benchmark name.
const ours = (folder) => benchmarks(program, '^statement_', { YVO_BENCH_FILES: folder });

async function theirs(folder, rounds) {
  const instance = await duckdb.DuckDBInstance.create(':memory:');
  const db = await instance.connect();
  const file = (name) => quote(path.join(folder, name));
  const times = {};
  times.statement_import_parquet_beside_read = await timed(
    db, `CREATE OR REPLACE TABLE imported AS SELECT * FROM read_parquet(${file('import.parquet')})`, rounds);
  times.statement_import_csv_beside_read = await timed(
    db, `CREATE OR REPLACE TABLE imported AS SELECT * FROM read_csv(${file('import.csv')}, header = true)`, rounds);
  // The rows COPY writes, held by DuckDB as our nodes hold them.
  await db.run(`CREATE OR REPLACE TABLE t AS SELECT * FROM read_parquet(${file('import.parquet')})`);
  times.statement_copy_parquet_beside_write = await timed(
    db, `COPY t TO ${file('duckdb_copy.parquet')} (FORMAT PARQUET)`, rounds);
  times.statement_copy_csv_beside_write = await timed(
    db, `COPY t TO ${file('duckdb_copy.csv')} (FORMAT CSV, HEADER)`, rounds);
  const [{ rows }] = (await db.runAndReadAll('SELECT count(*)::INTEGER AS rows FROM imported')).getRowObjects();
  db.closeSync?.();
  return { times, rows };
}

const labels = {
  statement_import_parquet_beside_read: 'IMPORT Parquet / read_parquet',
  statement_import_csv_beside_read: 'IMPORT CSV / read_csv',
  statement_copy_parquet_beside_write: 'COPY to Parquet / COPY TO parquet',
  statement_copy_csv_beside_write: 'COPY to CSV / COPY TO csv',
};

console.log(loadLine());
for (let run = 1; run <= runs; run += 1) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'yvo-side-by-side-'));
  try {
    const mine = ours(folder);
    const rounds = Math.max(1, ...Object.values(mine).map((b) => b.iterations));
    const { times, rows } = await theirs(folder, rounds);
    console.log(`run ${run} (DuckDB read ${rows} rows back from CSV; load ${os.loadavg()[0].toFixed(1)}):`);
    for (const [name, label] of Object.entries(labels)) {
      const b = mine[name];
      if (!b || b.error_occurred) {
        console.log(`  ${label.padEnd(36)} ours failed: ${b?.error_message ?? 'not run'}`);
        continue;
      }
      const ratio = b.subject_ms / times[name];
      console.log(`  ${label.padEnd(36)} ours ${b.subject_ms.toFixed(0).padStart(5)} ms` +
                  `  DuckDB ${times[name].toFixed(0).padStart(5)} ms  ratio ${ratio.toFixed(2)}` +
                  `  (ours / plain ${b.ratio.toFixed(1)})` +
                  (b.flush_ms === undefined ? '' : `  flushes ${b.flush_ms.toFixed(0)} ms,` +
                   ` unflushed ${b.unflushed_ms.toFixed(0)} ms (ratio ${(b.unflushed_ms / times[name]).toFixed(2)}),` +
                   ` write+fsync ${b.durable_plain_ms.toFixed(0)} ms (ratio ${(b.durable_plain_ms / times[name]).toFixed(2)})`));
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
