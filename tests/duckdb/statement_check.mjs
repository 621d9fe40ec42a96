// DuckDB as an outside check of COPY and IMPORT, both ways (see
// CMakeLists.txt). Usage: node statement_check.mjs <yvo-statement-probe> <work dir>
// Exit 0: the same rows on both sides; 77: skipped (the package is not
// installed); 1: a difference, printed.
//  - COPY -> DuckDB: what COPY writes as CSV, and as Parquet under each codec
//    option, reads in DuckDB with the rows the probe pushed; so does what it
//    writes of a table whose time to live changed between two pushes.
//  - DuckDB -> IMPORT: CSV, TSV and Parquet files DuckDB writes (several
//    codecs, dictionary-encoded texts, several row groups, NULLs, TIMESTAMP,
//    TIMESTAMP_NS and TIMESTAMPTZ, times in DuckDB's own text forms under
//    several session zones) IMPORT with the rows DuckDB holds.
//  - Grouped SELECTs: groups of one key over many shards and two tables,
//    time buckets and whole-range aggregations give DuckDB's rows, cell by
//    cell.
//  - Round trip: NULLs of every kind, infinities and texts that need quotes,
//    as COPY writes them in CSV and TSV, read in DuckDB's read_csv with its
//    defaults value for value, and IMPORTed back as the source.
//  - Backup: every column kind at the ends of its range through CSV, TSV and
//    Parquet, restored into a fresh cluster cell by cell and read by DuckDB.
//  - Held COPY: a COPY held between two of its reads while another client
//    changes the table writes every row under the names its SELECT gives,
//    read by DuckDB and the Arrow readers, or refuses, keeping the file
//    before.
// Compared: the row count, each column's count of values, sum, min and max,
// and a sample of 1 000 rows.

import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';

import { duckdb } from './duckdb_package.mjs';
import { readParquetWithArrow } from './arrow_readers.mjs';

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

const run = (args) => JSON.parse(execFileSync(probe, args, { encoding: 'utf8', maxBuffer: 1 << 28 }));

// `ours` (probe JSON) against the rows of a DuckDB query whose select list
// renders the columns as the probe does, in the probe's column order.
function compare(ours, theirs, label) {
  if (ours.rows !== theirs.length) fail(`${label}: ${ours.rows} rows here, ${theirs.length} in DuckDB`);
  const rows = Math.min(ours.rows, theirs.length);
  const step = Math.max(1, Math.floor(rows / 1000));
  ours.columns.forEach((column, c) => {
    const mine = column.values;
    const other = theirs.map((row) => row[c]);
    const same = (a, b) => (a === null || b === null ? a === b : typeof b === 'number' ? Number(a) === b : String(a) === String(b));
    let differences = 0;
    for (let r = 0; r < rows; r += step) {
      if (!same(mine[r], other[r]) && differences++ < 3)
        fail(`${label}: ${column.name} row ${r}: ${JSON.stringify(mine[r])} here, ${JSON.stringify(other[r])} in DuckDB`);
    }
    const valid = (values) => values.filter((v) => v !== null);
    if (valid(mine).length !== valid(other).length)
      fail(`${label}: ${column.name}: ${valid(mine).length} values here, ${valid(other).length} in DuckDB`);
    if (column.name === 's') return;
    // Infinities come as "Infinity" and "-Infinity" from the probe.
    const big = (values) => valid(values).map((v) => (typeof v === 'number' || /^-?Infinity$/.test(v) ? Number(v) : BigInt(v)));
    const [a, b] = [big(mine), big(other)];
    if (!a.length || !b.length) return;
    const sum = (values) => values.reduce((x, y) => x + y);
    const min = (values) => values.reduce((x, y) => (y < x ? y : x));
    const max = (values) => values.reduce((x, y) => (y > x ? y : x));
    for (const [what, f] of [['sum', sum], ['min', min], ['max', max]]) {
      const [x, y] = [f(a), f(b)];
      // A sum over both infinities is NaN on both sides.
      const close = typeof x === 'number' ? Object.is(x, y) || Math.abs(x - y) <= 1e-9 * Math.max(1, Math.abs(x)) : x === y;
      if (!close) fail(`${label}: ${column.name}: ${what} ${x} here, ${y} in DuckDB`);
    }
  });
  console.log(`${label}: ${ours.rows} rows compared`);
}

const ns = (c) => `CAST(epoch_ns(${c}) AS VARCHAR)`;
const rendered = `${ns('"$timestamp"')}, x, CAST(i AS VARCHAR), s, ${ns('ts')}`;

// COPY -> DuckDB.
{
  const file = path.join(dir, 'copy.csv');
  const ours = run(['copy', file, 'csv', '0']);
  const time = (c) => `CAST(epoch_ns(strptime(${c}, '%Y-%m-%dT%H:%M:%S.%nZ')) AS VARCHAR)`;
  const theirs = await query(`SELECT ${time('"$timestamp"')}, x, CAST(i AS VARCHAR), s, ${time('ts')}
    FROM read_csv(${quote(file)}, header = true, auto_detect = false,
      columns = {'$timestamp': 'VARCHAR', 'x': 'DOUBLE', 'i': 'BIGINT', 's': 'VARCHAR', 'ts': 'VARCHAR'})
    ORDER BY 1`);
  compare(ours, theirs, 'COPY csv');
}
for (let option = 0; option <= 5; option += 1) {
  const file = path.join(dir, `copy_${option}.parquet`);
  const ours = run(['copy', file, 'parquet', String(option)]);
  compare(ours, await query(`SELECT ${rendered} FROM read_parquet(${quote(file)}) ORDER BY "$timestamp"`), `COPY parquet option ${option}`);
}

// COPY of a table whose time to live changed while it held rows: the file
// holds every row once, as DuckDB reads it.
for (const format of ['csv', 'parquet']) {
  const file = path.join(dir, `ttl.${format}`);
  const ours = run(['ttl', file, format]);
  const time = (c) => `CAST(epoch_ns(strptime(${c}, '%Y-%m-%dT%H:%M:%S.%nZ')) AS VARCHAR)`;
  const theirs = format === 'csv'
    ? await query(`SELECT ${time('"$timestamp"')}, x, CAST(i AS VARCHAR), s, ${time('ts')}
        FROM read_csv(${quote(file)}, header = true, auto_detect = false,
          columns = {'$timestamp': 'VARCHAR', 'x': 'DOUBLE', 'i': 'BIGINT', 's': 'VARCHAR', 'ts': 'VARCHAR'})
        ORDER BY 1`)
    : await query(`SELECT ${rendered} FROM read_parquet(${quote(file)}) ORDER BY "$timestamp"`);
  compare(ours, theirs, `COPY ${format} after SET TTL`);
}

// COPY held between two of its reads while another client renamed, dropped
// and added columns or changed the time to live (held_copies.cpp): a COPY
// that answered 0 wrote every row once, under the names its SELECT gives,
// each with the value the table holds under that name, as DuckDB and the
// Arrow readers read it; one that refused left the file before, and nothing
// beside it.
{
  const held = path.join(dir, 'held');
  mkdirSync(held, { recursive: true });
  const { copies } = run(['held', held]);
  // What each column holds of row r (r from the row's time), as SQL.
  const expected = {
    time: () => 'true',
    a: (c) => `CAST(${c} AS BIGINT) = r`,
    s: (c) => `${c} = 's' || r`,
    c: (c) => `${c} = 'c' || r`,
    x: (c) => `CAST(${c} AS DOUBLE) = r / 4`,
    null: (c) => `${c} IS NULL`,
  };
  const inJs = {
    time: () => true,
    a: (v, r) => v === BigInt(r),
    s: (v, r) => v === `s${r}`,
    c: (v, r) => v === `c${r}`,
    x: (v, r) => v === r / 4,
    null: (v) => v === null,
  };
  for (const copy of copies) {
    const label = `COPY ${copy.format} (${copy.label})`;
    if (!copy.held) fail(`${label}: the read to hold never came`);
    if (copy.left_beside) fail(`${label}: left beside the file: ${copy.left_beside}`);
    if (copy.missing) {
      if (copy.code === 0) fail(`${label}: answered 0 for a column no longer in the table`);
      if (!copy.kept_before) fail(`${label}: refused (0x${copy.code.toString(16)}) but the file before is gone`);
      if (!copy.message.includes(`'${copy.missing}'`)) fail(`${label}: the refusal does not name column '${copy.missing}': ${copy.message}`);
      console.log(`${label}: refused, ${copy.message.split('\n')[0]}`);
      continue;
    }
    if (copy.code !== 0) {
      fail(`${label}: 0x${copy.code.toString(16)} ${copy.message}`);
      continue;
    }
    const source = copy.format === 'csv'
      ? `read_csv(${quote(copy.file)}, header = true, all_varchar = true)`
      : `read_parquet(${quote(copy.file)})`;
    const names = (await query(`DESCRIBE SELECT * FROM ${source}`)).map((row) => String(row[0]));
    if (names.join(',') !== copy.names.join(',')) {
      fail(`${label}: DuckDB reads the columns ${names.join(', ')}, the SELECT gives ${copy.names.join(', ')}`);
      continue;
    }
    const ns = copy.format === 'csv' ? `epoch_ns(strptime("$timestamp", '%Y-%m-%dT%H:%M:%S.%nZ'))` : 'epoch_ns("$timestamp")';
    const id = (name) => `"${name.replaceAll('"', '""')}"`;
    const wrong = copy.names.map((name, c) => `count(*) FILTER (WHERE NOT coalesce(${expected[copy.holds[c]](id(name))}, false))`);
    const [[rows, distinct, first, last, ...misses]] = await query(
      `SELECT count(*), count(DISTINCT r), min(r), max(r), ${wrong.join(', ')}
       FROM (SELECT *, (${ns} - ${copy.first_ns}) // 1000000000 AS r FROM ${source})`);
    if (Number(rows) !== copy.rows || Number(distinct) !== copy.rows || Number(first) !== 0 || Number(last) !== copy.rows - 1)
      fail(`${label}: DuckDB reads ${rows} rows, ${distinct} times from ${first} to ${last}; COPY read ${copy.rows}`);
    misses.forEach((count, c) => {
      if (Number(count) !== 0) fail(`${label}: ${count} rows of ${copy.names[c]} do not hold ${copy.holds[c]} in DuckDB`);
    });
    if (copy.format === 'parquet') {
      const arrow = readParquetWithArrow(copy.file);
      if (arrow) {
        const arrowNames = arrow.columns.map((column) => column.name).join(',');
        if (arrowNames !== copy.names.join(',')) fail(`${label}: the Arrow readers read the columns ${arrowNames}`);
        else if (arrow.rows !== copy.rows) fail(`${label}: the Arrow readers read ${arrow.rows} rows`);
        else
          arrow.columns.forEach((column, c) => {
            let misread = 0;
            for (let k = 0; k < arrow.rows; k += 1) {
              const r = Number((arrow.columns[0].values[k] - BigInt(copy.first_ns)) / 1000000000n);
              if (!inJs[copy.holds[c]](column.values[k], r) && misread++ < 3)
                fail(`${label}: the Arrow readers read ${column.name} = ${column.values[k]} at row ${r}`);
            }
          });
      }
    }
    console.log(`${label}: ${rows} rows under ${copy.names.join(', ')}`);
  }
}

// DuckDB -> IMPORT.
// Times in microseconds ("micro"), and the row time in nanoseconds ("mixed").
await db.run(`CREATE TABLE micro AS SELECT make_timestamp(1704067200000000 + i * 1000003) AS "$timestamp",
  CASE WHEN i % 7 = 0 THEN NULL ELSE (i * 1.5 - 1000)::DOUBLE END AS x,
  CASE WHEN i % 11 = 0 THEN NULL ELSE (i * i * 104729 - 1000000000)::BIGINT END AS i,
  'w' || (i % 13) || CASE WHEN i % 3 = 0 THEN ', "quoted"' ELSE '' END || CASE WHEN i % 17 = 0 THEN chr(10) || 'line two' ELSE '' END AS s,
  CASE WHEN i % 9 = 0 THEN NULL ELSE make_timestamp(1704067200000000 - i * 86400000000 + i) END AS ts
  FROM range(5000) r(i)`);
await db.run(`CREATE TABLE mixed AS SELECT "$timestamp"::TIMESTAMP_NS AS "$timestamp", x, i, s, ts FROM micro`);

{
  const file = path.join(dir, 'duckdb.csv');
  await db.run(`COPY micro TO ${quote(file)} (FORMAT csv, HEADER, TIMESTAMPFORMAT '%Y-%m-%dT%H:%M:%S.%fZ')`);
  compare(run(['import', file, 'csv']), await query(`SELECT ${rendered} FROM micro ORDER BY "$timestamp"`), 'DuckDB csv');
}
// DuckDB's own text forms of times, as its COPY writes them when asked for
// nothing else: a space between date and time, the fraction without its
// trailing zeros (none at all on a whole second), nine digits for
// TIMESTAMP_NS, and TIMESTAMPTZ with the session zone's offset (+00, +05:30,
// -02:30 and -03:30 by the season, +05:45). Row times cross the leap day of
// 2024; the ts column goes back to 1900 (TIMESTAMP) and 1969 (TIMESTAMPTZ).
await db.run(`SET TimeZone = 'UTC'`);
await db.run(`CREATE TABLE stamps AS SELECT
  make_timestamp(1709078400000000 + i * 37000000 + (i % 4) * 250000 + CASE WHEN i % 3 = 0 THEN 0 ELSE i % 1000 END) AS "$timestamp",
  (i * 1.5 - 1000)::DOUBLE AS x, (i * 7919)::BIGINT AS i, 'w' || (i % 13) AS s,
  CASE WHEN i % 9 = 0 THEN NULL ELSE make_timestamp(-2208988800000000 + i * 1051200000000 + (i % 7) * 1001) END AS ts
  FROM range(3000) r(i)`);
await db.run(`CREATE TABLE stamps_ns AS SELECT make_timestamp_ns(epoch_ns("$timestamp") + i % 1000) AS "$timestamp",
  x, i, s, ts::TIMESTAMP_NS AS ts FROM stamps`);
await db.run(`CREATE TABLE stamps_tz AS SELECT "$timestamp"::TIMESTAMPTZ AS "$timestamp", x, i, s,
  CASE WHEN ts IS NULL THEN NULL ELSE ("$timestamp" - to_days(CAST(i % 20000 AS INTEGER)))::TIMESTAMPTZ END AS ts FROM stamps`);
for (const [table, zone, format] of [['stamps', 'UTC', 'csv'], ['stamps', 'UTC', 'tsv'], ['stamps_ns', 'UTC', 'csv'],
  ['stamps_ns', 'UTC', 'tsv'], ['stamps_tz', 'UTC', 'csv'], ['stamps_tz', 'Asia/Kolkata', 'tsv'],
  ['stamps_tz', 'America/St_Johns', 'csv'], ['stamps_tz', 'Asia/Kathmandu', 'tsv']]) {
  await db.run(`SET TimeZone = '${zone}'`);
  const file = path.join(dir, `duckdb_${table}_${zone.replace('/', '_')}.${format}`);
  await db.run(`COPY ${table} TO ${quote(file)} (FORMAT csv, HEADER${format === 'tsv' ? ", DELIMITER '\t'" : ''})`);
  compare(run(['import', file, format]), await query(`SELECT ${rendered} FROM ${table} ORDER BY "$timestamp"`),
    `DuckDB ${format} ${table} written in ${zone}`);
}
await db.run(`SET TimeZone = 'UTC'`);

// DuckDB's own CSV and TSV of NULLs of every kind, infinities, NaN, the
// extremes of BIGINT and texts with the delimiter, quotes, line feeds, CR LF,
// tabs and characters of 2, 3 and 4 UTF-8 bytes: IMPORT stores what DuckDB's
// read_csv reads from the same file, value for value. NaN is our double NULL
// and an empty text our string NULL, so DuckDB's side reads them as NULL.
await db.run(`CREATE TABLE awkward AS SELECT make_timestamp(1704067200000000 + i * 1000001) AS "$timestamp",
  CASE i % 8 WHEN 0 THEN NULL WHEN 1 THEN 'inf'::DOUBLE WHEN 2 THEN '-inf'::DOUBLE WHEN 3 THEN 'nan'::DOUBLE
    WHEN 4 THEN 1.5e300 ELSE (i * 1.25 - 100)::DOUBLE END AS x,
  CASE i % 6 WHEN 0 THEN NULL WHEN 1 THEN 9223372036854775807 WHEN 2 THEN -9223372036854775807
    ELSE (i * 7919 - 500000)::BIGINT END AS i,
  CASE i % 11 WHEN 0 THEN NULL WHEN 1 THEN 'a,b' WHEN 2 THEN 'say "hi"' WHEN 3 THEN 'line' || chr(10) || 'break'
    WHEN 4 THEN 'cr' || chr(13) || chr(10) || 'lf' WHEN 5 THEN 'tab' || chr(9) || 'inside' WHEN 6 THEN 'café'
    WHEN 7 THEN '€uro ≠ ¥en' WHEN 8 THEN '😀 and 𝄞' WHEN 9 THEN '"' || chr(9) || ',''' || chr(10) || '"'
    ELSE 'plain ' || i END AS s,
  CASE WHEN i % 9 = 0 THEN NULL ELSE make_timestamp(1704067200000000 - i * 86400000000 + i * 1001) END AS ts
  FROM range(1000) r(i)`);
for (const format of ['csv', 'tsv']) {
  const file = path.join(dir, `duckdb_awkward.${format}`);
  const delimiter = format === 'tsv' ? ", DELIMITER '\t'" : '';
  await db.run(`COPY awkward TO ${quote(file)} (FORMAT csv, HEADER${delimiter})`);
  const ours = run(['import', file, format]);
  const s = ours.columns.find((column) => column.name === 's');
  s.values = s.values.map((v) => (v === '' ? null : v));
  compare(ours, await query(`SELECT ${ns('"$timestamp"')}, CASE WHEN isnan(x) THEN NULL ELSE x END,
    CAST(i AS VARCHAR), NULLIF(s, ''), ${ns('ts')}
    FROM read_csv(${quote(file)}, header = true${format === 'tsv' ? ", delim = '\t'" : ''},
      columns = {'$timestamp': 'TIMESTAMP', 'x': 'DOUBLE', 'i': 'BIGINT', 's': 'VARCHAR', 'ts': 'TIMESTAMP'})
    ORDER BY 1`), `DuckDB ${format} of NULLs, infinities and awkward texts`);
}

for (const [table, codec] of [['micro', 'snappy'], ['mixed', 'zstd'], ['micro', 'gzip'], ['mixed', 'uncompressed']]) {
  const file = path.join(dir, `duckdb_${table}_${codec}.parquet`);
  await db.run(`COPY ${table} TO ${quote(file)} (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE 1000)`);
  compare(run(['import', file, 'parquet']), await query(`SELECT ${rendered} FROM ${table} ORDER BY "$timestamp"`), `DuckDB parquet ${table} ${codec}`);
}

// Grouped SELECTs -> DuckDB: the nodes answer a partial group per shard, and
// the answer must join equal groups whatever shard and table they came from.
{
  const base = path.join(dir, 'group');
  const ours = run(['group', base]);
  const time = (c) => `epoch_ns(strptime(${c}, '%Y-%m-%dT%H:%M:%S.%nZ'))`;
  for (const table of ['t', 'u'])
    await db.run(`CREATE TABLE ${table} AS SELECT ${time('"$timestamp"')} AS t, x, i, s
      FROM read_csv(${quote(`${base}.${table}.csv`)}, header = true, auto_detect = false,
        columns = {'$timestamp': 'VARCHAR', 'x': 'DOUBLE', 'i': 'BIGINT', 's': 'VARCHAR', 'ts': 'VARCHAR'})`);
  const day = 86400n * 1000000000n;
  const bucket = (width) => `CAST((t // ${width}) * ${width} AS VARCHAR)`;
  const text = (c) => `CAST(${c} AS VARCHAR)`;
  const theirs = [
    `SELECT s, count(x), ${text('sum(i)')}, min(x), max(x), ${text('arg_min(i, t)')}, ${text('arg_max(i, t)')}
       FROM t GROUP BY s ORDER BY s`,
    `SELECT ${bucket(day)} AS b, s, count(x), ${text('sum(i)')} FROM t GROUP BY b, s ORDER BY b, s`,
    `SELECT ${bucket(7n * day)} AS b, count(x), ${text('sum(i)')}, max(x) FROM t GROUP BY b ORDER BY b`,
    `SELECT count(x), ${text('sum(i)')}, ${text('min(i)')}, ${text('max(i)')} FROM t`,
    `SELECT s, count(x), ${text('sum(i)')}, ${text('min(i)')} FROM (SELECT * FROM t UNION ALL SELECT * FROM u)
       GROUP BY s ORDER BY s`,
    `SELECT count(x), ${text('sum(i)')} FROM (SELECT * FROM t UNION ALL SELECT * FROM u)`,
  ];
  const same = (a, b) => (a === null || b === null ? a === b : String(a) === String(b));
  // Rows as sets: the groups of several tables come in the order of their
  // serialized keys, not in the keys' own order.
  const sorted = (rows) => rows.map((row) => row.map((cell) => (cell === null ? null : String(cell)))).sort(
    (a, b) => (JSON.stringify(a) < JSON.stringify(b) ? -1 : JSON.stringify(a) > JSON.stringify(b) ? 1 : 0));
  for (const [n, answer] of ours.answers.entries()) {
    const rows = sorted(await query(theirs[n]));
    answer.rows = sorted(answer.rows);
    if (answer.rows.length !== rows.length)
      fail(`${answer.statement}: ${answer.rows.length} rows here, ${rows.length} in DuckDB`);
    let differences = 0;
    for (let r = 0; r < Math.min(answer.rows.length, rows.length); r += 1)
      answer.rows[r].forEach((cell, c) => {
        if (!same(cell, rows[r][c]) && differences++ < 3)
          fail(`${answer.statement}: row ${r} column ${c}: ${JSON.stringify(cell)} here, ${String(rows[r][c])} in DuckDB`);
      });
    console.log(`${answer.statement}: ${answer.rows.length} rows compared`);
  }
}

// Round trip: a table of NULLs of every kind, infinities and texts that
// need quotes (delimiters, quotes, line feeds, CR LF, tabs, characters of
// two to four bytes), copied as CSV and TSV, reads in DuckDB's read_csv with
// its defaults value for value, and IMPORTs back into a table equal to it.
{
  const base = path.join(dir, 'trip');
  const { source, imports } = run(['trip', base]);
  const names = source.columns.map((column) => column.name);
  const ours = (c, r) => {
    const value = source.columns[c].values[r];
    return value === 'Infinity' ? Infinity : value === '-Infinity' ? -Infinity : value;
  };
  for (const format of ['csv', 'tsv']) {
    const file = `${base}.${format}`;
    const label = `COPY ${format} round trip`;
    const types = Object.fromEntries((await query(`DESCRIBE SELECT * FROM read_csv(${quote(file)})`)).map((row) => [row[0], row[1]]));
    // A blob column holds its \\x text form, which DuckDB casts back to the bytes.
    const expected = { x: 'DOUBLE', i: 'BIGINT', s: 'VARCHAR', b: 'VARCHAR' };
    for (const [name, type] of Object.entries(expected))
      if (types[name] !== type) fail(`${label}: DuckDB reads ${name} as ${types[name]}, not ${type}`);
    const rendered = names.map((name) => {
      const column = `"${name}"`;
      if (String(types[name]).startsWith('TIMESTAMP')) return `CAST(epoch_ns(${column}) AS VARCHAR)`;
      if (name === 'b') return `hex(CAST(${column} AS BLOB))`;
      return types[name] === 'BIGINT' ? `CAST(${column} AS VARCHAR)` : column;
    });
    const theirs = await query(`SELECT ${rendered.join(', ')} FROM read_csv(${quote(file)}) ORDER BY "$timestamp"`);
    if (theirs.length !== source.rows) fail(`${label}: ${source.rows} rows here, ${theirs.length} in DuckDB`);
    for (let r = 0; r < Math.min(theirs.length, source.rows); r += 1)
      names.forEach((name, c) => {
        const [a, b] = [ours(c, r), theirs[r][c]];
        if (!(a === null || b === null ? a === b : typeof a === 'number' ? a === b : String(a) === String(b)))
          fail(`${label}: ${name} row ${r}: ${JSON.stringify(a)} here, ${JSON.stringify(b)} in DuckDB`);
      });
    const sum = source.columns[names.indexOf('i')].values.filter((v) => v !== null).reduce((x, y) => x + BigInt(y), 0n);
    const [[duckdb_sum]] = await query(`SELECT CAST(sum(i) AS VARCHAR) FROM read_csv(${quote(file)})`);
    if (String(duckdb_sum) !== String(sum)) fail(`${label}: sum(i) ${sum} here, ${duckdb_sum} in DuckDB`);
    console.log(`${label}: ${theirs.length} rows compared in DuckDB, sum(i) ${duckdb_sum}`);
  }
  // A column alone: a row of its one NULL cell is a row of the file too, in
  // the escaped form as well (read with its escape character).
  const alone = [];
  for (const format of ['csv', 'tsv'])
    for (const name of ['x', 's', 'ts']) alone.push({ name, form: format, file: `${base}.${name}.${format}`, options: '' });
  alone.push({ name: 'ts', form: 'escaped csv', file: `${base}.ts.escaped.csv`, options: `, escape = '\\'` });
  for (const { name, form, file, options } of alone) {
    const label = `COPY ${form} of ${name} alone`;
    const c = names.indexOf(name);
    const read = `read_csv(${quote(file)}${options})`;
    const [[type]] = await query(`SELECT column_type FROM (DESCRIBE SELECT * FROM ${read})`);
    const item = String(type).startsWith('TIMESTAMP') ? `CAST(epoch_ns("${name}") AS VARCHAR)` : `"${name}"`;
    const theirs = await query(`SELECT ${item} FROM ${read}`);
    if (theirs.length !== source.rows) fail(`${label}: ${source.rows} rows here, ${theirs.length} in DuckDB`);
    theirs.forEach(([b], r) => {
      const a = ours(c, r);
      if (!(a === null || b === null ? a === b : typeof a === 'number' ? a === b : String(a) === String(b)))
        fail(`${label}: row ${r}: ${JSON.stringify(a)} here, ${JSON.stringify(b)} in DuckDB`);
    });
    console.log(`${label}: ${theirs.length} rows compared in DuckDB`);
  }
  for (const back of imports) {
    if (back.rows !== source.rows) fail(`IMPORT of ${back.file}: ${back.rows} rows, ${source.rows} in the source`);
    for (const difference of back.differences) fail(`IMPORT of ${back.file}: ${difference}`);
    console.log(`IMPORT of ${back.file}: ${back.rows} rows compared with the source`);
  }
}

// Backup: every column kind at the ends of its range (texts with blanks at
// both ends or of one blank, doubles of 17 digits, the largest, smallest and
// subnormal ones, blobs of every byte value, times at both ends), COPYed as
// CSV, TSV and Parquet, IMPORTed from each into a fresh cluster equal to the
// source cell by cell, and read by DuckDB value for value.
{
  const base = path.join(dir, 'backup');
  const { source, imports, checks } = run(['backup', base]);
  const names = source.columns.map((column) => column.name);
  const ours = (c, r) => {
    const value = source.columns[c].values[r];
    return value === 'Infinity' ? Infinity : value === '-Infinity' ? -Infinity : value;
  };
  const time = (c) => `CAST(epoch_ns(strptime(${c}, '%Y-%m-%dT%H:%M:%S.%nZ')) AS VARCHAR)`;
  const select = `${time('"$timestamp"')}, x, CAST(i AS VARCHAR), s, hex(b), ${time('ts')}`;
  const files = {
    csv: `read_csv(${quote(`${base}.csv`)}, header = true, auto_detect = false, columns = {'$timestamp': 'VARCHAR',
      'x': 'DOUBLE', 'i': 'BIGINT', 's': 'VARCHAR', 'b': 'BLOB', 'ts': 'VARCHAR'})`,
    tsv: `read_csv(${quote(`${base}.tsv`)}, header = true, delim = '\t', auto_detect = false, columns = {'$timestamp': 'VARCHAR',
      'x': 'DOUBLE', 'i': 'BIGINT', 's': 'VARCHAR', 'b': 'BLOB', 'ts': 'VARCHAR'})`,
  };
  for (const format of ['csv', 'tsv', 'parquet']) {
    const label = `backup ${format} in DuckDB`;
    const theirs = await query(format === 'parquet'
      ? `SELECT CAST(epoch_ns("$timestamp") AS VARCHAR), x, CAST(i AS VARCHAR), s, hex(b), CAST(epoch_ns(ts) AS VARCHAR)
           FROM read_parquet(${quote(`${base}.parquet`)}) ORDER BY "$timestamp"`
      : `SELECT ${select} FROM ${files[format]} ORDER BY 1`);
    if (theirs.length !== source.rows) fail(`${label}: ${source.rows} rows here, ${theirs.length} in DuckDB`);
    for (let r = 0; r < Math.min(theirs.length, source.rows); r += 1)
      names.forEach((name, c) => {
        const [a, b] = [ours(c, r), theirs[r][c]];
        // -0 and 0 are one double to DuckDB's CSV reader as to ours.
        if (!(a === null || b === null ? a === b : typeof a === 'number' ? Object.is(a, b) || (a === 0 && b === 0) : String(a) === String(b)))
          fail(`${label}: ${name} row ${r}: ${JSON.stringify(a)} here, ${JSON.stringify(b)} in DuckDB`);
      });
    console.log(`${label}: ${theirs.length} rows compared`);
  }
  for (const back of imports) {
    if (back.rows !== source.rows) fail(`backup restored from ${back.file}: ${back.rows} rows, ${source.rows} in the source`);
    for (const difference of back.differences) fail(`backup restored from ${back.file}: ${difference}`);
    console.log(`backup restored from ${back.file}: ${back.rows} rows compared with the source`);
  }
  for (const check of checks) fail(`backup: ${check}`);
}

if (failures) {
  console.log(`${failures} difference(s)`);
  process.exit(1);
}
console.log('DuckDB, COPY and IMPORT agree both ways');
