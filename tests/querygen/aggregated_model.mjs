// The aggregated-table generator's model (aggregated.mjs): what an
// aggregated table holds after insertions, worked out from the rows each
// insertion brought, as the reference describes it ("CREATE AGGREGATED
// TABLE"), written apart from the test node's window and the library's
// kernels:
// - an insertion's rows older than the newest row taken in before, less the
//   WATERMARK, come too late and are left out; a late row moves that limit
//   nowhere, so a window closed once is never opened again;
// - the rows go to partitions by the values of the PARTITION BY columns (a
//   NULL key is a partition of its own);
// - a time window of `size` every `hop` ends on a multiple of the hop and a
//   row counts in every window it falls in; each window with a row is one
//   row of the table, at its start, over every row it took;
// - a row window of `size` rows every `hop` rows (here a size that is a
//   multiple of the hop) starts at every hop-th row of a partition, the rows
//   in time order (rows of one time in the order they came), and is one row
//   at its first row's time;
// - the infinite window is one row a partition at time 0, over every row it
//   took (first and last of NULLs alone are NULL there, as in a time
//   window; the PARTITION BY columns, selected, always have a value);
// - count counts the values that are not NULL; sum, min, max and avg of no
//   value are NULL; first and last take the earliest and the latest value by
//   time (of one time, the first and the last that came); an int64 avg
//   divides the sum, truncating toward zero.
// The values drawn are small integers and quarters, so that every sum is
// exact whatever order it is taken in.

export const SECOND = 1000000000n;

const floorDiv = (a, b) => {
  const q = a / b;
  return a % b !== 0n && (a < 0n) !== (b < 0n) ? q - 1n : q;
};

// The source columns: v INT64, x DOUBLE, k STRING, j INT64.
export const SOURCE = [
  { name: 'v', type: 'INT64', kind: 'int' },
  { name: 'x', type: 'DOUBLE', kind: 'double' },
  { name: 'k', type: 'STRING', kind: 'string' },
  { name: 'j', type: 'INT64', kind: 'int' },
];
export const AGGREGATIONS = ['count', 'sum', 'min', 'max', 'first', 'last', 'avg'];

// The text of one window kind and its extents.
export function windowText(definition) {
  const partition = definition.partition.length ? `PARTITION BY ${definition.partition.join(', ')}` : '';
  const extents = definition.kind === 'infinite' ? [] : definition.tumbling ? [definition.sizeText] : [definition.sizeText, definition.hopText];
  const args = [partition, ...extents].filter(Boolean).join(', ');
  const word = definition.kind === 'infinite' ? 'INFINITEWINDOW' : definition.tumbling ? 'TUMBLINGWINDOW' : 'HOPPINGWINDOW';
  return `${word}(${args})`;
}

export function createStatement(definition) {
  const columns = SOURCE.map((c) => `${c.name} ${c.type}`).join(', ');
  const watermark = definition.watermarkS ? ` WATERMARK ${definition.watermarkS}s` : '';
  const items = ['$timestamp', ...definition.partition, ...definition.items.map((i) => `${i.fn}(${i.source}) OVER $window AS ${i.name}`)];
  return `CREATE AGGREGATED TABLE ${definition.name} (${columns})${watermark} ${windowText(definition)} AS SELECT ${items.join(', ')}`;
}

// The names the table's SELECT reads back, in order.
export const readNames = (definition) => ['$timestamp', ...definition.partition, ...definition.items.map((i) => i.name)];

// The state of a table: the rows taken in, in the order they came, and the
// newest time taken in (none before the first row).
export function newTable(definition) {
  return { definition, accepted: [], newest: null, arrivals: 0 };
}

// Takes one insertion's rows ({time, v, x, k, j}, NULL as null) in: the
// rows at or after the late limit, in time order (rows of one time as they
// came). Returns how many were late.
export function insert(table, rows) {
  const ordered = rows.map((r, i) => ({ ...r, at: i })).sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : a.at - b.at));
  const watermark = BigInt(table.definition.watermarkS) * SECOND;
  const limit = table.newest === null ? null : table.newest - watermark;
  let late = 0;
  for (const row of ordered) {
    if (limit !== null && row.time < limit) {
      late += 1;
      continue;
    }
    table.accepted.push({ ...row, arrival: table.arrivals++ });
  }
  if (ordered.length) {
    const last = ordered[ordered.length - 1].time;
    if (table.newest === null || last > table.newest) table.newest = last;
  }
  return late;
}

const keyOf = (definition, row) => JSON.stringify(definition.partition.map((p) => (row[p] === null ? null : String(row[p]))));
const earlier = (a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : a.arrival - b.arrival);

// The windows of one partition's rows (in time order): [time, rows].
function windowsOf(definition, rows) {
  if (definition.kind === 'infinite') return [[0n, rows]];
  if (definition.kind === 'rows') {
    const out = [];
    for (let i = 0; i < rows.length; i += definition.hop) out.push([rows[i].time, rows.slice(i, i + definition.size)]);
    return out;
  }
  const windows = new Map();
  for (const row of rows) {
    // Ends on the multiples of the hop after the row, up to a size later.
    for (let end = floorDiv(row.time, definition.hop) * definition.hop + definition.hop; end <= row.time + definition.size; end += definition.hop) {
      const start = end - definition.size;
      if (!windows.has(start)) windows.set(start, []);
      windows.get(start).push(row);
    }
  }
  return [...windows].sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

// A cell in the probe's form (../duckdb/results.mjs): an int64 { kind: 'i' },
// a double a number, a text { kind: 's' }, a time { kind: 't' }, NULL null.
const intCell = (value) => (value === null ? null : { kind: 'i', value: BigInt(value) });
const cellOf = (kind, value) => (value === null ? null : kind === 'int' ? intCell(value) : kind === 'double' ? value : { kind: 's', value });

// The value of one item over a window's rows.
function itemValue(item, rows) {
  const source = SOURCE.find((c) => c.name === item.source);
  const values = rows.filter((r) => r[item.source] !== null);
  const number = (r) => r[item.source];
  switch (item.fn) {
    case 'count':
      return intCell(values.length);
    case 'first':
    case 'last': {
      if (!values.length) return null;
      const picked = item.fn === 'first' ? values[0] : values[values.length - 1];
      return cellOf(source.kind, picked[item.source]);
    }
    default:
      break;
  }
  if (!values.length) return null;
  if (source.kind === 'int') {
    const all = values.map((r) => BigInt(number(r)));
    const sum = all.reduce((s, v) => s + v, 0n);
    if (item.fn === 'sum') return intCell(sum);
    if (item.fn === 'avg') return intCell(sum / BigInt(all.length));
    const best = all.reduce((m, v) => (item.fn === 'min' ? (v < m ? v : m) : v > m ? v : m));
    return intCell(best);
  }
  const all = values.map(number);
  const sum = all.reduce((s, v) => s + v, 0);
  if (item.fn === 'sum') return sum;
  if (item.fn === 'avg') return sum / all.length;
  return item.fn === 'min' ? Math.min(...all) : Math.max(...all);
}

// Every row the table holds now, in the order of readNames.
export function expectedRows(table) {
  const { definition } = table;
  const partitions = new Map();
  for (const row of table.accepted) {
    const key = keyOf(definition, row);
    if (!partitions.has(key)) partitions.set(key, []);
    partitions.get(key).push(row);
  }
  const out = [];
  for (const rows of partitions.values()) {
    rows.sort(earlier);
    for (const [time, windowRows] of windowsOf(definition, rows)) {
      const items = definition.items.map((item) => itemValue(item, windowRows));
      const keys = definition.partition.map((p) => cellOf(SOURCE.find((c) => c.name === p).kind, rows[0][p]));
      out.push([{ kind: 't', value: time }, ...keys, ...items]);
    }
  }
  return out;
}
