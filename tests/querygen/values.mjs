// Values of the generated tables and literals, each written twice: in the
// language (docs/query-language.md) and in DuckDB's SQL over the same rows.
// A value is {type, v}: type int (v a BigInt), double (v a number), string
// and symbol (v a text), time (v nanoseconds since the epoch, a BigInt);
// null is v === null.

export const INT64_MAX = 9223372036854775807n;
// The language stores an int64 NULL as the smallest int64, so the smallest
// value a table can hold is one above it.
export const INT64_LOWEST = -9223372036854775807n;

export const isNumeric = (type) => type === 'int' || type === 'double';
export const isText = (type) => type === 'string' || type === 'symbol';

// A double as the language reads it back to the same bits: a decimal point
// or an exponent makes it a double; the infinities have no literal and are
// an overflowing product.
function oursDouble(x) {
  if (x === Infinity) return '(1e308 * 10)';
  if (x === -Infinity) return '(-1e308 * 10)';
  if (Object.is(x, -0)) return '-0.0';
  const text = String(x);
  return /[.e]/.test(text) ? text : `${text}.0`;
}

function duckDouble(x) {
  if (x === Infinity) return "CAST('inf' AS DOUBLE)";
  if (x === -Infinity) return "CAST('-inf' AS DOUBLE)";
  return `CAST('${Object.is(x, -0) ? '-0.0' : String(x)}' AS DOUBLE)`;
}

// A time as the language writes one: the date, the time of day and as many
// fraction digits as it needs.
export function oursTime(ns) {
  // Floored: a time before 1970 is in the second that holds it.
  const ms = ns >= 0n ? ns / 1000000n : -((999999n - ns) / 1000000n);
  const iso = new Date(Number(ms)).toISOString().slice(0, 19);
  const fraction = ((ns % 1000000000n) + 1000000000n) % 1000000000n;
  return fraction === 0n ? iso : `${iso}.${String(fraction).padStart(9, '0').replace(/0+$/, '')}`;
}

export function oursLiteral({ type, v }) {
  if (v === null) return 'NULL';
  switch (type) {
    case 'int':
      return String(v);
    case 'double':
      return oursDouble(v);
    case 'time':
      return oursTime(v);
    default:
      return `'${v.replaceAll('\\', '\\\\').replaceAll("'", "\\'")}'`;
  }
}

export function duckLiteral({ type, v }) {
  // The empty string is NULL in the language.
  if (v === null || (isText(type) && v === '')) return 'NULL';
  switch (type) {
    case 'int':
      return `CAST(${v} AS BIGINT)`;
    case 'double':
      return duckDouble(v);
    case 'time':
      return `make_timestamp_ns(${v})`;
    default:
      return `'${v.replaceAll("'", "''")}'`;
  }
}

export const duckType = { int: 'BIGINT', double: 'DOUBLE', string: 'VARCHAR', symbol: 'VARCHAR', time: 'TIMESTAMP_NS' };
