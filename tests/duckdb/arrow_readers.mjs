// The Arrow project's own readers of Parquet, as an outside check of the
// files COPY writes: parquet-wasm (the Rust implementation's Parquet reader)
// turns a file into an Arrow IPC stream, and apache-arrow (the JavaScript
// implementation) reads that stream. scripts/setup installs both into this
// folder with DuckDB's package; without them the check is left out, saying
// so once.
import { readFileSync } from 'node:fs';

let arrow = null;
let parquet = null;
try {
  arrow = await import('apache-arrow');
  parquet = await import('parquet-wasm');
} catch {
  console.log('NOTE: apache-arrow or parquet-wasm is not installed in tests/duckdb: the Arrow readers are left out');
  arrow = null;
}

const NANOSECONDS_PER_UNIT = [1000000000n, 1000000n, 1000n, 1n];

// A column's values, null for a NULL: bigint for 64-bit integers and for
// times and days (nanoseconds, whatever the file's unit), number for
// doubles, string for texts, Uint8Array for binaries.
function columnValues(vector) {
  const out = [];
  const type = vector.type;
  const isTime = arrow.DataType.isTimestamp(type);
  const isDay = arrow.DataType.isDate(type) && type.unit === arrow.DateUnit.DAY;
  for (const chunk of vector.data) {
    for (let i = 0; i < chunk.length; i += 1) {
      if (!chunk.getValid(i)) {
        out.push(null);
        continue;
      }
      if (isTime) out.push(BigInt(chunk.values[chunk.offset + i]) * NANOSECONDS_PER_UNIT[type.unit]);
      else if (isDay) out.push(BigInt(chunk.values[chunk.offset + i]) * 86400000000000n);
      else out.push(vector.get(out.length));
    }
  }
  return out;
}

// The file's columns and rows as the Arrow readers read them, or null when
// they are not installed; throws when they cannot read the file.
export function readParquetWithArrow(file) {
  if (!arrow) return null;
  const table = arrow.tableFromIPC(parquet.readParquet(new Uint8Array(readFileSync(file))).intoIPCStream());
  const columns = table.schema.fields.map((field, i) => ({ name: field.name, type: String(field.type), values: columnValues(table.getChildAt(i)) }));
  return { rows: table.numRows, columns };
}
