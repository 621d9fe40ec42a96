// The read round's Arrow reads, read by the Arrow project's own reader
// (the npm package apache-arrow): node arrow_check.mjs READ_ROUND FOLDER
// [round arguments...] runs the round with --arrow-files FOLDER, then reads
// every NAME.arrows there as an IPC stream and compares each slot with the
// cells NAME.json says the read must hold: the names and order of the
// columns, validity, and the values' bytes (doubles by their bits, integers
// and nanosecond times exactly, texts and blobs byte for byte). Exit 77 (a
// skip) when the package is missing.

import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, 'package.json'));
let arrow;
try {
  arrow = require('apache-arrow');
} catch {
  console.log('arrow_check: the npm package apache-arrow is not installed in tests/readgen (scripts/duckdb-install); skipped');
  process.exit(77);
}

const [program, folder, ...roundArguments] = process.argv.slice(2);
rmSync(folder, { recursive: true, force: true });
mkdirSync(folder, { recursive: true });
try {
  process.stdout.write(execFileSync(program, [...roundArguments, '--arrow-files', folder], { maxBuffer: 1 << 28 }));
} catch (failed) {
  process.stdout.write(failed.stdout ?? '');
  console.log('arrow_check: the read round itself failed');
  process.exit(1);
}

const hex = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('hex');
const textOf = (encoded) => Buffer.from(encoded, 'hex').toString('utf8');

// The value of slot i of one chunk, in the form of the expected cells.
function slotValue(data, i) {
  const at = data.offset + i;
  switch (data.type.typeId) {
    case arrow.Type.Float: {
      const bits = new DataView(data.values.buffer, data.values.byteOffset + at * 8, 8);
      return { f: bits.getBigUint64(0, true).toString(16).padStart(16, '0') };
    }
    case arrow.Type.Int:
      return { i: BigInt.asIntN(64, BigInt(data.values[at])).toString() };
    case arrow.Type.Timestamp:
      return { t: BigInt.asIntN(64, BigInt(data.values[at])).toString() };
    case arrow.Type.Utf8:
    case arrow.Type.Binary: {
      const begin = data.valueOffsets[at];
      const end = data.valueOffsets[at + 1];
      return { b: hex(data.values.subarray(begin, end)) };
    }
    default:
      return { unknown: String(data.type) };
  }
}

const sameValue = (a, b) => JSON.stringify(a) === JSON.stringify(b);

let passed = 0;
let failed = 0;
for (const file of readdirSync(folder).filter((name) => name.endsWith('.arrows')).sort()) {
  const base = path.join(folder, file.slice(0, -'.arrows'.length));
  const want = JSON.parse(readFileSync(`${base}.json`, 'utf8'));
  const problems = [];
  let table;
  try {
    table = arrow.tableFromIPC(readFileSync(`${base}.arrows`));
  } catch (error) {
    problems.push(`the stream does not read: ${error.message}`);
  }
  if (table) {
    const names = table.schema.fields.map((field) => field.name);
    const wantNames = want.columns.map((column) => column.name);
    if (!sameValue(names, wantNames)) problems.push(`columns [${names}], expected [${wantNames}]`);
    if (table.numRows !== want.rows) problems.push(`${table.numRows} rows, expected ${want.rows}`);
    for (let c = 0; problems.length === 0 && c < want.columns.length; ++c) {
      const vector = table.getChildAt(c);
      let row = 0;
      for (const data of vector.data) {
        for (let i = 0; i < data.length && problems.length < 4; ++i, ++row) {
          const expected = want.columns[c].cells[row];
          const got = data.getValid(i) && data.type.typeId !== arrow.Type.Null ? slotValue(data, i) : null;
          if (!sameValue(got, expected))
            problems.push(`column ${wantNames[c]} row ${row}: ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`);
        }
      }
    }
  }
  if (problems.length === 0) {
    ++passed;
  } else {
    ++failed;
    console.log(`FAILED ${file} (${textOf(want.what)}): ${problems.join('; ')}`);
  }
}
console.log(`arrow_check: ${passed + failed} Arrow reads read by apache-arrow ${arrow.util?.version ?? ''}`.trim());
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
