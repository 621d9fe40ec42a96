// The file generator: files drawn from a seed, fed to IMPORT, and what COPY
// writes read back (docs/testing.md, "The file generator").
//
// Usage: node filegen.mjs <yvo-query-probe> <work dir> [--seeds S,S,... | --from S]
//          [--cases N] [--seconds T] [--case K] [--show] [--keep]
//   --seeds    the seeds to run (default: a new one)
//   --from     the seeds S, S + 1, ... until the time is up
//   --cases    files per seed (default 12)
//   --seconds  the time of the whole run (default: the seeds given, once)
//   --case     only case K of each seed: the replay of a failure
//   --show     print every statement and its answer
//   --keep     keep the files (a damaged file's bytes before the damage
//              beside it, as <file>.undamaged)
// Each seed draws a table (tests/filegen/tables.mjs) and files of it: Parquet
// that DuckDB writes under every codec, row-group size, page version and
// dictionary setting, with columns of the types IMPORT reads and of some it
// refuses; CSV and TSV that DuckDB writes in the dialects IMPORT takes; CSV
// written here, with every form of value, NULL word, bad cell and short or
// long row; and damaged and truncated ones of both. Each file is imported
// into a fresh table, and its rows must be what DuckDB reads from the same
// file, converted by the reference's rules (cells.mjs), or its refusal must
// be the one due, with nothing imported that the file does not hold and
// MAX_ERRORS counted right. What COPY then writes of the table (CSV, TSV, or
// Parquet under every codec) is read by DuckDB and, for Parquet, by the Arrow
// project's readers (parquet-wasm and apache-arrow), and imported back.
// Exit 0: no failure; 1: a failure, printed with its replay; 77: DuckDB's
// package is missing.

import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { readParquetWithArrow } from '../duckdb/arrow_readers.mjs';
import { duckdb } from '../duckdb/duckdb_package.mjs';
import { canonical, ourCell, sameCell, show1 } from '../duckdb/results.mjs';
import { commandLine, printFailures, runCases, runSeeds } from '../querygen/command_line.mjs';
import { Probe } from '../querygen/probe.mjs';
import { Random } from '../querygen/random.mjs';
import { oursTime } from '../querygen/values.mjs';
import { parquetPages } from './parquet_pages.mjs';
import { BAD, blobText, readCell, readRecords, trimBlanks, writeTextCell, writeTime } from './cells.mjs';
import { KINDS, PARQUET_FIRST_NS, PARQUET_LAST_NS, TYPE_OF_KIND, cellOf, createStatement, drawTable, duckTableStatements, quoteName } from './tables.mjs';

const { args, option, seeds, from } = commandLine(process.argv);
const [program, workDir] = args;
if (!program || !workDir || workDir.startsWith('--')) {
  console.log('usage: node filegen.mjs <yvo-query-probe> <work dir> [--seeds S,...|--from S] [--cases N] [--seconds T] [--case K] [--show] [--keep]');
  process.exit(2);
}
const casesPerSeed = Number(option('--cases', 12));
const seconds = option('--seconds') !== undefined ? Number(option('--seconds')) : from === null ? Infinity : 60;
const only = option('--case') !== undefined ? Number(option('--case')) : null;
const show = args.includes('--show');
const keep = args.includes('--keep');

const CODE_OK = '0x00000000';
// The latest row time a table holds.
const ROW_TIME_LAST_NS = 2n ** 63n - 2n;
const CODE_INVALID = '0xC2000018';
const CODE_INTERNAL = '0xE3000002';

rmSync(workDir, { recursive: true, force: true });
mkdirSync(workDir, { recursive: true });
const instance = await duckdb.DuckDBInstance.create(':memory:');
const duck = await instance.connect();
const duckRows = async (sql) => {
  const reader = await duck.runAndReadAll(sql);
  return { rows: reader.getRows(), types: reader.columnTypes().map(String) };
};
const fileText = (file) => `'${file.replaceAll("'", "''")}'`;

const tally = { seeds: 0, cases: 0, imported: 0, refused: 0, refusedReadByDuckDB: 0, copies: 0, changedCopies: 0, besideRuns: 0, failures: 0 };
const perKind = new Map();
const failures = [];

class CaseFailure extends Error {}
const fail = (message) => {
  throw new CaseFailure(message);
};

// ----------------------------------------------------------------- our side

async function ours(probe, statement) {
  const reply = await probe.run(statement);
  if (show) console.log(`  > ${statement.slice(0, 300)}\n    ${reply.code} ${reply.message.slice(0, 300)}`);
  return reply;
}

async function mustRun(probe, statement) {
  const reply = await ours(probe, statement);
  if (reply.code !== CODE_OK) fail(`${statement.slice(0, 200)}: ${reply.code} ${reply.message}`);
  return reply;
}

async function storedRows(probe, table, name) {
  const columns = ['$timestamp', ...table.columns.map((c) => c.name)];
  const reply = await mustRun(probe, `SELECT ${columns.join(', ')} FROM ${name}`);
  return reply.rows.map((row) => row.map(ourCell));
}

const rowText = (row) => row.map(show1).join(' | ');

// Rows compared as multisets, exactly.
function sameRows(mine, theirs, what) {
  const [a, b] = [canonical(mine), canonical(theirs)];
  if (a.length !== b.length) fail(`${what}: ${a.length} rows here, ${b.length} expected`);
  for (let r = 0; r < a.length; r += 1)
    for (let c = 0; c < a[r].length; c += 1)
      if (!sameCell(a[r][c], b[r][c], 0))
        fail(`${what}: row ${r} (sorted) column ${c}: ${show1(a[r][c])} here, ${show1(b[r][c])} expected\n    here:     ${rowText(a[r])}\n    expected: ${rowText(b[r])}`);
}

// Every stored row is one the file holds (a refusal may come after windows
// already pushed).
function rowsWithin(mine, theirs, what) {
  const left = new Map();
  for (const row of theirs) left.set(JSON.stringify(row.map(show1)), (left.get(JSON.stringify(row.map(show1))) ?? 0) + 1);
  for (const row of mine) {
    const key = JSON.stringify(row.map(show1));
    if (!left.get(key)) fail(`${what}: a stored row the file does not hold: ${rowText(row)}`);
    left.set(key, left.get(key) - 1);
  }
}

// ------------------------------------------------------------ expectations

// What an import must answer: its rows, or its refusal, and the messages.
// `errors` lists the recoverable errors in the order the statement reports
// them (row errors, then cell errors by column and row, then row times).
function expectation(rows, errors, maxErrors) {
  return { rows, errors, maxErrors };
}

async function checkImport(probe, table, name, statement, expected, label) {
  await mustRun(probe, createStatement(table, name));
  const reply = await ours(probe, statement);
  const stored = await storedRows(probe, table, name);
  const messages = reply.message === '' ? [] : reply.message.split('\n');
  if (expected.refusal) {
    if (reply.code !== expected.refusal.code)
      fail(`${label}: ${reply.code} "${reply.message}", expected ${expected.refusal.code} "${expected.refusal.message}"`);
    if (expected.refusal.message !== undefined && !expected.refusal.message.test(reply.message))
      fail(`${label}: the refusal says "${reply.message}", expected ${expected.refusal.message}`);
    if (expected.refusal.nothing && stored.length) fail(`${label}: refused, yet ${stored.length} rows stored`);
    rowsWithin(stored, expected.rows ?? [], label);
    tally.refused += 1;
    return null;
  }
  const { errors, maxErrors } = expected;
  if (errors.length > maxErrors) {
    // The statement ends at the error past the limit: that many errors are
    // reported, each one the file holds, and the rows stored are the file's.
    if (reply.code !== CODE_INVALID) fail(`${label}: ${errors.length} errors past MAX_ERRORS ${maxErrors}, yet ${reply.code} "${reply.message}"`);
    const reported = messages.filter((m) => /^\[(row|column)/.test(m));
    if (reported.length !== maxErrors + 1)
      fail(`${label}: ${reported.length} errors reported past MAX_ERRORS ${maxErrors}, expected ${maxErrors + 1}:\n    ${messages.join('\n    ')}`);
    for (const m of reported) if (!errors.includes(m)) fail(`${label}: reported "${m}", which the file does not hold; expected among:\n    ${errors.slice(0, 20).join('\n    ')}`);
    rowsWithin(stored, expected.rows, label);
    tally.refused += 1;
    return null;
  }
  if (reply.code !== CODE_OK) fail(`${label}: ${reply.code} "${reply.message}", expected success`);
  if (messages.join('\n') !== errors.join('\n'))
    fail(`${label}: the messages differ:\n  here:\n    ${messages.join('\n    ')}\n  expected:\n    ${errors.join('\n    ')}`);
  sameRows(stored, expected.rows, label);
  tally.imported += 1;
  return stored;
}

// The errors of a file's rows: cell errors by column, then row; then the
// row times that are NULL, by row. `cells` holds [column, row, text].
function reportedErrors(rowErrors, cells, times) {
  const sorted = [...cells].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return [...rowErrors, ...sorted.map(([c, r, t]) => `[column ${c}, row ${r}] Failed to parse cell '${t}'.`),
    ...times.map((r) => `[column 1, row ${r}] $timestamp cannot be null.`)];
}

// --------------------------------------------------------- DuckDB's Parquet

// File types each column kind is written as: [weight, type, converts].
const PARQUET_TYPES = {
  int64: [[6, 'BIGINT', true], [2, 'VARCHAR', true], [1, 'DOUBLE', true], [1, 'INTEGER', false]],
  double: [[6, 'DOUBLE', true], [2, 'VARCHAR', true], [1, 'BIGINT', true], [1, 'FLOAT', false], [1, 'DECIMAL(18,3)', false]],
  string: [[9, 'VARCHAR', true], [1, 'BLOB', true]],
  blob: [[1, 'BLOB', true]],
  timestamp: [[4, 'TIMESTAMP_NS', true], [2, 'TIMESTAMP', true], [1, 'TIMESTAMP_MS', true], [1, 'DATE', true],
    [2, 'VARCHAR', true], [1, 'BIGINT', false]],
};
const ROW_TIME_TYPES = ['TIMESTAMP_NS', 'TIMESTAMP_NS', 'TIMESTAMP', 'TIMESTAMP_MS', 'TIMESTAMPTZ'];
const CODECS = ['uncompressed', 'snappy', 'gzip', 'zstd', 'brotli', 'lz4', 'lz4_raw'];

// The select item that writes a column of the source as the file type, and
// the one that reads it back from the file in a form readCell or the cell
// form takes.
function writeItem(name, kind, type, junk) {
  const c = quoteName(name);
  if (type === 'VARCHAR' && kind !== 'string') {
    const text = kind === 'timestamp' ? `CAST(${c} AS VARCHAR)` : `CAST(${c} AS VARCHAR)`;
    // Some texts with more after the number or the time: bad cells.
    return junk ? `CASE WHEN hash(${text}) % 7 = 0 THEN ${text} || 'x' ELSE ${text} END AS ${c}` : `${text} AS ${c}`;
  }
  if (type === 'BIGINT' && kind === 'timestamp') return `epoch_ns(${c}) AS ${c}`;
  if (type === 'BLOB' && kind === 'string') return `encode(${c}) AS ${c}`;
  // int32 over its whole range, whose deltas need 33 bits in a page of
  // version 2: refused by its type whatever its pages hold.
  if (type === 'INTEGER') return `CAST(CAST(hash(${c}) % 4294967296 AS BIGINT) - 2147483648 AS INTEGER) AS ${c}`;
  // Times of other units through microseconds, which DuckDB casts to all.
  if (kind === 'timestamp' && type !== 'TIMESTAMP_NS') return `CAST(CAST(${c} AS TIMESTAMP) AS ${type}) AS ${c}`;
  return `TRY_CAST(${c} AS ${type}) AS ${c}`;
}

// Times in nanoseconds of 128 bits: a damaged file may hold any value.
const NANOSECONDS_OF = {
  TIMESTAMP_NS: (c) => `epoch_ns(${c})::HUGEINT`, TIMESTAMP: (c) => `epoch_us(${c})::HUGEINT * 1000`,
  TIMESTAMPTZ: (c) => `epoch_us(${c})::HUGEINT * 1000`, TIMESTAMP_MS: (c) => `epoch_ms(${c})::HUGEINT * 1000000`,
  DATE: (c) => `(${c} - DATE '1970-01-01')::HUGEINT * 86400000000000`,
};

function readItem(name, type) {
  const c = quoteName(name);
  if (NANOSECONDS_OF[type]) return `CAST(${NANOSECONDS_OF[type](c)} AS VARCHAR)`;
  if (type === 'BLOB') return `hex(${c})`;
  if (type === 'BIGINT') return `CAST(${c} AS VARCHAR)`;
  return c;
}

// The cell a value DuckDB read from the file is in a column of `kind`.
function convertRead(kind, type, value) {
  if (value === null) return { cell: null };
  if (type === 'VARCHAR' && kind !== 'string') {
    const cell = readCell(kind, trimBlanks(value));
    return cell === BAD ? { cell: null, bad: value } : { cell };
  }
  if (/^TIMESTAMP|^DATE/.test(type) || type === 'TIMESTAMPTZ') return { cell: { kind: 't', value: BigInt(value) } };
  if (kind === 'int64') {
    if (type === 'BIGINT') return { cell: BigInt(value) === -(2n ** 63n) ? null : { kind: 'i', value: BigInt(value) } };
    // A double loses its fraction toward zero; NaN and the doubles past the
    // range are NULL.
    if (Number.isNaN(value) || !(value >= -9223372036854775808 && value < 9223372036854775808)) return { cell: null };
    const whole = BigInt(Math.trunc(value));
    return { cell: whole === -(2n ** 63n) ? null : { kind: 'i', value: whole } };
  }
  if (kind === 'double') {
    if (type === 'BIGINT') return { cell: Number(BigInt(value)) };
    return { cell: Number.isNaN(value) ? null : value };
  }
  if (kind === 'blob') return { cell: value === '' ? null : { kind: 'b', value: value.toLowerCase() } };
  if (kind === 'string') {
    const text = type === 'BLOB' ? Buffer.from(value, 'hex').toString('utf8') : value;
    return { cell: text === '' ? null : { kind: 's', value: text } };
  }
  throw new Error(`${kind} from ${type}`);
}

// What IMPORT of a Parquet file must store: DuckDB's reading of the same
// file, column by column, converted; { unreadable } when DuckDB cannot read
// it.
async function parquetExpectation(file, table, layout) {
  const names = ['$timestamp', ...table.columns.map((c) => c.name)];
  try {
    const { rows } = await duckRows(`SELECT ${names.map((n) => readItem(n, layout.types[n])).join(', ')} FROM read_parquet(${fileText(file)})`);
    return expectedOfRead(rows, table, layout);
  } catch (e) {
    return { unreadable: e.message };
  }
}

// The same by the Arrow project's readers, which keep every value of a
// time's unit where DuckDB's times end sooner; { unreadable } when they
// cannot read it either, or are not installed.
function arrowExpectation(file, table, layout) {
  const names = ['$timestamp', ...table.columns.map((c) => c.name)];
  let read;
  try {
    read = readParquetWithArrow(file);
  } catch (e) {
    return { unreadable: String(e) };
  }
  if (!read) return { unreadable: 'the Arrow readers are not installed' };
  const columns = names.map((n) => read.columns.find((column) => column.name === n));
  if (columns.some((column) => !column)) return { unreadable: 'a column is missing' };
  const value = (v) => (v instanceof Uint8Array ? Buffer.from(v).toString('hex') : v);
  const rows = Array.from({ length: read.rows }, (_, r) => columns.map((column) => value(column.values[r])));
  return expectedOfRead(rows, table, layout);
}

// Rows read from a Parquet file, in the table's column order, as IMPORT must
// store them, with the errors it must report.
function expectedOfRead(readRows, table, layout) {
  const names = ['$timestamp', ...table.columns.map((c) => c.name)];
  const read = { rows: readRows };
  const position = (n) => layout.order.indexOf(n) + 1;
  const cells = [];
  const times = [];
  const outside = [];
  const rows = [];
  read.rows.forEach((row, r) => {
    const out = [];
    names.forEach((n, c) => {
      const kind = c === 0 ? 'timestamp' : table.columns[c - 1].kind;
      const { cell, bad } = convertRead(kind, layout.types[n], row[c]);
      if (bad !== undefined) cells.push([position(n), r + 1, trimBlanks(bad)]);
      out.push(cell);
    });
    // A row without its time, or with one no table holds, is left out.
    if (out[0] === null) times.push(r + 1);
    else if (out[0].value < 0n || out[0].value > ROW_TIME_LAST_NS) outside.push(r + 1);
    else rows.push(out);
  });
  const errors = reportedErrors([], cells, times);
  return { rows, errors: outside.length ? [...errors, ...outside.map((r) => `[column 1, row ${r}] $timestamp out of range`)] : errors };
}

async function drawParquetFile(random, table, file, refusable) {
  const names = ['$timestamp', ...table.columns.map((c) => c.name)];
  const types = { $timestamp: random.pick(ROW_TIME_TYPES) };
  const refusals = new Map();
  table.columns.forEach((c) => {
    const choices = PARQUET_TYPES[c.kind].filter(([, , converts]) => converts || refusable);
    const [, type, converts] = random.weighted(choices.map((entry) => [entry[0], entry]));
    types[c.name] = type;
    if (!converts) refusals.set(c.name, { name: c.name, type, kind: c.kind });
  });
  const order = ['$timestamp', ...random.shuffle(table.columns.map((c) => c.name))];
  // The first column of the file that the table cannot take.
  const refused = refusals.get(order.find((n) => refusals.has(n))) ?? null;
  const junk = random.chance(0.5);
  const nullTimes = random.chance(0.1);
  const items = order.map((n) => {
    if (n === '$timestamp') {
      const t = types.$timestamp === 'TIMESTAMP_NS' ? '"$timestamp"' : `CAST(CAST("$timestamp" AS TIMESTAMP) AS ${types.$timestamp})`;
      return `${nullTimes ? `CASE WHEN hash("$timestamp") % 11 = 0 THEN NULL ELSE ${t} END` : t} AS "$timestamp"`;
    }
    return writeItem(n, table.columns.find((c) => c.name === n).kind, types[n], junk);
  });
  const options = [`COMPRESSION ${random.pick(CODECS)}`, `ROW_GROUP_SIZE ${random.pick([64, 1000, 2048, 122880])}`,
    `PARQUET_VERSION ${random.pick(['V1', 'V2'])}`, `DICTIONARY_SIZE_LIMIT ${random.pick([0, 1 << 20])}`];
  await duck.run(`COPY (SELECT ${items.join(', ')} FROM src) TO ${fileText(file)} (FORMAT parquet, ${options.join(', ')})`);
  return { types, order, refused, options, names };
}

const ARROW_NAME = { INTEGER: 'int32', FLOAT: 'float', 'DECIMAL(18,3)': 'decimal128(18, 3)', BIGINT: 'int64' };
const TYPE_NAME = { int64: 'int64', double: 'double', timestamp: 'timestamp' };

async function duckParquetCase(c) {
  const { random, table, probe, dir } = c;
  const file = path.join(dir, 'duck.parquet');
  const layout = await drawParquetFile(random, table, file, true);
  const label = `DuckDB Parquet (${layout.options.join(', ')}; ${layout.order.map((n) => `${n} ${layout.types[n]}`).join(', ')})`;
  const maxErrors = random.pick([0, 0, 3, 1000000]);
  const statement = `IMPORT INTO f FILES (uris = ['${file}'], format = PARQUET${maxErrors ? `, MAX_ERRORS = ${maxErrors}` : ''})`;
  if (layout.refused) {
    const { name, type, kind } = layout.refused;
    const position = layout.order.indexOf(name) + 1;
    const text = `Unsupported conversion from '${ARROW_NAME[type]}' to '${TYPE_NAME[kind]}' for column ${position} ('${name}').`;
    const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    return checkImport(probe, table, 'f', statement,
      { refusal: { code: CODE_INVALID, message: new RegExp(`^${escaped}`), nothing: true } }, label);
  }
  const expected = await parquetExpectation(file, table, layout);
  if (expected.unreadable) fail(`${label}: DuckDB cannot read the file it wrote: ${expected.unreadable}`);
  c.parquet = { file, layout, expected };
  return checkImport(probe, table, 'f', statement, expectation(expected.rows, expected.errors, maxErrors), label);
}

// A Parquet file of DuckDB with bytes changed or cut off: IMPORT reads what
// DuckDB reads from it, or refuses it; a file it reads where DuckDB does not
// must have kept its rows; a refusal stores only rows of the file.
async function damagedParquetCase(c) {
  const { random, table, probe, dir } = c;
  const file = path.join(dir, 'damaged.parquet');
  const layout = await drawParquetFile(random, table, file, false);
  const original = await parquetExpectation(file, table, layout);
  const bytes = readFileSync(file);
  const footer = bytes.readUInt32LE(bytes.length - 8);
  const dataEnd = bytes.length - 8 - footer;
  let damage;
  let damaged;
  if (random.chance(0.25) || dataEnd <= 8) {
    const at = random.int(0, bytes.length - 1);
    damaged = bytes.subarray(0, at);
    damage = `cut to ${at} of ${bytes.length} bytes`;
  } else {
    damaged = Buffer.from(bytes);
    const flips = random.int(1, 3);
    const places = [];
    const start = random.chance(0.8) ? 4 : dataEnd;
    const end = start === 4 ? dataEnd : bytes.length - 8;
    for (let k = 0; k < flips; k += 1) {
      const at = random.int(start, end - 1);
      damaged[at] ^= random.int(1, 255);
      places.push(at);
    }
    damage = `bytes ${places.join(', ')} changed (data ends at ${dataEnd})`;
  }
  // Or bytes of one page's body: its compressed stream under the file's
  // codec, or the levels of a page of version 2. Drawn from a stream of
  // their own, so that the draws after them stay those of the damage above.
  const pageRandom = new Random(c.seed, `case ${c.k} page damage`);
  if (dataEnd > 8 && pageRandom.chance(0.4)) {
    const pages = parquetPages(bytes).filter((page) => page.body[1] > page.body[0]);
    const page = pageRandom.pick(pages);
    const [from, to] = page.values[1] > page.values[0] && pageRandom.chance(0.8) ? page.values : page.body;
    damaged = Buffer.from(bytes);
    const places = Array.from({ length: pageRandom.int(1, 2) }, () => pageRandom.int(from, to - 1));
    for (const at of places) damaged[at] ^= pageRandom.int(1, 255);
    damage = `bytes ${places.join(', ')} changed in the body [${page.body.join(', ')}) of page type ${page.type}, column ${page.column + 1}, codec ${page.codec}`;
  }
  if (keep) writeFileSync(`${file}.undamaged`, bytes);
  writeFileSync(file, damaged);
  const label = `damaged DuckDB Parquet (${layout.options.join(', ')}): ${damage}`;
  const statement = `IMPORT INTO f FILES (uris = ['${file}'], format = PARQUET, MAX_ERRORS = 1000000)`;
  let theirs = await parquetExpectation(file, table, layout);
  if (theirs.unreadable) {
    const arrow = arrowExpectation(file, table, layout);
    if (!arrow.unreadable) theirs = arrow;
  }
  await mustRun(probe, createStatement(table, 'f'));
  const reply = await ours(probe, statement);
  const stored = await storedRows(probe, table, 'f');
  if (reply.code === CODE_OK) {
    tally.imported += 1;
    // Read: as DuckDB reads the file, or, where DuckDB cannot, as the file
    // was before the damage.
    sameRows(stored, theirs.unreadable ? original.rows : theirs.rows, `${label}, read here${theirs.unreadable ? ` and refused by DuckDB and the Arrow readers (${theirs.unreadable.slice(0, 200)})` : ''}`);
    return stored;
  }
  // Refused: as a damaged file, having stored only rows it held. A file
  // DuckDB still reads may be refused here (a footer field it passes over,
  // a page that decodes to other rows): a damaged file is never one to read
  // on a guess.
  tally.refused += 1;
  if (!theirs.unreadable) tally.refusedReadByDuckDB += 1;
  // A damaged footer may name other columns or types, which the file's
  // check refuses before anything is read.
  if (reply.code === CODE_INVALID && stored.length === 0) return null;
  if (reply.code !== CODE_INTERNAL) fail(`${label}: refused with ${reply.code} "${reply.message}", not as a damaged file`);
  rowsWithin(stored, original.rows, label);
  return null;
}

// ------------------------------------------------------------ delimited files

const DIALECTS = [
  { delimiter: ',', quote: '"', format: 'CSV' }, { delimiter: '\t', quote: '"', format: 'TSV' },
  { delimiter: ';', quote: '"' }, { delimiter: '|', quote: "'" }, { delimiter: ',', quote: "'" }, { delimiter: '\t', quote: "'" },
];

// A character in DuckDB's SQL, and in ours.
const sqlChar = (ch) => (ch === "'" ? "''''" : `'${ch}'`);
const ourChar = (ch) => (ch === "'" ? "'\\''" : ch === '\t' ? "'\\t'" : `'${ch}'`);

function formatClause(dialect, header) {
  if (dialect.format && header) return dialect.format;
  return `[DELIMITER = ${ourChar(dialect.delimiter)}, QUOTE_CHARACTER = ${ourChar(dialect.quote)}, FIRST_ROW_IS_HEADER = ${header ? 'TRUE' : 'FALSE'}]`;
}

// The records of a file in DuckDB, every cell as text, against the model's:
// the same records and cells, blanks at the ends aside.
async function checkRecordsInDuckDB(file, dialect, header, width, model, label) {
  const columns = Array.from({ length: width }, (_, i) => `'c${i}': 'VARCHAR'`).join(', ');
  const { rows } = await duckRows(`SELECT * FROM read_csv(${fileText(file)}, header = ${header}, delim = ${sqlChar(dialect.delimiter)},
    quote = ${sqlChar(dialect.quote)}, escape = ${sqlChar(dialect.quote)}, auto_detect = false, columns = {${columns}}, null_padding = false, strict_mode = false)`);
  const mine = model.map((cells) => cells.map((t) => trimBlanks(t)));
  if (rows.length !== mine.length) fail(`${label}: DuckDB reads ${rows.length} records, the model ${mine.length}`);
  rows.forEach((row, r) =>
    row.forEach((cell, i) => {
      if (trimBlanks(cell ?? '') !== mine[r][i]) fail(`${label}: record ${r + 1} cell ${i + 1}: DuckDB reads ${JSON.stringify(cell)}, the model ${JSON.stringify(mine[r][i])}`);
    }));
}

// What IMPORT of delimited text must store, by the model of the reader and
// of the cells: rows, errors and, for a file it cannot read on, the failure.
// The rows' times are in column `timeAt` (none: -1), the first as IMPORT
// reads its files.
function delimitedExpectation(text, dialect, header, names, kinds, timeAt = 0) {
  const { records, failure } = readRecords(text, dialect.delimiter, dialect.quote);
  const body = header ? records.slice(1) : records;
  const rowErrors = [];
  const cells = [];
  const times = [];
  const rows = [];
  const kept = [];
  let row = header ? 1 : 0;
  for (const record of body) {
    if (record.cells.length !== names.length) {
      rowErrors.push(`[row ${record.number}] ${record.cells.length < names.length ? 'Not enough cells' : 'Too many cells'}.`);
      continue;
    }
    row += 1;
    kept.push(record.cells);
    const out = record.cells.map((t, i) => {
      const cell = readCell(kinds[i], t);
      if (cell === BAD) {
        cells.push([i + 1, row, trimBlanks(t)]);
        return null;
      }
      return cell;
    });
    if (timeAt >= 0 && out[timeAt] === null) times.push(row);
    else rows.push(out);
  }
  return { rows, errors: reportedErrors(rowErrors, cells, times), failure, kept, records };
}

// The columns of the file in the table's order: $timestamp first.
const reorder = (row, order) => order.map((i) => row[i]);

async function duckCsvCase(c) {
  const { random, table, probe, dir } = c;
  const dialect = random.pick(DIALECTS);
  const header = random.chance(0.8);
  const file = path.join(dir, 'duck.csv');
  const names = ['$timestamp', ...table.columns.map((col) => col.name)];
  const kinds = ['timestamp', ...table.columns.map((col) => col.kind)];
  // Texts with blanks at an end are quoted, as IMPORT reads unquoted
  // cells without them; some files quote every text.
  const quoted = table.columns.filter((col) => col.kind === 'string').map((col) => quoteName(col.name));
  const options = [`FORMAT csv`, `HEADER ${header}`, `DELIMITER ${sqlChar(dialect.delimiter)}`, `QUOTE ${sqlChar(dialect.quote)}`, `ESCAPE ${sqlChar(dialect.quote)}`];
  if (quoted.length) options.push(`FORCE_QUOTE (${quoted.join(', ')})`);
  const zone = random.pick(['UTC', 'UTC', 'Asia/Kolkata', 'America/St_Johns']);
  await duck.run(`SET TimeZone = '${zone}'`);
  const items = names.map((n, i) => (i === 0 && random.chance(0.3) ? `CAST("$timestamp" AS TIMESTAMPTZ) AS "$timestamp"` : quoteName(n)));
  await duck.run(`COPY (SELECT ${items.join(', ')} FROM src) TO ${fileText(file)} (${options.join(', ')})`);
  await duck.run(`SET TimeZone = 'UTC'`);
  const text = readFileSync(file, 'utf8');
  const label = `DuckDB ${dialect.format ?? 'delimited'} (${options.join(', ')}, zone ${zone})`;
  const expected = delimitedExpectation(text, dialect, header, names, kinds);
  if (expected.failure) fail(`${label}: the model finds an unclosed quote in DuckDB's file`);
  await checkRecordsInDuckDB(file, dialect, header, names.length, expected.kept, label);
  const maxErrors = random.pick([0, 1000000]);
  const statement = `IMPORT INTO f FILES (uris = ['${file}'], format = ${formatClause(dialect, header)}${maxErrors ? `, MAX_ERRORS = ${maxErrors}` : ''})`;
  return checkImport(probe, table, 'f', statement, expectation(expected.rows, expected.errors, maxErrors), label);
}

const NONE_FORMS = ['', 'NULL', 'null', 'NA', 'n/a', '#N/A', 'none', 'nil', 'missing', 'blank', '(void)', '-null-', 'null.', 'NaN', ' '];
const BAD_FORMS = {
  int64: (v) => [`${v}abc`, `${v}x`, '0x10', `+${v < 0n ? -v : v}`, '-', '--', '1.2.3', `${v} kg`, '4.2e1', `${v},5`],
  double: (v) => [`${v}x`, '1.2.3', '2.5kg', '0x10', '+2.5', '-', '--', '1e', `${v}e3x`],
  timestamp: () => ['2024-06-01 12:34:56 UTC', '2024-06-01T25:00', '2023-02-29', '2024-13-01', '2024/01/02', '-', '12abc'],
};

// One cell of a value, in a form IMPORT reads as it, or, by chance, a bad
// form or a word for no value; the text as written, before quoting.
function handCell(kind, value, random, bad) {
  if (value === null) return random.pick(NONE_FORMS.filter((w) => kind !== 'string' && kind !== 'blob' || w === ''));
  if (bad && kind !== 'string' && kind !== 'blob') return random.pick(BAD_FORMS[kind](kind === 'timestamp' ? value : kind === 'int64' ? value : String(value)));
  switch (kind) {
    case 'int64':
      return random.pick([String(value), String(value), ` ${value}\t`, value >= 0n ? `00${value}` : `-00${-value}`]);
    case 'double': {
      if (value === Infinity) return random.pick(['inf', 'Infinity', '+INF', 'infinity']);
      if (value === -Infinity) return random.pick(['-inf', '-Infinity', '-INF']);
      if (Object.is(value, -0)) return random.pick(['-0', '-0.0', '-0e0']);
      return random.pick([String(value), String(value), value.toExponential(), value.toPrecision(17), ` ${value} `]);
    }
    case 'timestamp':
      return writeTime(value, random);
    case 'string':
      return value;
    case 'blob':
      return blobText(value.toString('hex'));
    default:
      throw new Error(kind);
  }
}

// A file written here: every form of value, NULL words and bad cells, rows
// of too few or too many cells, empty lines, CRLF or LF, a byte-order mark,
// a last line with or without its line end, a cell that is not UTF-8.
function drawHandFile(random, table, dialect, header) {
  const names = ['$timestamp', ...table.columns.map((col) => col.name)];
  const kinds = ['timestamp', ...table.columns.map((col) => col.kind)];
  // With a header the columns may come in any order; $timestamp stays first.
  const order = header ? [0, ...random.shuffle(table.columns.map((_, i) => i + 1))] : names.map((_, i) => i);
  const lineEnd = random.pick(['\n', '\n', '\r\n']);
  const badChance = random.pick([0, 0, 0.01, 0.1]);
  const lines = [];
  if (header) lines.push(order.map((i) => writeTextCell(names[i], dialect.delimiter, dialect.quote)).join(dialect.delimiter));
  const notUtf8 = random.chance(0.05) && table.columns.some((col) => col.kind === 'string');
  const marked = notUtf8 ? random.int(0, Math.max(0, table.rows.length - 1)) : -1;
  let regular = true;
  table.rows.forEach((row, r) => {
    if (random.chance(0.01)) {
      lines.push('');
      regular = false;
    }
    const cells = row.map((value, i) => {
      let text = i === 0 && random.chance(0.01) ? random.pick(['', 'NULL', '2024-13-01']) : handCell(kinds[i], value, random, random.chance(badChance));
      if (r === marked && kinds[i] === 'string') text = `bad\u0001byte`;
      const force = kinds[i] === 'string' || random.chance(0.1);
      return kinds[i] === 'string' ? writeTextCell(text, dialect.delimiter, dialect.quote, force && text !== '') : writeTextCell(text, dialect.delimiter, dialect.quote, false);
    });
    let out = reorder(cells, order);
    if (random.chance(0.01)) {
      out = out.slice(0, Math.max(1, out.length - 1));
      regular = false;
    } else if (random.chance(0.01)) {
      out = [...out, 'extra'];
      regular = false;
    }
    lines.push(out.join(dialect.delimiter));
  });
  let text = (random.chance(0.1) ? '\uFEFF' : '') + lines.join(lineEnd) + (random.chance(0.8) ? lineEnd : '');
  if (text.startsWith('\uFEFF') && !header) text = text.slice(1);
  return { text, order, names, kinds, notUtf8: marked >= 0, regular };
}

// The bytes of a text, the marker of a byte that is not UTF-8 written as
// 0xFF.
const fileBytes = (text) => {
  const bytes = Buffer.from(text, 'utf8');
  for (let i = 0; i < bytes.length; i += 1) if (bytes[i] === 0x01) bytes[i] = 0xff;
  return bytes;
};

async function handDelimitedCase(c, truncate) {
  const { random, table, probe, dir } = c;
  const dialect = random.pick(DIALECTS);
  const header = random.chance(0.7);
  const drawn = drawHandFile(random, table, dialect, header);
  let { text } = drawn;
  let cut = '';
  if (truncate) {
    // The header stays whole: a file cut inside it names other columns.
    const headerEnd = !header ? 0 : text.includes('\n') ? text.indexOf('\n') + 1 : text.length;
    let at = random.int(Math.min(headerEnd, text.length), text.length);
    // Not inside a character of two UTF-16 units.
    if (at > 0 && at < text.length && /[\uDC00-\uDFFF]/.test(text[at])) at -= 1;
    cut = ` cut to ${at} of ${text.length} characters`;
    text = text.slice(0, at);
  }
  const file = path.join(dir, 'hand.csv');
  writeFileSync(file, fileBytes(text));
  const fileKinds = drawn.order.map((i) => drawn.kinds[i]);
  const fileNames = drawn.order.map((i) => drawn.names[i]);
  const expected = delimitedExpectation(text, dialect, header, fileNames, fileKinds);
  // Rows in the table's column order.
  const back = drawn.order.map((_, i) => drawn.order.indexOf(i));
  expected.rows = expected.rows.map((row) => reorder(row, back));
  const label = `written here (delimiter ${JSON.stringify(dialect.delimiter)}, quote ${dialect.quote}, header ${header})${cut}`;
  // DuckDB reads the same records, where the file holds only records it
  // reads as we do (no rows of other widths, no empty lines, UTF-8).
  const width = fileNames.length;
  if (drawn.regular && !truncate && !drawn.notUtf8) await checkRecordsInDuckDB(file, dialect, header, width, expected.kept, label);
  const errorCount = expected.errors.length;
  const maxErrors = random.pick([0, Math.max(0, errorCount - 1), errorCount, errorCount + 5]);
  const statement = `IMPORT INTO f FILES (uris = ['${file}'], format = ${formatClause(dialect, header)}${maxErrors ? `, MAX_ERRORS = ${maxErrors}` : ''})`;
  const invalid = drawn.notUtf8 ? firstMarked(expected.records) : null;
  if (invalid && (!expected.failure || invalid.row <= expected.failure.row))
    return checkImport(probe, table, 'f', statement, { refusal: { code: CODE_INTERNAL, message: new RegExp(`^\\[column ${invalid.column}, row ${invalid.row}\\] Invalid UTF-8 text\\.$`) }, rows: expected.rows }, label);
  if (expected.failure)
    return checkImport(probe, table, 'f', statement, {
      refusal: { code: CODE_INTERNAL, message: new RegExp(`^\\[column ${expected.failure.column}, row ${expected.failure.row}\\] Unclosed quote: the file ends inside this quoted cell\\.$`) },
      rows: expected.rows,
    }, label);
  return checkImport(probe, table, 'f', statement, expectation(expected.rows, expected.errors, maxErrors), label);
}

// The record and cell of the first byte that is not UTF-8.
function firstMarked(records) {
  for (const record of records) {
    const i = record.cells.findIndex((t) => t.includes('\u0001'));
    if (i >= 0) return { row: record.number, column: i + 1 };
  }
  return null;
}

// --------------------------------------------------------------------- COPY

// What COPY wrote into `file` of the columns `names` (of `kinds`), read
// back: DuckDB reads a Parquet file, and so do the Arrow project's readers;
// DuckDB splits a text file's records and the model reads its cells. Every
// reader must see the columns under the names the SELECT gave them, and
// every row of `stored`. `reply` is COPY's; a time past what Parquet holds
// must be refused, leaving the file as it was (`before`: its bytes, or null
// for none).
function checkCopied(reply, file, format, names, kinds, stored, label, before = null) {
  const far = stored.flatMap((row) => row.filter((cell, i) => kinds[i] === 'timestamp' && cell !== null && (cell.value < PARQUET_FIRST_NS || cell.value > PARQUET_LAST_NS)));
  if (format === 'PARQUET' && far.length) {
    if (reply.code !== CODE_INVALID || !/cannot be written to a Parquet file/.test(reply.message))
      fail(`${label}: a time past what Parquet holds (${show1(far[0])}), yet ${reply.code} "${reply.message}"`);
    const after = bytesOf(file);
    if (before === null && after !== null) fail(`${label}: refused, yet the file is there`);
    if (before !== null && (after === null || !after.equals(before))) fail(`${label}: refused, yet the file it was to replace changed`);
    return false;
  }
  if (reply.code !== CODE_OK) fail(`${label}: ${reply.code} "${reply.message}"`);
  return true;
}

// A file's bytes, or null when there is none.
function bytesOf(file) {
  try {
    return readFileSync(file);
  } catch {
    return null;
  }
}

async function readCopied(file, format, names, kinds, stored, label) {
  if (format === 'PARQUET') {
    const described = (await duckRows(`DESCRIBE SELECT * FROM read_parquet(${fileText(file)})`)).rows.map((row) => row[0]);
    if (described.join(',') !== names.join(',')) fail(`${label}: DuckDB sees the columns ${described.join(', ')}, not ${names.join(', ')}`);
    const items = names.map((n, i) => (kinds[i] === 'timestamp' ? `CAST(epoch_ns(${quoteName(n)}) AS VARCHAR)` : kinds[i] === 'blob' ? `hex(${quoteName(n)})` : kinds[i] === 'int64' ? `CAST(${quoteName(n)} AS VARCHAR)` : quoteName(n)));
    const { rows } = await duckRows(`SELECT ${items.join(', ')} FROM read_parquet(${fileText(file)})`);
    const theirs = rows.map((row) => row.map((v, i) => convertRead(kinds[i], kinds[i] === 'timestamp' ? 'TIMESTAMP_NS' : kinds[i] === 'blob' ? 'BLOB' : kinds[i] === 'int64' ? 'BIGINT' : kinds[i] === 'string' ? 'VARCHAR' : 'DOUBLE', v).cell));
    sameRows(stored, theirs, `${label}, read by DuckDB`);
    const arrow = readParquetWithArrow(file);
    if (arrow) {
      if (arrow.columns.map((col) => col.name).join(',') !== names.join(',')) fail(`${label}: the Arrow readers see columns ${arrow.columns.map((col) => col.name)}`);
      const arrowRows = Array.from({ length: arrow.rows }, (_, r) => arrow.columns.map((col, i) => arrowCell(kinds[i], col.values[r])));
      sameRows(stored, arrowRows, `${label}, read by parquet-wasm and apache-arrow`);
    }
  } else {
    const dialect = DIALECTS[format === 'CSV' ? 0 : 1];
    const text = readFileSync(file, 'utf8');
    const header = readRecords(text, dialect.delimiter, dialect.quote).records[0]?.cells ?? [];
    if (header.join(',') !== names.join(',')) fail(`${label}: the header names ${header.join(', ')}, not ${names.join(', ')}`);
    const expected = delimitedExpectation(text, dialect, true, names, kinds, names.indexOf('$timestamp'));
    if (expected.errors.length || expected.failure) fail(`${label}: the file reads with errors: ${expected.errors.slice(0, 3).join(' ')}`);
    await checkRecordsInDuckDB(file, dialect, true, names.length, expected.kept, label);
    sameRows(stored, expected.rows, `${label}, read by the reference's rules`);
  }
}

async function copyCase(c, stored) {
  const { random, table, probe, dir } = c;
  const kinds = ['timestamp', ...table.columns.map((col) => col.kind)];
  const names = ['$timestamp', ...table.columns.map((col) => col.name)];
  const format = random.pick(['CSV', 'TSV', 'PARQUET', 'PARQUET']);
  const file = path.join(dir, `copy.${format.toLowerCase()}`);
  const codec = random.int(0, 5);
  if (format === 'PARQUET') await mustRun(probe, `!parquet_compression ${codec}`);
  const label = `COPY to ${format}${format === 'PARQUET' ? ` (codec option ${codec})` : ''}`;
  const reply = await ours(probe, `COPY (SELECT ${names.join(', ')} FROM f) INTO '${file}' FORMAT ${format}`);
  tally.copies += 1;
  if (!checkCopied(reply, file, format, names, kinds, stored, label)) return;
  await readCopied(file, format, names, kinds, stored, label);
  // And IMPORT takes it back as it was.
  await checkImport(probe, table, 'back', `IMPORT INTO back FILES (uris = ['${file}'], format = ${format})`, expectation(stored, [], 0), `${label}, imported back`);
}

// The table's definition changed step by step (ADD, DROP and RENAME COLUMN,
// an added column given the values of another of its kind by UPDATE, SET
// TTL, which moves the rows), and
// after each change a COPY in each format, of some of the columns as they
// are now in any order, into the file of the COPY before at times; while
// another thread of the same handle inserts rows into the table, after the
// range COPY reads (1900 to 2100; the rows lie within 2024 ± 50 years),
// and into a table of its own. Each file must hold the
// columns under the names the SELECT gives, and the rows of the model.
const BESIDE_FROM_NS = 5679360000n * 1000000000n; // 2150-01-01
const COPIED_FROM_NS = -2208988800n * 1000000000n; // 1900-01-01
const COPIED_TO_NS = 4102444800n * 1000000000n; // 2100-01-01
async function changedCopyCase(c, stored) {
  const { random, table, probe, dir } = c;
  const columns = table.columns.map((col) => ({ ...col }));
  let rows = stored.map((row) => [...row]);
  const used = new Set(columns.map((col) => col.name));
  const freshName = () => {
    for (;;) {
      const name = random.pick(['n', 'r', 'x', 'y', 'z', 'aa', 'bb', 'renamed', 'v2', 'w2']) + (random.chance(0.5) ? String(random.int(0, 9)) : '');
      if (!used.has(name)) {
        used.add(name);
        return name;
      }
    }
  };
  const besideRows = (extra) => Array.from({ length: random.int(20, 300) }, (_, k) => `(${oursTime(BESIDE_FROM_NS + BigInt(random.int(0, 3e9)) * 1000000000n + BigInt(k))}${extra})`).join(', ');
  // The inserts into f name a column of their own, which no change touches.
  await mustRun(probe, 'ALTER TABLE f ADD beside_v DOUBLE');
  columns.push({ name: 'beside_v', kind: 'double', pinned: true });
  rows = rows.map((row) => [...row, null]);
  await mustRun(probe, 'CREATE TABLE g ($timestamp TIMESTAMP, x DOUBLE, s STRING) SHARD_SIZE = 1d');
  const beside = [`INSERT INTO g ($timestamp, x, s) VALUES ${besideRows(", 0.5, 'beside'")}`, `INSERT INTO f ($timestamp, beside_v) VALUES ${besideRows(', 1.5')}`];
  await mustRun(probe, `!beside ${beside.join('\x1f')}`);
  try {
    const steps = random.int(2, 6);
    for (let step = 0; step < steps; step += 1) {
      const changeable = columns.filter((col) => !col.pinned);
      const change = random.weighted([[changeable.length ? 3 : 0, 'rename'], [2, 'add'], [changeable.length ? 2 : 0, 'drop'], [2, 'ttl']]);
      let done;
      if (change === 'ttl') {
        // A time to live that keeps every row (none is older than 1974):
        // the change moves them all to the buckets it names.
        const days = random.pick([36500, 40000, 50000]);
        await mustRun(probe, `ALTER TABLE f SET TTL ${days}d`);
        done = `SET TTL ${days}d`;
      } else if (change === 'rename') {
        const col = random.pick(changeable);
        const name = freshName();
        await mustRun(probe, `ALTER TABLE f RENAME COLUMN ${col.name} TO ${name}`);
        done = `RENAME COLUMN ${col.name} TO ${name}`;
        col.name = name;
      } else if (change === 'add') {
        const kind = random.pick(KINDS);
        const name = freshName();
        await mustRun(probe, `ALTER TABLE f ADD ${name} ${TYPE_OF_KIND[kind]}`);
        done = `ADD ${name} ${TYPE_OF_KIND[kind]}`;
        columns.push({ name, kind });
        rows = rows.map((row) => [...row, null]);
        // A number takes the values of another column of its kind (UPDATE
        // takes no bare column: times 1 keeps each value).
        const like = columns.findIndex((col) => col.kind === kind && col.name !== name && !col.pinned);
        if ((kind === 'int64' || kind === 'double') && like >= 0 && random.chance(0.6)) {
          await mustRun(probe, `UPDATE f SET ${name} = ${columns[like].name} * 1 WHERE $timestamp < ${oursTime(BESIDE_FROM_NS)}`);
          done += `, set as ${columns[like].name}`;
          rows = rows.map((row) => [...row.slice(0, -1), row[like + 1]]);
        }
      } else {
        const at = columns.indexOf(random.pick(changeable));
        await mustRun(probe, `ALTER TABLE f DROP COLUMN ${columns[at].name}`);
        done = `DROP COLUMN ${columns[at].name}`;
        columns.splice(at, 1);
        rows = rows.map((row) => row.filter((_, i) => i !== at + 1));
      }
      const format = random.pick(['CSV', 'TSV', 'PARQUET', 'PARQUET']);
      // Some of the columns in any order, one alone at times: a row of one
      // NULL cell must be a record of the file, not an empty line.
      const all = [{ name: '$timestamp', kind: 'timestamp' }, ...columns].map((col, i) => ({ ...col, at: i }));
      const picked = random.shuffle(all).slice(0, random.chance(0.25) ? 1 : random.int(1, all.length));
      const names = picked.map((col) => col.name);
      const kinds = picked.map((col) => col.kind);
      // The rows of the range COPY reads (a damaged file may have stored
      // rows at any time).
      const copied = rows.filter((row) => row[0].value >= COPIED_FROM_NS && row[0].value < COPIED_TO_NS).map((row) => picked.map((col) => row[col.at]));
      const file = path.join(dir, random.chance(0.5) ? `changed.${format.toLowerCase()}` : `changed_${step}.${format.toLowerCase()}`);
      const codec = random.int(0, 5);
      if (format === 'PARQUET') await mustRun(probe, `!parquet_compression ${codec}`);
      const label = `COPY to ${format}${format === 'PARQUET' ? ` (codec option ${codec})` : ''} of ${names.join(', ')} after ${done} (step ${step})`;
      const before = bytesOf(file);
      const reply = await ours(probe, `COPY (SELECT ${names.join(', ')} FROM f IN RANGE(${oursTime(COPIED_FROM_NS)}, ${oursTime(COPIED_TO_NS)})) INTO '${file}' FORMAT ${format}`);
      tally.copies += 1;
      tally.changedCopies += 1;
      if (checkCopied(reply, file, format, names, kinds, copied, label, before)) await readCopied(file, format, names, kinds, copied, label);
    }
  } finally {
    const ended = await ours(probe, '!beside_end');
    if (!/^\d+ ran, 0 failed(, \d+ refused as the table changed meanwhile)?$/.test(ended.message)) fail(`the statements beside: ${ended.message}`);
    tally.besideRuns += Number(ended.message.split(' ')[0]);
  }
}

// A value of the Arrow readers in the cell form.
function arrowCell(kind, value) {
  if (value === null || value === undefined) return null;
  switch (kind) {
    case 'int64':
      return BigInt(value) === -(2n ** 63n) ? null : { kind: 'i', value: BigInt(value) };
    case 'double':
      return Number.isNaN(value) ? null : value;
    case 'string':
      return value === '' ? null : { kind: 's', value };
    case 'blob':
      return value.length ? { kind: 'b', value: Buffer.from(value).toString('hex') } : null;
    case 'timestamp':
      return { kind: 't', value: BigInt(value) };
    default:
      throw new Error(kind);
  }
}

// --------------------------------------------------------------------- run

const CASE_KINDS = [[3, 'duck-parquet'], [2, 'duck-csv'], [3, 'hand-csv'], [2, 'damaged-parquet'], [1, 'truncated-csv']];

async function runCase(seed, k, table, probe) {
  const random = new Random(seed, `case ${k}`);
  const kind = random.weighted(CASE_KINDS.map(([w, v]) => [w, v]));
  const dir = path.join(workDir, `seed_${seed}`, `case_${k}`);
  mkdirSync(dir, { recursive: true });
  const c = { random, table, probe, dir, seed, k };
  const count = perKind.get(kind) ?? { cases: 0, failures: 0 };
  perKind.set(kind, count);
  count.cases += 1;
  tally.cases += 1;
  if (show) console.log(`seed ${seed} case ${k}: ${kind}`);
  try {
    let stored;
    if (kind === 'duck-parquet') stored = await duckParquetCase(c);
    else if (kind === 'duck-csv') stored = await duckCsvCase(c);
    else if (kind === 'hand-csv') stored = await handDelimitedCase(c, false);
    else if (kind === 'truncated-csv') stored = await handDelimitedCase(c, true);
    else stored = await damagedParquetCase(c);
    if (stored && random.chance(0.6)) await copyCase(c, stored);
    if (stored && random.chance(0.35)) await changedCopyCase(c, stored);
  } catch (e) {
    count.failures += 1;
    tally.failures += 1;
    const message = e instanceof CaseFailure ? e.message : e.stack;
    failures.push(`seed ${seed} case ${k} (${kind}): ${message}\n  replay: node tests/filegen/filegen.mjs ${program} ${workDir} --seeds ${seed} --cases ${casesPerSeed} --case ${k} --show`);
    if (!(e instanceof CaseFailure) && probe.exited) throw e;
  } finally {
    for (const name of ['f', 'back', 'g']) await probe.run(`DROP TABLE ${name}`).catch(() => {});
  }
}

async function runSeed(seed) {
  const table = drawTable(new Random(seed, 'table'));
  for (const s of duckTableStatements(table, 'src')) await duck.run(s);
  const probe = new Probe(program);
  await probe.start();
  try {
    await runCases(casesPerSeed, only, deadline, (k) => runCase(seed, k, table, probe));
  } finally {
    await probe.stop();
  }
  if (!keep) rmSync(path.join(workDir, `seed_${seed}`), { recursive: true, force: true });
  tally.seeds += 1;
}

const started = performance.now();
const deadline = started + seconds * 1000;
await runSeeds(seeds, from, deadline, runSeed);
printFailures(failures, 20);
const kinds = [...perKind].map(([k, v]) => `${k} ${v.cases}${v.failures ? ` (${v.failures} failed)` : ''}`).join(', ');
console.log(`${tally.seeds} seeds, ${tally.cases} files (${kinds}): ${tally.imported} imports compared, ${tally.refused} refusals checked (${tally.refusedReadByDuckDB} of damaged files another reader reads), ${tally.copies} COPY files read back (${tally.changedCopies} after definition changes, beside ${tally.besideRuns} inserts of the same handle); ${tally.failures} failures; ${((performance.now() - started) / 1000).toFixed(1)} s`);
process.exit(tally.failures ? 1 : 0);
