// The generator's statements whose rows read other rows, and those read on a
// zoned handle: window functions (aggregations OVER a partition and a RANGE
// frame, LEAD, LAG, row_number) and transformations (cumsum, moving sums,
// means and extremes) under ORDER BY $timestamp [DESC], another ORDER BY,
// LIMIT and OFFSET; and rows and buckets around the clock changes the tables
// crowd at, shown in a zone and ordered, cut and laid out by their instants.
// Each kind draws a plan and writes both texts, ours in the language and
// DuckDB's over the same rows, following the reference where the two differ:
// - LIMIT and OFFSET cut the finished result ("ORDER BY, LIMIT and OFFSET"):
//   the windows and transformations read every row of the statement, in
//   time order, whatever the ORDER BY;
// - a NULL int64 PARTITION BY value is a partition of its own, NULL texts
//   are one ("Window functions");
// - an int64 sum wraps (wrap64, the smallest int64 read as NULL) and an
//   int64 mean divides the wrapped sum, truncating toward zero
//   ("Aggregation functions");
// - a RANGE frame takes [t + from, t + to], both ends; moving windows count
//   rows, the non-NULL values among the last n ("Transformations");
// - the handle's zone changes only how times are shown ("The handle's time
//   zone"): the rows are ordered and cut by their instants, buckets are UTC.
// These statements are checked against DuckDB only.

import { drawRange, keyColumns, named, numericColumns } from './functions.mjs';
import { oursLiteral, oursTime } from './values.mjs';

export const WINDOW_KINDS = ['window_limit', 'zoned_order'];

const SECOND = 1000000000n;
const HOUR = 3600n * SECOND;
const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;
const TIMESTAMP = { name: '$timestamp', type: 'time', ours: '$timestamp', duck: q('$timestamp') };
// Sums and means of doubles: the generator's usual tolerance (checks.mjs).
const SUMS = { relative: 1e-12, absolute: 1e-300 };
// The zones whose clock changes the tables crowd at (tables.mjs, ANCHORS),
// and two of the southern hemisphere.
const ZONES = ['Europe/Paris', 'Europe/Paris', 'America/New_York', 'America/New_York', 'Australia/Sydney', 'America/Santiago'];
const LIMITS = [0, 1, 2, 3, 5, 10, 1000];

// ---- window functions and transformations under LIMIT, OFFSET, ORDER BY

// A frame bound: $unbounded, or the row's time moved by a number of seconds.
function drawFrame(random) {
  const seconds = () => random.pick([0, 1, 60, 600, 3600, 7200, 86400, random.int(1, 100000)]);
  const lo = random.chance(0.25) ? null : -seconds();
  const hi = random.chance(0.2) ? lo ?? 0 : random.chance(0.5) ? 0 : seconds();
  // A frame that ends before it starts holds no row, and DuckDB cannot say
  // one.
  if (lo !== null && hi < lo) return { lo: hi, hi: lo };
  return { lo, hi };
}

function oursBound(offset) {
  if (offset === null) return '$unbounded';
  if (offset === 0) return '$timestamp';
  return `$timestamp ${offset < 0 ? '-' : '+'} ${Math.abs(offset)}s`;
}

function duckBound(offset) {
  if (offset === null) return 'UNBOUNDED PRECEDING';
  if (offset === 0) return 'CURRENT ROW';
  return `INTERVAL ${Math.abs(offset)} SECOND ${offset < 0 ? 'PRECEDING' : 'FOLLOWING'}`;
}

// A window's partition: an int64 NULL is a partition of its own.
export function duckPartition(key) {
  if (!key) return '';
  return key.type === 'int' ? `PARTITION BY ${key.duck}, CASE WHEN ${key.duck} IS NULL THEN "$timestamp" END ` : `PARTITION BY ${key.duck} `;
}

export function drawReader(random, table, key) {
  const numeric = numericColumns(table);
  const all = table.columns.map(named);
  const partition = key && random.chance(0.5) ? key : null;
  const kind = random.weighted([[5, 'window'], [2, 'shift'], [1, 'row_number'], [4, 'transform']]);
  if (kind === 'window') {
    const fn = random.pick(['count', 'sum', 'min', 'max', 'avg']);
    const column = fn === 'count' ? random.pick(all) : random.pick(numeric);
    return { kind, fn, column, partition, frame: random.chance(0.7) ? drawFrame(random) : null };
  }
  if (kind === 'shift') {
    const column = random.pick(all.filter((c) => c.type !== 'time'));
    const fallback = column.type === 'int' ? { type: 'int', v: BigInt(random.int(-5, 5)) } : column.type === 'double' ? { type: 'double', v: random.int(-8, 8) / 4 } : null;
    return { kind, fn: random.pick(['lag', 'lead']), column, n: random.int(1, 3), partition, fallback: fallback && random.chance(0.4) ? fallback : null };
  }
  if (kind === 'row_number') return { kind, column: random.pick(all), partition };
  return { kind, fn: random.pick(['cumsum', 'moving_sum', 'moving_min', 'moving_max', 'moving_average']), column: random.pick(numeric), n: random.int(1, 5) };
}

function drawWindowLimit(random, tables, plan) {
  const table = random.pick(tables);
  plan.tables = [table.name];
  const keys = keyColumns(table);
  const key = keys.length ? random.pick(keys) : null;
  // A select list names each column once: readers of one text are one.
  const drawn = Array.from({ length: random.int(1, 3) }, () => drawReader(random, table, key));
  plan.readers = drawn.filter((r, i) => drawn.findIndex((o) => oursReader(o) === oursReader(r)) === i);
  // Every PARTITION BY column is selected, as the reference asks.
  const shown = new Map(random.shuffle(table.columns.map(named)).slice(0, random.int(0, 2)).map((c) => [c.name, c]));
  for (const r of plan.readers) if (r.partition) shown.set(r.partition.name, r.partition);
  plan.columns = [...shown.values()];
  // The transformations run over their values one after the other: over
  // doubles only where the roundings of their running sums cannot show
  // (quarters, no infinity nor subnormal), as the generator's other
  // transformations are drawn.
  plan.moderate = [...new Map(plan.readers.filter((r) => r.kind === 'transform' && r.column.type === 'double').map((r) => [r.column.name, r.column])).values()];
  if (random.chance(0.6)) plan.range = drawRange(random, table, 48);
  const order = random.weighted([[3, 'none'], [3, 'asc'], [3, 'desc'], [2, 'column']]);
  plan.order = order === 'column' && plan.columns.length ? { by: random.pick(plan.columns), desc: random.chance(0.5) } : order === 'column' ? { by: TIMESTAMP, desc: true } : order === 'none' ? null : { by: TIMESTAMP, desc: order === 'desc' };
  plan.limit = random.pick(LIMITS);
  plan.offset = random.chance(0.5) ? random.int(0, 12) : null;
  if (random.chance(0.3)) plan.zone = random.pick(ZONES);
  plan.tolerance = plan.readers.some((r) => ['sum', 'avg', 'moving_average'].includes(r.fn) && r.column.type === 'double') ? SUMS : { relative: 0, absolute: 0 };
}

export function oursReader(r) {
  const over = (extra = '') => {
    const parts = [r.partition && `PARTITION BY ${r.partition.ours}`, extra].filter(Boolean);
    return `OVER (${parts.join(' ')})`;
  };
  switch (r.kind) {
    case 'window':
      return `${r.fn}(${r.column.ours}) ${over(r.frame ? `RANGE(${oursBound(r.frame.lo)}, ${oursBound(r.frame.hi)})` : '')}`;
    case 'shift':
      return `${r.fn}(${r.column.ours}, ${r.n}${r.fallback ? `, ${oursLiteral(r.fallback)}` : ''}) ${over()}`;
    case 'row_number':
      return `row_number(${r.column.ours}) ${over()}`;
    default:
      return r.fn === 'cumsum' ? `cumsum(${r.column.ours})` : `${r.fn}(${r.column.ours}, ${r.n})`;
  }
}

// DuckDB's forms, over rows ordered by time (the tables' times are distinct).
export function duckReader(r) {
  const c = r.column.duck;
  const int = r.column.type === 'int';
  if (r.kind === 'window') {
    const frame = r.frame ? ` ORDER BY "$timestamp" RANGE BETWEEN ${duckBound(r.frame.lo)} AND ${duckBound(r.frame.hi)}` : '';
    const w = `OVER (${duckPartition(r.partition)}${frame})`;
    if (r.fn === 'sum') return int ? `wrap64(sum(${c}) ${w})` : `dn(sum(${c}) ${w})`;
    if (r.fn === 'avg') return int ? `wrapped64(sum(${c}) ${w}) // count(${c}) ${w}` : `dn(avg(${c}) ${w})`;
    return `${r.fn}(${c}) ${w}`;
  }
  if (r.kind === 'shift') {
    const fallback = r.fallback ? `, ${r.fallback.type === 'int' ? `CAST(${r.fallback.v} AS BIGINT)` : `CAST(${r.fallback.v} AS DOUBLE)`}` : '';
    return `${r.fn}(${c}, ${r.n}${fallback}) OVER (${duckPartition(r.partition)}ORDER BY "$timestamp")`;
  }
  if (r.kind === 'row_number') return `row_number() OVER (${duckPartition(r.partition)}ORDER BY "$timestamp")`;
  const rows = (n) => `OVER (ORDER BY "$timestamp" ROWS ${n === null ? 'UNBOUNDED' : n - 1} PRECEDING)`;
  if (r.fn === 'cumsum') return int ? `wrap64(sum(${c}) ${rows(null)})` : `sum(${c}) ${rows(null)}`;
  if (r.fn === 'moving_sum') return int ? `wrap64(sum(${c}) ${rows(r.n)})` : `sum(${c}) ${rows(r.n)}`;
  if (r.fn === 'moving_average') return int ? `wrapped64(sum(${c}) ${rows(r.n)}) // count(${c}) ${rows(r.n)}` : `avg(${c}) ${rows(r.n)}`;
  return `${r.fn === 'moving_min' ? 'min' : 'max'}(${c}) ${rows(r.n)}`;
}

// Values a running double sum keeps exactly: NULL, 0 and the quarters.
export function moderate(c, duck) {
  const x = duck ? c.duck : c.ours;
  return `(${x} IS NULL OR ${x} = 0 OR (${x} >= 0.25 AND ${x} < 1000) OR (${x} <= -0.25 AND ${x} > -1000))`;
}

// Shown in the zone: a time cell as the handle shows it.
const shownDuck = (plan, expr, type) => (plan.zone && type === 'time' ? `local_time('${plan.zone}', ${expr})` : expr);

function renderWindowLimit(plan) {
  const ours = [`SELECT ${['$timestamp', ...plan.columns.map((c) => c.ours), ...plan.readers.map(oursReader)].join(', ')}`, `FROM ${plan.tables[0]}`];
  if (plan.range) ours.push(`IN RANGE(${oursTime(plan.range.lo)}, ${oursTime(plan.range.hi)})`);
  if (plan.moderate.length) ours.push(`WHERE ${plan.moderate.map((c) => moderate(c, false)).join(' AND ')}`);
  if (plan.order) ours.push(`ORDER BY ${plan.order.by.ours}${plan.order.desc ? ' DESC' : ''}`);
  if (plan.limit !== undefined) ours.push(`LIMIT ${plan.limit}`);
  if (plan.offset !== null && plan.offset !== undefined) ours.push(`OFFSET ${plan.offset}`);

  const where = [plan.range && `within("$timestamp", ${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)})`, ...plan.moderate.map((c) => moderate(c, true))].filter(Boolean);
  const rows = `(SELECT * FROM ${plan.tables[0]}${where.length ? ` WHERE ${where.join(' AND ')}` : ''})`;
  const computed = `SELECT "$timestamp" AS o, ${['"$timestamp"', ...plan.columns.map((c) => c.duck), ...plan.readers.map((r, i) => `${duckReader(r)} AS r${i}`)].join(', ')} FROM ${rows} w`;
  const shown = [shownDuck(plan, 'c."$timestamp"', 'time'), ...plan.columns.map((col) => shownDuck(plan, `c.${col.duck}`, col.type)), ...plan.readers.map((r, i) => shownDuck(plan, `c.r${i}`, readerType(r)))];
  // Rows that tie keep their time order; NULL first ascending, last
  // descending.
  const by = plan.order ? `c.${plan.order.by.duck} ${plan.order.desc ? 'DESC NULLS LAST' : 'ASC NULLS FIRST'}, c.o` : 'c.o';
  let duck = `SELECT ${shown.join(', ')} FROM (${computed}) c ORDER BY ${by}`;
  if (plan.limit) duck += ` LIMIT ${plan.limit}`;
  if (plan.offset) duck += ` OFFSET ${plan.offset}`;
  return { ours: ours.join(' '), duck, order: 'rows', zone: plan.zone };
}

export function readerType(r) {
  if (r.kind === 'row_number' || (r.kind === 'window' && r.fn === 'count')) return 'int';
  return r.column.type;
}

// ---- rows and buckets on a zoned handle around the clock changes

const BUCKETS = [['15min', 900], ['30min', 1800], ['1h', 3600], ['6h', 21600], ['1d', 86400]];

// The changes of offset among the tables' anchors where a clock goes back,
// and the zone of each: there an hour of wall-clock times is shown twice.
const BACKWARD = new Map([
  [BigInt(Date.parse('2021-10-31T01:00:00Z')) * 1000000n, 'Europe/Paris'],
  [BigInt(Date.parse('2023-11-05T06:00:00Z')) * 1000000n, 'America/New_York'],
  [BigInt(Date.parse('2024-10-27T01:00:00Z')) * 1000000n, 'Europe/Paris'],
]);

function drawZonedOrder(random, tables, plan) {
  const table = random.pick(tables);
  plan.tables = [table.name];
  const times = table.columns.filter((c) => c.type === 'time').map(named);
  const numeric = numericColumns(table);
  // Around a clock change the table crowds at, most often one that goes
  // back in its own zone: a range of a few hours.
  const backward = table.anchors.filter((a) => BACKWARD.has(a));
  if (backward.length && random.chance(0.7)) {
    const anchor = random.pick(backward);
    plan.zone = BACKWARD.get(anchor);
    const lo = anchor - BigInt(random.int(1, 6)) * HOUR + BigInt(random.pick([0, 0, random.int(1, 3599)])) * SECOND;
    plan.range = { lo, hi: anchor + BigInt(random.int(1, 6)) * HOUR };
  } else {
    plan.zone = random.pick(ZONES);
    const lo = random.pick(table.anchors) - BigInt(random.int(0, 12)) * HOUR + BigInt(random.pick([0, 0, random.int(1, 3599)])) * SECOND;
    plan.range = { lo, hi: lo + BigInt(random.int(1, 24)) * HOUR };
  }
  if (random.chance(0.4)) {
    const [label, seconds] = random.pick(BUCKETS);
    plan.bucket = { label, seconds };
    plan.aggregations = [{ fn: 'count', column: random.pick(table.columns.map(named)) }];
    if (times.length && random.chance(0.6)) plan.aggregations.push({ fn: random.pick(['min', 'max']), column: random.pick(times) });
    if (random.chance(0.5)) plan.aggregations.push({ fn: random.pick(['min', 'max']), column: random.pick(numeric) });
    plan.order = { by: TIMESTAMP, desc: random.chance(0.5) };
  } else {
    plan.columns = random.shuffle([...times, ...random.shuffle(table.columns.map(named)).slice(0, 2)]).slice(0, random.int(1, 3));
    plan.columns = [...new Map(plan.columns.map((c) => [c.name, c])).values()];
    // An item AT TIME ZONE is local already: the handle's zone leaves it.
    plan.local = random.chance(0.3) ? random.pick(ZONES) : null;
    const orderable = [TIMESTAMP, ...plan.columns.filter((c) => c.type === 'time'), ...plan.columns];
    plan.order = random.chance(0.15) ? null : { by: random.pick(orderable), desc: random.chance(0.5) };
  }
  plan.limit = random.pick(LIMITS);
  plan.offset = random.chance(0.6) ? random.int(0, 8) : null;
  plan.tolerance = { relative: 0, absolute: 0 };
}

function renderZonedOrder(plan) {
  const range = `IN RANGE(${oursTime(plan.range.lo)}, ${oursTime(plan.range.hi)})`;
  const tail = [];
  if (plan.order) tail.push(`ORDER BY ${plan.order.by.ours}${plan.order.desc ? ' DESC' : ''}`);
  tail.push(`LIMIT ${plan.limit}`);
  if (plan.offset !== null) tail.push(`OFFSET ${plan.offset}`);
  const within = `within("$timestamp", ${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)})`;
  const cut = `${plan.limit ? ` LIMIT ${plan.limit}` : ''}${plan.offset ? ` OFFSET ${plan.offset}` : ''}`;
  if (plan.bucket) {
    const aggregations = plan.aggregations.map((a) => `${a.fn}(${a.column.ours})`);
    const ours = [`SELECT $timestamp, ${aggregations.join(', ')} FROM ${plan.tables[0]} ${range} GROUP BY ${plan.bucket.label}`, ...tail].join(' ');
    const cells = plan.aggregations.map((a) => shownDuck(plan, `${a.fn}(r.${a.column.duck})`, a.fn === 'count' ? 'int' : a.column.type));
    // Grouped by a duration alone, every bucket of the range has a row.
    const duck = `SELECT ${[shownDuck(plan, 'bk.b', 'time'), ...cells].join(', ')} FROM bucket_list(${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)}, ${plan.bucket.seconds}) bk ` +
      `LEFT JOIN (SELECT * FROM ${plan.tables[0]} WHERE ${within}) r ON bucket_of(r."$timestamp", ${plan.bucket.seconds}) = bk.b GROUP BY bk.b ORDER BY bk.b ${plan.order.desc ? 'DESC' : 'ASC'}${cut}`;
    return { ours, duck, order: 'rows', zone: plan.zone };
  }
  const items = ['$timestamp', ...plan.columns.map((c) => c.ours), ...(plan.local ? [`$timestamp AT TIME ZONE '${plan.local}'`] : [])];
  const ours = [`SELECT ${items.join(', ')} FROM ${plan.tables[0]} ${range}`, ...tail].join(' ');
  const cells = [shownDuck(plan, '"$timestamp"', 'time'), ...plan.columns.map((c) => shownDuck(plan, c.duck, c.type)), ...(plan.local ? [`local_time('${plan.local}', "$timestamp")`] : [])];
  const by = plan.order ? `${plan.order.by.duck} ${plan.order.desc ? 'DESC NULLS LAST' : 'ASC NULLS FIRST'}, "$timestamp"` : '"$timestamp"';
  const duck = `SELECT ${cells.join(', ')} FROM ${plan.tables[0]} WHERE ${within} ORDER BY ${by}${cut}`;
  return { ours, duck, order: 'rows', zone: plan.zone };
}

// ---- the kinds

export function drawWindowPlan(random, tables, plan) {
  plan.check = 'none';
  plan.items = [];
  if (plan.kind === 'window_limit') drawWindowLimit(random, tables, plan);
  else drawZonedOrder(random, tables, plan);
  plan.tableColumns = plan.tables.map((n) => tables.find((t) => t.name === n).columns.map((c) => c.name));
  return plan;
}

export function renderWindowPlan(plan) {
  const text = plan.kind === 'window_limit' ? renderWindowLimit(plan) : renderZonedOrder(plan);
  return { ...text, tolerance: plan.tolerance };
}

// Smaller plans of the same kind: a reader, a column, the range, the order,
// the offset, the zone or the limit left out.
export function shrinkWindowPlan(plan) {
  const out = [];
  const keeps = (readers, columns) => readers.every((r) => !r.partition || columns.some((c) => c.name === r.partition.name));
  if (plan.readers?.length > 1) for (let i = 0; i < plan.readers.length; ++i) out.push({ ...plan, readers: plan.readers.filter((_, j) => j !== i) });
  if (plan.columns?.length) for (let i = 0; i < plan.columns.length; ++i) {
    const columns = plan.columns.filter((_, j) => j !== i);
    if (plan.order?.by === plan.columns[i] || (plan.readers && !keeps(plan.readers, columns))) continue;
    out.push({ ...plan, columns });
  }
  if (plan.aggregations?.length > 1) for (let i = 1; i < plan.aggregations.length; ++i) out.push({ ...plan, aggregations: plan.aggregations.filter((_, j) => j !== i) });
  if (plan.range && plan.kind === 'window_limit') out.push({ ...plan, range: null });
  if (plan.offset) out.push({ ...plan, offset: null });
  if (plan.limit) out.push({ ...plan, limit: 0 });
  if (plan.zone && plan.kind === 'window_limit') out.push({ ...plan, zone: undefined });
  if (plan.order && !plan.bucket) out.push({ ...plan, order: null });
  if (plan.local) out.push({ ...plan, local: null });
  return out;
}

export function windowFeatures(plan, out) {
  if (plan.zone) out.add('zoned_handle');
  if (plan.limit || plan.offset) out.add('limit_offset');
  if (plan.order?.desc) out.add('order_desc');
  for (const r of plan.readers ?? []) out.add(r.kind === 'window' ? (r.frame ? 'window_frame' : 'window_whole') : r.kind === 'transform' ? 'transformation' : r.kind);
  if (plan.readers?.some((r) => r.partition)) out.add('window_partition');
  if (plan.bucket) out.add('zoned_bucket');
}
