// DuckDB as an outside check of our Parquet module, both ways (see
// CMakeLists.txt). Usage: node parquet_check.mjs <yvo-parquet-probe> <work dir>
// Exit 0: every file read the same rows on both sides; 77: skipped (the
// package is not installed); 1: a difference, printed.

import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';

import { duckdb } from './duckdb_package.mjs';

const [probe, dir] = process.argv.slice(2);

rmSync(dir, { recursive: true, force: true });
mkdirSync(dir, { recursive: true });
const instance = await duckdb.DuckDBInstance.create(':memory:');
const db = await instance.connect();
const query = async (sql) => (await db.runAndReadAll(sql)).getRows();
const quote = (file) => `'${file.replaceAll("'", "''")}'`;

let failures = 0;
const fail = (message) => {
  failures += 1;
  console.log(`FAIL ${message}`);
};

// One select expression per column that renders a value as the probe does.
function rendering(name, type) {
  const c = `"${name.replaceAll('"', '""')}"`;
  if (/^(BIGINT|INTEGER|SMALLINT|TINYINT|UBIGINT|UINTEGER|USMALLINT|UTINYINT)$/.test(type)) return `CAST(${c} AS VARCHAR)`;
  if (type === 'DOUBLE' || type === 'FLOAT' || type === 'BOOLEAN' || type === 'VARCHAR') return c;
  if (type === 'BLOB') return `hex(${c})`;
  if (type.startsWith('DECIMAL')) return `CAST(${c} AS VARCHAR)`;
  if (type === 'TIMESTAMP_NS') return `CAST(epoch_ns(${c}) AS VARCHAR)`;
  if (type === 'TIMESTAMP' || type === 'TIMESTAMP WITH TIME ZONE') return `CAST(epoch_us(${c}) AS VARCHAR)`;
  if (type === 'TIMESTAMP_MS') return `CAST(epoch_ms(${c}) AS VARCHAR)`;
  if (type === 'DATE') return `CAST(${c} - DATE '1970-01-01' AS VARCHAR)`;
  return null;
}

const numeric = (type) => /^(BIGINT|INTEGER|SMALLINT|TINYINT|DOUBLE|FLOAT)$/.test(type);

async function compare(file, label) {
  let ours;
  try {
    ours = JSON.parse(execFileSync(probe, ['dump', file], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  } catch (e) {
    fail(`${label}: our reader refused the file: ${e.stderr ?? e.message}`);
    return;
  }
  const schema = await query(`DESCRIBE SELECT * FROM read_parquet(${quote(file)})`);
  const [[count]] = await query(`SELECT count(*) FROM read_parquet(${quote(file)})`);
  if (BigInt(ours.rows) !== BigInt(count)) fail(`${label}: ${ours.rows} rows here, ${count} in DuckDB`);
  if (schema.length !== ours.columns.length) {
    fail(`${label}: ${ours.columns.length} columns here, ${schema.length} in DuckDB`);
    return;
  }
  for (let i = 0; i < schema.length; i += 1) {
    const [name, type] = schema[i];
    const column = ours.columns[i];
    if (column.name !== name) fail(`${label}: column ${i} is '${column.name}' here, '${name}' in DuckDB`);
    const expression = rendering(name, type);
    if (!expression) {
      fail(`${label}: no rendering for DuckDB type ${type}`);
      continue;
    }
    const values = (await query(`SELECT ${expression} FROM read_parquet(${quote(file)})`)).map((r) => r[0]);
    let differences = 0;
    values.forEach((theirs, row) => {
      const mine = column.values[row];
      const same = theirs === null || mine === null ? theirs === mine : typeof theirs === 'number' ? theirs === Number(mine) : String(theirs) === String(mine);
      if (!same && differences++ < 3) fail(`${label}: ${name} row ${row}: ${JSON.stringify(mine)} here, ${JSON.stringify(theirs)} in DuckDB`);
    });
    // Count, sum, min and max as DuckDB computes them against ours.
    const c = `"${name.replaceAll('"', '""')}"`;
    const [[valid]] = await query(`SELECT count(${c}) FROM read_parquet(${quote(file)})`);
    const mineValid = column.values.filter((v) => v !== null).length;
    if (BigInt(valid) !== BigInt(mineValid)) fail(`${label}: ${name}: ${mineValid} values here, ${valid} in DuckDB`);
    if (numeric(type)) {
      const [[sum, min, max]] = await query(`SELECT CAST(sum(${c}) AS VARCHAR), CAST(min(${c}) AS VARCHAR), CAST(max(${c}) AS VARCHAR) FROM read_parquet(${quote(file)})`);
      const nums = column.values.filter((v) => v !== null).map(Number);
      if (nums.length && Number(min) !== Math.min(...nums)) fail(`${label}: ${name}: min ${Math.min(...nums)} here, ${min} in DuckDB`);
      if (nums.length && Number(max) !== Math.max(...nums)) fail(`${label}: ${name}: max ${Math.max(...nums)} here, ${max} in DuckDB`);
      const mineSum = nums.reduce((a, b) => a + b, 0);
      if (nums.length && Math.abs(Number(sum) - mineSum) > 1e-9 * Math.max(1, Math.abs(mineSum))) fail(`${label}: ${name}: sum ${mineSum} here, ${sum} in DuckDB`);
    }
  }
  console.log(`${label}: ${ours.rows} rows, ${ours.columns.length} columns compared`);
}

// Ours -> DuckDB: one file per compression option.
execFileSync(probe, ['write', dir]);
for (let option = 0; option <= 5; option += 1) await compare(path.join(dir, `ours_${option}.parquet`), `ours option ${option}`);
for (let option = 0; option <= 5; option += 1) await compare(path.join(dir, `pages_${option}.parquet`), `page shapes, option ${option}`);

// DuckDB -> ours: dictionary-encoded texts, NULLs, several row groups, both
// timestamp precisions, under several codecs and both format versions; an
// int32 over its whole range, whose deltas DuckDB packs in 33 bits in pages
// of version 2.
const source = `SELECT i::BIGINT AS i, CASE WHEN i % 7 = 0 THEN NULL ELSE (i * 1.5 - 1000)::DOUBLE END AS d,
  CASE WHEN i % 9 = 0 THEN NULL ELSE i * 1.5 - 1000 END AS dec22, (i / 8 - 300)::DECIMAL(9, 2) AS dec9,
  (i * 1234567 - 3000000000)::DECIMAL(18, 3) AS dec18,
  'w' || (i % 13) AS dict, CASE WHEN i % 5 = 0 THEN NULL ELSE 'row ' || i END AS t,
  make_timestamp(1704067200000000 + i * 1000001) AS ts, CAST(make_timestamp(1704067200000000 + i) AS TIMESTAMP_NS) + to_microseconds(i) AS ts_ns,
  (i % 3)::INTEGER AS small, CAST(CAST(hash(i) % 4294967296 AS BIGINT) - 2147483648 AS INTEGER) AS wide, i % 2 = 0 AS flag, CASE WHEN i % 4 = 0 THEN NULL ELSE encode('b' || i) END AS bytes
  FROM range(5000) r(i)`;
const variants = [
  ['snappy', 'V1'], ['zstd', 'V1'], ['gzip', 'V1'], ['uncompressed', 'V1'], ['zstd', 'V2'], ['snappy', 'V2'],
  ['brotli', 'V1'], ['lz4_raw', 'V1'],
];
for (const [codec, version] of variants) {
  const file = path.join(dir, `duckdb_${codec}_${version}.parquet`);
  try {
    await db.run(`COPY (${source}) TO ${quote(file)} (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE 1000, PARQUET_VERSION ${version})`);
  } catch (e) {
    fail(`DuckDB could not write ${codec} ${version}: ${e.message}`);
    continue;
  }
  await compare(file, `duckdb ${codec} ${version}`);
}

if (failures) {
  console.log(`${failures} difference(s)`);
  process.exit(1);
}
console.log('DuckDB and our Parquet module agree both ways');
