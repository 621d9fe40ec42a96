// The cells of a result in one form for both sides, and their comparison:
// query_check.mjs and the query generator (tests/querygen) read the probe's
// JSON lines and DuckDB's rows through these.

// A DuckDB value in the probe's cell form: null, a number (double), or
// {kind: 'i'|'t', value: BigInt}, {kind: 's'|'b', value: text}, or an array.
const integerTypes = /^(TINYINT|SMALLINT|INTEGER|BIGINT|HUGEINT|UTINYINT|USMALLINT|UINTEGER|UBIGINT|UHUGEINT|BOOLEAN)$/;
export function duckCell(value, type) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'bigint') return { kind: 'i', value };
  if (typeof value === 'boolean') return { kind: 'i', value: value ? 1n : 0n };
  if (typeof value === 'number') return integerTypes.test(type) ? { kind: 'i', value: BigInt(value) } : Number.isNaN(value) ? null : value;
  if (typeof value === 'string') return value.length ? { kind: 's', value } : null;
  if ('nanos' in value) return { kind: 't', value: value.nanos };
  if ('micros' in value) return { kind: 't', value: value.micros * 1000n };
  if ('millis' in value) return { kind: 't', value: value.millis * 1000000n };
  if ('seconds' in value) return { kind: 't', value: value.seconds * 1000000000n };
  if ('items' in value) return value.items.map((item) => duckCell(item, type.replace(/\[\]$/, '')));
  if ('bytes' in value) return { kind: 'b', value: Buffer.from(value.bytes).toString('hex') };
  if (typeof value.toDouble === 'function') return value.toDouble();
  return { kind: 's', value: String(value) };
}

// A cell of the probe in the same form.
export function ourCell(cell) {
  if (cell === null || typeof cell === 'number') return cell;
  if (Array.isArray(cell)) return cell.map(ourCell);
  const kind = cell[0];
  const text = cell.slice(2);
  if (kind === 'd') return text === 'inf' ? Infinity : -Infinity;
  if (kind === 'i' || kind === 't') return { kind, value: BigInt(text) };
  return { kind, value: text };
}

// A time as a date where JavaScript's dates reach (±275 760 years).
const showTime = (ns) => {
  const ms = Number(ns / 1000000n);
  return Math.abs(ms) <= 8.64e15 ? new Date(ms).toISOString().replace('Z', '') : 'far';
};

export const show1 = (cell) =>
  cell === null ? 'NULL' : Array.isArray(cell) ? `[${cell.map(show1).join(', ')}]` : typeof cell === 'number' ? String(cell)
    : cell.kind === 't' ? `${showTime(cell.value)}(${cell.value}ns)`
    : cell.kind === 's' ? JSON.stringify(cell.value) : cell.kind === 'b' ? `0x${cell.value}` : String(cell.value);

// tolerance: relative; absolute: a difference below it is taken too (both
// 0 compare exactly).
export function sameCell(a, b, tolerance, absolute = 0) {
  if (a === null || b === null) return a === b;
  if (Array.isArray(a) || Array.isArray(b))
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => sameCell(x, b[i], tolerance, absolute));
  const number = (c) => (typeof c === 'number' ? c : c.kind === 'i' ? Number(c.value) : null);
  if (typeof a === 'number' || typeof b === 'number') {
    const [x, y] = [number(a), number(b)];
    if (x === null || y === null) return false;
    if (x === y) return true;
    // An infinity is only itself: a relative tolerance of it would be infinite.
    if (!Number.isFinite(x) || !Number.isFinite(y)) return false;
    return Math.abs(x - y) <= Math.max(tolerance * Math.max(Math.abs(x), Math.abs(y)), absolute);
  }
  return a.kind === b.kind && a.value === b.value;
}

// Rows compared as multisets are put in one canonical order first.
const sortKey = (row) =>
  row.map((c) => (c === null ? '~' : typeof c === 'number' ? c.toPrecision(8).padStart(24) : Array.isArray(c) ? JSON.stringify(c.map(show1)) : `${c.kind}${String(c.value).padStart(24)}`)).join('|');
export const canonical = (rows) => [...rows].sort((a, b) => (sortKey(a) < sortKey(b) ? -1 : sortKey(a) > sortKey(b) ? 1 : 0));

export function table(columns, rows) {
  const lines = [`    ${columns.join(' | ')}`];
  for (const row of rows.slice(0, 40)) lines.push(`    ${row.map(show1).join(' | ')}`);
  if (rows.length > 40) lines.push(`    ... ${rows.length - 40} more rows`);
  return lines.join('\n');
}
