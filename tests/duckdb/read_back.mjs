// The files a COPY wrote, read as DuckDB reads them and, a Parquet file, as
// the Arrow project's readers do (arrow_readers.mjs): the clients road
// (tests/soak/clients/kept_objects.cpp) judges what they read against its
// model. Usage: node read_back.mjs <file> [<file> ...], a file's format by
// its name's end (.csv or .parquet). It prints, per file and reader:
//   file <path>
//   reader <duckdb|arrow>
//   names <name>\t<name>...
//   row <cell>\t<cell>...        (one a row, in the file's order)
// or, for a reader that cannot read the file, "refused <reader> <message>"
// in place of the names and rows. A Parquet time is its nanoseconds since
// the epoch, a CSV cell its text; NULL is \N. Exit 77 when DuckDB's package
// is not installed (duckdb_package.mjs).

import { duckdb } from './duckdb_package.mjs';
import { readParquetWithArrow } from './arrow_readers.mjs';

const instance = await duckdb.DuckDBInstance.create(':memory:');
const db = await instance.connect();
const query = async (sql) => (await db.runAndReadAll(sql)).getRows();
const quote = (text) => `'${text.replaceAll("'", "''")}'`;
const identifier = (name) => `"${name.replaceAll('"', '""')}"`;

const one_line = (text) => String(text).replaceAll('\n', ' ').replaceAll('\t', ' ');
const cell = (value) => (value === null || value === undefined ? '\\N' : one_line(value));

// A Parquet column's values as text, times in nanoseconds whatever the unit.
function rendered(name, type) {
  const c = identifier(name);
  if (type === 'TIMESTAMP_NS') return `CAST(epoch_ns(${c}) AS VARCHAR)`;
  if (type === 'TIMESTAMP' || type === 'TIMESTAMP WITH TIME ZONE') return `CAST(epoch_us(${c}) * 1000 AS VARCHAR)`;
  if (type === 'BLOB') return `hex(${c})`;
  return `CAST(${c} AS VARCHAR)`;
}

async function readWithDuckDB(file) {
  const csv = file.endsWith('.csv');
  const source = csv ? `read_csv(${quote(file)}, all_varchar = true, header = true)` : `read_parquet(${quote(file)})`;
  const schema = await query(`DESCRIBE SELECT * FROM ${source}`);
  const names = schema.map((row) => String(row[0]));
  const items = schema.map((row) => (csv ? identifier(String(row[0])) : rendered(String(row[0]), String(row[1]))));
  const rows = items.length === 0 ? [] : await query(`SELECT ${items.join(', ')} FROM ${source}`);
  return { names, rows: rows.map((row) => row.map(cell)) };
}

function readWithArrow(file) {
  const read = readParquetWithArrow(file);
  if (read === null) return null;
  const rows = [];
  for (let r = 0; r < read.rows; r += 1) rows.push(read.columns.map((column) => cell(column.values[r])));
  return { names: read.columns.map((column) => column.name), rows };
}

const print = (reader, read) => {
  console.log(`reader ${reader}`);
  console.log(`names ${read.names.map(one_line).join('\t')}`);
  for (const row of read.rows) console.log(`row ${row.join('\t')}`);
};

for (const file of process.argv.slice(2)) {
  console.log(`file ${file}`);
  try {
    print('duckdb', await readWithDuckDB(file));
  } catch (error) {
    console.log(`refused duckdb ${one_line(error.message)}`);
  }
  if (!file.endsWith('.parquet')) continue;
  try {
    const read = readWithArrow(file);
    if (read !== null) print('arrow', read);
  } catch (error) {
    console.log(`refused arrow ${one_line(error.message)}`);
  }
}
