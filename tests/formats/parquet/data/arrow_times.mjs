// How arrow_times_*.parquet were made: by Arrow's JavaScript library and a
// Parquet writer that is not ours (parquet-wasm), outside this tree:
//   cd "$(mktemp -d)" && npm install apache-arrow parquet-wasm
//   node <this folder>/arrow_times.mjs <this folder>
// The tests read the files; they do not run this script.
//
// Columns: $timestamp timestamp[s], ms timestamp[ms], day date32[day],
// day64 date64, x double. Parquet has no unit of seconds and no date64:
// those two columns are plain INT64 whose type only the file's ARROW:schema
// metadata gives.

import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const arrow = require('apache-arrow');
const parquet = require('parquet-wasm');

const [folder] = process.argv.slice(2);

// Row 0: 2024-01-01T00:00:00, row 1: 2024-06-01T12:00:00.999 and
// 2024-06-01, row 2: one second after 1970 and NULL elsewhere.
const valid = new Uint8Array([0b011]);
const column = (type, values, nulls) =>
  arrow.makeVector(arrow.makeData({ type, length: values.length, nullCount: nulls ? 1 : 0, nullBitmap: nulls ? valid : null, data: values }));
const table = new arrow.Table({
  $timestamp: column(new arrow.TimestampSecond(), new BigInt64Array([1704067200n, 1717243200n, 1n]), false),
  ms: column(new arrow.TimestampMillisecond(), new BigInt64Array([1704067200123n, 1717243200999n, 0n]), true),
  day: column(new arrow.DateDay(), new Int32Array([19723, 19875, 0]), true),
  day64: column(new arrow.DateMillisecond(), new BigInt64Array([1704067200000n, 1717200000000n, 0n]), true),
  x: column(new arrow.Float64(), new Float64Array([0.5, -1.25, 0]), true),
});

for (const [name, codec] of [['snappy', parquet.Compression.SNAPPY], ['uncompressed', parquet.Compression.UNCOMPRESSED]]) {
  // Writing consumes the table.
  const wasmTable = parquet.Table.fromIPCStream(arrow.tableToIPC(table, 'stream'));
  const properties = new parquet.WriterPropertiesBuilder().setCompression(codec).build();
  writeFileSync(path.join(folder, `arrow_times_${name}.parquet`), parquet.writeParquet(wasmTable, properties));
}
