// The table of a seed: its columns and rows as values, the statements that
// make it in DuckDB, and the expected cells of its rows in the probe's form
// (../duckdb/results.mjs).

export const KINDS = ['int64', 'double', 'string', 'blob', 'timestamp'];
export const TYPE_OF_KIND = { int64: 'INT64', double: 'DOUBLE', string: 'STRING', blob: 'BLOB', timestamp: 'TIMESTAMP' };
const DUCK_TYPE_OF_KIND = { int64: 'BIGINT', double: 'DOUBLE', string: 'VARCHAR', blob: 'BLOB', timestamp: 'TIMESTAMP_NS' };

const INT64_MAX = 2n ** 63n - 1n;
// The times a Parquet file holds: 64 bits of nanoseconds.
export const PARQUET_FIRST_NS = -(2n ** 63n);
export const PARQUET_LAST_NS = 2n ** 63n - 1n;
const DAY_NS = 86400n * 1000000000n;
const DUCK_EARLIEST_NS = -9000000000000000000n;
const Y2024_NS = 1704067200n * 1000000000n;

const TEXTS = ['plain', 'a,b', 'say "hi"', "it's", 'line\nbreak', 'cr\r\nlf', 'tab\tinside', 'café', '€uro ≠ ¥en', '😀 and 𝄞',
  ' lead', 'trail ', ' ', 'NA', 'NULL', '-', '12abc', 'semi;colon', 'pi|pe', '"', "''", '\\x41', 'x'.repeat(300)];

function randomBigInt(random, bits) {
  let v = 0n;
  for (let i = 0; i < bits; i += 30) v = (v << 30n) | BigInt(random.int(0, 2 ** 30 - 1));
  return BigInt.asIntN(64, v & ((1n << BigInt(bits)) - 1n));
}

function drawValue(kind, random) {
  if (random.chance(0.1)) return null;
  switch (kind) {
    case 'int64':
      return random.weighted([[5, () => BigInt(random.int(-1000, 1000))], [3, () => randomBigInt(random, 64)],
        [1, () => random.pick([INT64_MAX, -INT64_MAX, 0n, -1n, 9007199254740993n])]])();
    case 'double':
      return random.weighted([[4, () => (random.real() - 0.5) * 10 ** random.int(-5, 8)],
        [2, () => random.int(-100000, 100000) / 8],
        [1, () => random.pick([Infinity, -Infinity, -0, 0, 5e-324, 1.7976931348623157e308, -2.2250738585072014e-308, 0.1 + 0.2, 123456789.12345679])],
        [1, () => (random.real() - 0.5) * 10 ** random.int(-300, 300)]])();
    case 'string':
      return random.chance(0.5) ? random.pick(TEXTS) : `w${random.int(0, 50)}${random.chance(0.3) ? ` ${random.int(0, 9999)}` : ''}`;
    case 'blob': {
      const bytes = Buffer.alloc(random.int(1, 12));
      for (let i = 0; i < bytes.length; i += 1) bytes[i] = random.chance(0.5) ? random.int(0x20, 0x7e) : random.int(0, 255);
      return bytes;
    }
    case 'timestamp':
      return random.weighted([[4, () => Y2024_NS + BigInt(random.int(-400000, 400000)) * 1000000000n + BigInt(random.int(0, 999999999))],
        // DuckDB prints no TIMESTAMP_NS of the last years before 1684.
        [2, () => (randomBigInt(random, 63) % DUCK_EARLIEST_NS) * (random.chance(0.3) ? 1n : -1n)],
        [1, () => random.pick([DUCK_EARLIEST_NS, PARQUET_LAST_NS - 1000000000n, 0n, -1n, DAY_NS * 365n])]])();
    default:
      throw new Error(kind);
  }
}

// A table of a seed: `$timestamp` and one to five columns of drawn kinds,
// rows sorted by time or not, over one day or many years.
export function drawTable(random) {
  const count = random.int(1, 5);
  const columns = [];
  const names = random.shuffle(['a', 'b', 'c', 'd', 'e', 'f', 'v', 'w']);
  for (let i = 0; i < count; i += 1) columns.push({ name: names[i], kind: random.pick(KINDS) });
  const rowCount = random.weighted([[1, 0], [3, random.int(1, 20)], [6, random.int(100, 3000)]]);
  const spread = random.pick([3600n, 86400n, 86400n * 30n, 86400n * 365n * 50n]) * 1000000000n;
  let times = [];
  for (let r = 0; r < rowCount; r += 1)
    times.push(Y2024_NS - (random.chance(0.3) ? spread / 2n : 0n) + (randomBigInt(random, 62) % spread + spread) % spread);
  // Most files come in time order, as COPY writes them; some do not.
  times.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  if (random.chance(0.25)) times = random.shuffle(times);
  const rows = times.map((t) => [t, ...columns.map((c) => drawValue(c.kind, random))]);
  return { columns, rows, shardSize: random.pick(['1h', '1d', '30d']) };
}

export const quoteName = (name) => `"${name.replaceAll('"', '""')}"`;
const sqlText = (text) => `'${text.replaceAll("'", "''")}'`;

function duckLiteral(kind, value) {
  if (value === null) return 'NULL';
  switch (kind) {
    case 'int64':
      return `${value}::BIGINT`;
    case 'double':
      return Object.is(value, -0) ? "'-0.0'::DOUBLE" : `'${value === Infinity ? 'inf' : value === -Infinity ? '-inf' : String(value)}'::DOUBLE`;
    case 'string':
      return sqlText(value);
    case 'blob':
      return `from_hex('${value.toString('hex')}')`;
    case 'timestamp':
      return `make_timestamp_ns(${value}::BIGINT)`;
    default:
      throw new Error(kind);
  }
}

// The statements that make the table `name` in DuckDB.
export function duckTableStatements(table, name) {
  const columns = [`"$timestamp" TIMESTAMP_NS`, ...table.columns.map((c) => `${quoteName(c.name)} ${DUCK_TYPE_OF_KIND[c.kind]}`)];
  const out = [`CREATE OR REPLACE TABLE ${name} (${columns.join(', ')})`];
  for (let r = 0; r < table.rows.length; r += 400) {
    const values = table.rows.slice(r, r + 400).map((row) =>
      `(${[duckLiteral('timestamp', row[0]), ...table.columns.map((c, i) => duckLiteral(c.kind, row[i + 1]))].join(', ')})`);
    out.push(`INSERT INTO ${name} VALUES ${values.join(', ')}`);
  }
  return out;
}

// Our CREATE TABLE of the table's columns.
export function createStatement(table, name) {
  const columns = ['$timestamp TIMESTAMP', ...table.columns.map((c) => `${c.name} ${TYPE_OF_KIND[c.kind]}`)];
  return `CREATE TABLE ${name} (${columns.join(', ')}) SHARD_SIZE = ${table.shardSize}`;
}

// A value of the table in the probe's cell form.
export function cellOf(kind, value) {
  if (value === null) return null;
  switch (kind) {
    case 'int64':
      return { kind: 'i', value };
    case 'double':
      return value;
    case 'string':
      return { kind: 's', value };
    case 'blob':
      return { kind: 'b', value: value.toString('hex') };
    case 'timestamp':
      return { kind: 't', value };
    default:
      throw new Error(kind);
  }
}
