// The generator's statements around a cut and around a zone: LIMIT, OFFSET
// and ORDER BY $timestamp (both ways) over buckets that INTERPOLATE fills,
// that HAVING keeps (on their aggregations and on their start, bare or AT
// TIME ZONE) or that a window reads, and over rows whose items read other
// rows or two columns at once; ASOF joins WITH LOOKBACK spans of several
// shards, by steps of one unit or of several; values AT TIME ZONE made,
// aggregated and windowed on a zoned handle. Each kind draws a plan and
// writes both texts, ours in the language and DuckDB's over the same rows,
// following the reference where the two differ:
// - LIMIT and OFFSET cut the finished result ("ORDER BY, LIMIT and
//   OFFSET"): the fill, INTERPOLATE, HAVING and the windows read every
//   bucket and row of the statement first;
// - a HAVING the empty bucket does not pass lays out no empty bucket, and
//   one that reads $timestamp reads each bucket's start ("Time buckets");
// - INTERPOLATE fills the empty values between two known ones (linear:
//   along the time, a monotonic blend; int64 rounded half away from zero)
//   and, by its direction, those before the first and after the last with
//   their neighbour ("INTERPOLATE");
// - WITH LOOKBACK reads each column's last value of the span before the
//   range, and a step of several terms walks the grid of GROUP BY buckets
//   of it ("ASOF JOIN", "Time buckets");
// - the handle's zone moves the times it shows, never those AT TIME ZONE
//   made, nor what an aggregation or a window takes from them ("The
//   handle's time zone").
// These statements are checked against DuckDB only.

import { column, duckExpr, oursExpr } from './conditions.mjs';
import { keyColumns, named, numericColumns } from './functions.mjs';
import { oursLiteral, oursTime } from './values.mjs';
import { drawReader, duckPartition, duckReader, moderate, oursReader, readerType } from './windows.mjs';

export const CUT_KINDS = ['cut_buckets', 'cut_rows', 'asof_lookback', 'zoned_values'];

const SECOND = 1000000000n;
const MINUTE = 60n * SECOND;
const HOUR = 3600n * SECOND;
const DAY = 24n * HOUR;
const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;
const TIMESTAMP = { name: '$timestamp', type: 'time', ours: '$timestamp', duck: q('$timestamp') };
// Buckets: their text and seconds; a month is a calendar unit.
const BUCKETS = [['1h', 3600], ['6h', 21600], ['1d', 86400], ['7d', 604800], ['1month', 0]];
const LIMITS = [1, 2, 3, 5, 10];
// Roughly the hours a zone's clock runs ahead of UTC, so that a local time
// drawn falls near the rows.
const ZONE_HOURS = { 'Europe/Paris': 1, 'America/New_York': -5, 'Australia/Sydney': 10, 'Asia/Kathmandu': 6, UTC: 0 };
const ZONES = ['Europe/Paris', 'America/New_York', 'Australia/Sydney', 'Asia/Kathmandu', 'UTC'];
// Sums of quarters are exact; blends and means round.
const EXACT = { relative: 0, absolute: 0 };
const BLENDS = { relative: 1e-9, absolute: 1e-9 };

function drawCut(random, plan) {
  plan.order = random.weighted([[2, null], [3, 'asc'], [4, 'desc']]);
  plan.limit = random.pick(LIMITS);
  plan.offset = random.chance(0.6) ? random.int(0, 8) : null;
}

function oursCut(plan, extra = '') {
  const out = [];
  if (plan.order) out.push(`ORDER BY $timestamp${plan.order === 'desc' ? ' DESC' : ''}${extra}`);
  if (plan.limit) out.push(`LIMIT ${plan.limit}`);
  if (plan.offset !== null && plan.offset !== undefined) out.push(`OFFSET ${plan.offset}`);
  return out.join(' ');
}

function duckCut(plan, time, tie) {
  const by = [`${time} ${plan.order === 'desc' ? 'DESC' : 'ASC'}`, ...(tie ? [tie] : [])].join(', ');
  return ` ORDER BY ${by}${plan.limit ? ` LIMIT ${plan.limit}` : ''}${plan.offset ? ` OFFSET ${plan.offset}` : ''}`;
}

// ---- buckets around a cut: INTERPOLATE, HAVING, windows over the buckets

const aggText = (a) => `${a.fn}(${a.column.ours})`;

// An aggregation over the rows of a bucket, DuckDB's form; `rows` names
// the rows' table.
function duckAggregation(a, rows) {
  const of = `${rows}.${a.column.duck}`;
  if (a.fn === 'count') return `count(${of})`;
  if (a.fn === 'sum') return a.column.type === 'int' ? `wrap64(sum(${of}))` : `dn(sum(${of}))`;
  return `${a.fn}(${of})`;
}

const aggType = (a) => (a.fn === 'count' ? 'int' : a.column.type);

// A HAVING of one to three tests joined by AND and OR, one maybe under
// NOT: an aggregation against a value, or the bucket's start, bare or in a
// zone, against a time of the range.
function drawHaving(random, plan, rows) {
  const atom = () => {
    if (random.chance(0.35)) {
      // Just before a row of the range, often: the bucket that holds the row
      // starts before the time and holds rows after it.
      const inside = rows.filter((t) => t >= plan.range.lo && t < plan.range.hi);
      const span = plan.range.hi - plan.range.lo;
      const at = inside.length && random.chance(0.7) ? random.pick(inside) - BigInt(random.int(0, 600)) * SECOND : plan.range.lo + (span * BigInt(random.int(0, 100))) / 100n;
      const zone = random.chance(0.4) ? random.pick(ZONES) : null;
      return { kind: 'time', op: random.pick(['<', '<=', '>', '>=']), zone, at: zone ? at + BigInt(ZONE_HOURS[zone] ?? 0) * HOUR : at };
    }
    const index = random.int(0, plan.aggregations.length - 1);
    const a = plan.aggregations[index];
    const value = a.fn === 'count' ? BigInt(random.int(0, 6)) : a.column.type === 'int' ? BigInt(random.int(-20, 20)) : random.int(-60, 60) / 4;
    return { kind: 'aggregate', index, op: random.pick(['<', '<=', '>', '>=', '=', '!=']), value: { type: aggType(a), v: value } };
  };
  let tree = atom();
  for (let n = random.int(0, 2); n > 0; --n) tree = { kind: random.pick(['and', 'or']), left: tree, right: atom() };
  if (random.chance(0.2)) tree = { kind: 'not', of: tree };
  return tree;
}

const readsTime = (c) => (c.kind === 'time' ? true : c.kind === 'not' ? readsTime(c.of) : c.left ? readsTime(c.left) || readsTime(c.right) : false);

function oursHaving(c, plan) {
  if (c.kind === 'time') return `${c.zone ? `$timestamp AT TIME ZONE '${c.zone}'` : '$timestamp'} ${c.op} ${oursTime(c.at)}`;
  if (c.kind === 'aggregate') return `${aggText(plan.aggregations[c.index])} ${c.op} ${oursLiteral(c.value)}`;
  if (c.kind === 'not') return `NOT (${oursHaving(c.of, plan)})`;
  return `(${oursHaving(c.left, plan)}) ${c.kind.toUpperCase()} (${oursHaving(c.right, plan)})`;
}

// DuckDB's form: `value(i)` gives the text of aggregation i, `time` that of
// the bucket's start.
function duckHaving(c, value, time) {
  const op = (o) => (o === '!=' ? '<>' : o);
  if (c.kind === 'time') return `${c.zone ? `local_time('${c.zone}', ${time})` : time} ${op(c.op)} ${duckTime(c.at)}`;
  if (c.kind === 'aggregate') {
    const v = c.value.type === 'int' ? `CAST(${c.value.v} AS BIGINT)` : `CAST(${c.value.v} AS DOUBLE)`;
    return `${value(c.index)} ${op(c.op)} ${v}`;
  }
  if (c.kind === 'not') return `NOT (${duckHaving(c.of, value, time)})`;
  return `(${duckHaving(c.left, value, time)}) ${c.kind.toUpperCase()} (${duckHaving(c.right, value, time)})`;
}

function drawBucketWindow(random, plan) {
  const index = random.int(0, plan.aggregations.length - 1);
  const fn = random.pick(plan.key ? ['lag', 'lead', 'sum', 'count', 'max'] : ['lag', 'lead', 'sum', 'count', 'min', 'max']);
  return { fn, index, n: random.int(1, 4), partitioned: Boolean(plan.key) && (fn === 'lag' || fn === 'lead' || random.chance(0.5)) };
}

function oursBucketWindow(w, plan) {
  const of = aggText(plan.aggregations[w.index]);
  const over = w.partitioned ? `OVER (PARTITION BY ${plan.key.ours})` : 'OVER ()';
  return w.fn === 'lag' || w.fn === 'lead' ? `${w.fn}(${of}, ${w.n}) ${over}` : `${w.fn}(${of}) ${over}`;
}

function duckBucketWindow(w, plan, value) {
  const of = value(w.index);
  const type = aggType(plan.aggregations[w.index]);
  const partition = w.partitioned ? duckPartition({ ...plan.key, duck: 'key' }).replace('"$timestamp"', 'b') : '';
  if (w.fn === 'lag' || w.fn === 'lead') return `${w.fn}(${of}, ${w.n}) OVER (${partition}ORDER BY b)`;
  const over = `OVER (${partition.trim()})`;
  if (w.fn === 'sum') return type === 'int' ? `wrap64(sum(${of}) ${over})` : `dn(sum(${of}) ${over})`;
  return `${w.fn}(${of}) ${over}`;
}

function drawCutBuckets(random, tables, plan) {
  const table = random.pick(tables);
  plan.tables = [table.name];
  const numeric = numericColumns(table);
  const [label, seconds] = random.pick(BUCKETS);
  plan.bucket = { label, seconds };
  // Some dozens of buckets around the rows an anchor crowds, the cut falling
  // among them rather than past them.
  const buckets = random.int(6, 48);
  const hours = seconds === 0 ? 24 * 30 * Math.ceil(buckets / 4) : Math.max(2, Math.round((seconds / 3600) * buckets));
  const lo = random.pick(table.anchors) - BigInt(random.int(0, hours)) * HOUR + BigInt(random.pick([0, random.int(1, 3599)])) * SECOND;
  plan.range = { lo, hi: lo + BigInt(random.int(Math.ceil(hours / 2), hours)) * HOUR };
  plan.aggregations = [{ fn: 'count', column: random.pick(table.columns.map(named)) }];
  for (const fn of random.shuffle(['sum', 'min', 'max']).slice(0, random.int(1, 2))) plan.aggregations.push({ fn, column: random.pick(numeric) });
  plan.aggregations = plan.aggregations.filter((a, i) => plan.aggregations.findIndex((o) => aggText(o) === aggText(a)) === i);
  // A key beside the bucket fills nothing, and INTERPOLATE with it nothing
  // either ("INTERPOLATE"): drawn without it.
  const keys = keyColumns(table).filter((c) => c.type === 'int' || c.type === 'string');
  plan.key = keys.length && random.chance(0.25) ? random.pick(keys) : null;
  const shape = random.weighted([[4, 'interpolate'], [3, 'window'], [3, 'having'], [1, 'plain']]);
  if (!plan.key && (shape === 'interpolate' || (shape !== 'window' && random.chance(0.2)))) {
    plan.interpolate = { method: random.pick(['constant', 'linear']), direction: random.pick([null, 'NONE', 'FORWARD', 'BACKWARD', 'BOTH']) };
  }
  // HAVING and a window do not stand together (the reference refuses them).
  if (shape === 'window') {
    const windows = Array.from({ length: random.int(1, 2) }, () => drawBucketWindow(random, plan));
    plan.windows = windows.filter((w, i) => windows.findIndex((o) => oursBucketWindow(o, plan) === oursBucketWindow(w, plan)) === i);
  }
  else if (shape === 'having' || (plan.interpolate && random.chance(0.4))) plan.having = drawHaving(random, plan, table.rows.map((r) => r.time));
  // Rows kept by a test of a column's value, often: buckets then lie empty
  // between those that hold rows, for INTERPOLATE to fill and for a window
  // to pass over.
  if (random.chance(0.6)) {
    const c = random.pick(numeric);
    const i = table.columns.findIndex((o) => o.name === c.name);
    const values = table.rows.map((r) => r.values[i]).filter((v) => v !== null && (c.type !== 'double' || Number.isFinite(v)));
    if (values.length) plan.thin = { column: c, above: values.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))[Math.floor(values.length * random.pick([0.5, 0.7, 0.85]))] };
  }
  // Blends, and the sums a window takes, run in doubles: over the values a
  // double keeps exactly.
  if (plan.interpolate || plan.windows)
    plan.moderate = [...new Map(plan.aggregations.filter((a) => a.fn !== 'count').map((a) => [a.column.name, a.column])).values()];
  drawCut(random, plan);
  if (plan.key && !plan.order) plan.order = 'asc';
  if (!plan.key && random.chance(0.15)) plan.zone = random.pick(ZONES);
  plan.tolerance = plan.interpolate?.method === 'linear' ? BLENDS : EXACT;
}

function moderateText(c, duck) {
  if (c.type === 'int') {
    const x = duck ? c.duck : c.ours;
    return `(${x} IS NULL OR (${x} > -1000 AND ${x} < 1000))`;
  }
  return moderate(c, duck);
}

// DuckDB's interpolation of one value between its known neighbours.
function duckInterpolated(plan, i, type) {
  const { method, direction } = plan.interpolate;
  const [a, pa, na, pb, nb] = ['a', 'pa', 'na', 'pb', 'nb'].map((p) => `${p}${i}`);
  const backward = direction === 'BACKWARD' || direction === 'BOTH';
  const forward = direction === null || direction === 'FORWARD' || direction === 'BOTH';
  let between = pa;
  if (method === 'linear') {
    const x = (t) => `CAST(epoch_ns(${t}) // 1000000000 AS DOUBLE)`;
    const u = `((${x('b')} - ${x(pb)}) / (${x(nb)} - ${x(pb)}))`;
    const [l, r] = [`CAST(${pa} AS DOUBLE)`, `CAST(${na} AS DOUBLE)`];
    const v = `(${l} + ${u} * (${r} - ${l}))`;
    const blend = `CASE WHEN (${l} <= 0 AND ${r} >= 0) OR (${l} >= 0 AND ${r} <= 0) THEN ${u} * ${r} + (1 - ${u}) * ${l} ` +
      `WHEN ${u} = 1 THEN ${r} WHEN (${u} > 1) = (${r} > ${l}) THEN (CASE WHEN ${r} < ${v} THEN ${v} ELSE ${r} END) ` +
      `ELSE (CASE WHEN ${r} > ${v} THEN ${v} ELSE ${r} END) END`;
    between = type === 'int' ? `CAST(round(${blend}) AS BIGINT)` : blend;
  }
  return `CASE WHEN ${a} IS NOT NULL THEN ${a} WHEN ${pa} IS NULL THEN ${backward ? na : 'NULL'} WHEN ${na} IS NULL THEN ${forward ? pa : 'NULL'} ELSE ${between} END`;
}

const duckNumber = ({ column, above }) => (column.type === 'int' ? `CAST(${above} AS BIGINT)` : `CAST(${Object.is(above, -0) ? '-0.0' : above} AS DOUBLE)`);

function renderCutBuckets(plan) {
  const [table] = plan.tables;
  const { lo, hi } = plan.range;
  const aggregations = plan.aggregations.map(aggText);
  const items = ['$timestamp', ...(plan.key ? [plan.key.ours] : []), ...aggregations, ...(plan.windows ?? []).map((w) => oursBucketWindow(w, plan))];
  const ours = [`SELECT ${items.join(', ')} FROM ${table} IN RANGE(${oursTime(lo)}, ${oursTime(hi)})`];
  const filters = (duck) => [
    ...(plan.thin ? [`${duck ? plan.thin.column.duck : plan.thin.column.ours} > ${duck ? duckNumber(plan.thin) : oursLiteral({ type: plan.thin.column.type, v: plan.thin.above })}`] : []),
    ...(plan.moderate ?? []).map((c) => moderateText(c, duck)),
  ];
  if (filters(false).length) ours.push(`WHERE ${filters(false).join(' AND ')}`);
  ours.push(`GROUP BY ${plan.bucket.label}${plan.key ? `, ${plan.key.ours}` : ''}`);
  if (plan.interpolate) ours.push(`INTERPOLATE(method = ${plan.interpolate.method}${plan.interpolate.direction ? `, limit_direction = ${plan.interpolate.direction}` : ''})`);
  if (plan.having) ours.push(`HAVING ${oursHaving(plan.having, plan)}`);
  ours.push(oursCut(plan, plan.key ? `, ${plan.key.ours}` : ''));

  const where = [`within("$timestamp", ${duckTime(lo)}, ${duckTime(hi)})`, ...filters(true)];
  const rows = `(SELECT * FROM ${table} WHERE ${where.join(' AND ')})`;
  const aggs = plan.aggregations.map((a, i) => `${duckAggregation(a, 'r')} AS a${i}`);
  const value = (i) => `f${i}`;
  const windows = (plan.windows ?? []).map((w, j) => `${duckBucketWindow(w, plan, value)} AS w${j}`);
  const outputs = [...plan.aggregations.map((_, i) => `f${i}`), ...windows.map((_, j) => `w${j}`)];
  const shownTime = plan.zone ? `local_time('${plan.zone}', b)` : 'b';
  const filter = plan.having ? ` WHERE ${duckHaving(plan.having, value, 'b')}` : '';
  let duck;
  if (plan.key) {
    const raw = `SELECT bucket_of(r."$timestamp", ${plan.bucket.seconds}) AS b, r.${plan.key.duck} AS key, ${aggs.join(', ')} FROM ${rows} r GROUP BY 1, 2`;
    const named = `SELECT b, key, ${plan.aggregations.map((_, i) => `a${i} AS f${i}`).join(', ')} FROM (${raw})`;
    const windowed = `SELECT *${windows.map((w) => `, ${w}`).join('')} FROM (${named})`;
    duck = `SELECT ${[shownTime, 'key', ...outputs].join(', ')} FROM (${windowed})${filter}${duckCut(plan, 'b', 'key ASC NULLS FIRST')}`;
  } else {
    // Grouped by a duration alone, every bucket of the range has a row, but
    // where a HAVING the empty bucket fails keeps them out: FILL then lays
    // out none (and INTERPOLATE fills none). A HAVING that reads the
    // bucket's start is not asked of the empty bucket.
    const fills = !plan.having || readsTime(plan.having)
      ? 'TRUE'
      : `EXISTS (SELECT 1 FROM (SELECT * FROM ${table} WHERE FALSE) r HAVING ${duckHaving(plan.having, (i) => duckAggregation(plan.aggregations[i], 'r'), 'NULL')})`;
    const raw = `SELECT bk.b AS b, count(r."$timestamp") AS rows_in, ${aggs.join(', ')} FROM bucket_list(${duckTime(lo)}, ${duckTime(hi)}, ${plan.bucket.seconds}) bk ` +
      `LEFT JOIN ${rows} r ON bucket_of(r."$timestamp", ${plan.bucket.seconds}) = bk.b GROUP BY bk.b`;
    const kept = `SELECT * FROM (${raw}) WHERE (${fills}) OR rows_in > 0`;
    let filled;
    if (plan.interpolate) {
      const near = plan.aggregations.map((_, i) => [
        `last_value(CASE WHEN a${i} IS NOT NULL THEN b END IGNORE NULLS) OVER (ORDER BY b ROWS UNBOUNDED PRECEDING) AS pb${i}`,
        `last_value(a${i} IGNORE NULLS) OVER (ORDER BY b ROWS UNBOUNDED PRECEDING) AS pa${i}`,
        `first_value(CASE WHEN a${i} IS NOT NULL THEN b END IGNORE NULLS) OVER (ORDER BY b ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING) AS nb${i}`,
        `first_value(a${i} IGNORE NULLS) OVER (ORDER BY b ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING) AS na${i}`,
      ].join(', '));
      // INTERPOLATE runs only where FILL does.
      const values = plan.aggregations.map((a, i) => `CASE WHEN ${fills} THEN ${duckInterpolated(plan, i, aggType(a))} ELSE a${i} END AS f${i}`);
      filled = `SELECT b, ${values.join(', ')} FROM (SELECT *, ${near.join(', ')} FROM (${kept}))`;
    } else {
      filled = `SELECT b, ${plan.aggregations.map((_, i) => `a${i} AS f${i}`).join(', ')} FROM (${kept})`;
    }
    const windowed = `SELECT *${windows.map((w) => `, ${w}`).join('')} FROM (${filled})`;
    duck = `SELECT ${[shownTime, ...outputs].join(', ')} FROM (${windowed})${filter}${duckCut(plan, 'b')}`;
  }
  return { ours: ours.filter(Boolean).join(' '), duck, order: 'rows', zone: plan.zone };
}

// ---- rows around a cut: an item that reads other rows, alone, beside items
// over two columns

function drawCutRows(random, tables, plan) {
  const table = random.pick(tables);
  plan.tables = [table.name];
  const keys = keyColumns(table);
  const key = keys.length ? random.pick(keys) : null;
  plan.reader = random.chance(0.85) ? drawReader(random, table, key) : null;
  const numeric = numericColumns(table);
  const texts = table.columns.filter((c) => c.type === 'string' || c.type === 'symbol').map(named);
  plan.pairs = Array.from({ length: random.int(plan.reader ? 0 : 1, 2) }, () => {
    if (texts.length && random.chance(0.25)) return { kind: 'concat', type: 'string', left: column(random.pick(texts)), right: column(random.pick(texts)) };
    const [a, b] = [random.pick(numeric), random.pick(numeric)];
    return { kind: 'arith', type: a.type === 'int' && b.type === 'int' ? 'int' : 'double', op: random.pick(['+', '-', '*']), left: column(a), right: column(b) };
  });
  plan.pairs = plan.pairs.filter((e, i) => plan.pairs.findIndex((o) => oursExpr(o) === oursExpr(e)) === i);
  const shown = new Map(random.shuffle(table.columns.map(named)).slice(0, random.int(0, 2)).map((c) => [c.name, c]));
  if (plan.reader?.partition) shown.set(plan.reader.partition.name, plan.reader.partition);
  plan.columns = [...shown.values()];
  plan.moderate = plan.reader?.kind === 'transform' && plan.reader.column.type === 'double' ? [plan.reader.column] : [];
  if (random.chance(0.7)) {
    const lo = random.pick(table.rows).time - BigInt(random.int(0, 48)) * HOUR;
    plan.range = { lo, hi: lo + BigInt(random.int(1, 96)) * HOUR };
  }
  drawCut(random, plan);
  if (random.chance(0.25)) plan.zone = random.pick(ZONES);
  const sums = plan.reader && ['sum', 'avg', 'moving_average'].includes(plan.reader.fn) && plan.reader.column.type === 'double';
  plan.tolerance = sums ? { relative: 1e-12, absolute: 1e-300 } : EXACT;
}

function duckPair(e) {
  // A double result that is no number (inf - inf, 0 * inf) is NULL.
  return e.type === 'double' ? `dn(${duckExpr(e)})` : duckExpr(e);
}

function renderCutRows(plan) {
  const [table] = plan.tables;
  const items = ['$timestamp', ...plan.columns.map((c) => c.ours), ...(plan.reader ? [oursReader(plan.reader)] : []), ...plan.pairs.map(oursExpr)];
  const ours = [`SELECT ${items.join(', ')} FROM ${table}`];
  if (plan.range) ours.push(`IN RANGE(${oursTime(plan.range.lo)}, ${oursTime(plan.range.hi)})`);
  if (plan.moderate.length) ours.push(`WHERE ${plan.moderate.map((c) => moderate(c, false)).join(' AND ')}`);
  ours.push(oursCut(plan));

  const where = [plan.range && `within("$timestamp", ${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)})`, ...plan.moderate.map((c) => moderate(c, true))].filter(Boolean);
  const rows = `(SELECT * FROM ${table}${where.length ? ` WHERE ${where.join(' AND ')}` : ''})`;
  const computed = [
    '"$timestamp"',
    ...plan.columns.map((c) => c.duck),
    ...(plan.reader ? [`${duckReader(plan.reader)} AS r0`] : []),
    ...plan.pairs.map((e, i) => `${duckPair(e)} AS p${i}`),
  ];
  const shown = (expr, type) => (plan.zone && type === 'time' ? `local_time('${plan.zone}', ${expr})` : expr);
  const cells = [
    shown('c."$timestamp"', 'time'),
    ...plan.columns.map((col) => shown(`c.${col.duck}`, col.type)),
    ...(plan.reader ? [shown('c.r0', readerType(plan.reader))] : []),
    ...plan.pairs.map((_, i) => `c.p${i}`),
  ];
  // Rows that tie keep their time order (the tables' times are distinct).
  const duck = `SELECT ${cells.join(', ')} FROM (SELECT ${computed.join(', ')} FROM ${rows} w) c${plan.order ? duckCut(plan, 'c."$timestamp"') : duckCut({ ...plan, order: 'asc' }, 'c."$timestamp"')}`;
  return { ours: ours.join(' '), duck, order: 'rows', zone: plan.zone };
}

// ---- ASOF joins WITH LOOKBACK over shard edges, by steps of several terms

const SHARD_NS = { '1h': HOUR, '6h': 6n * HOUR, '1d': DAY, '7d': 7n * DAY, '30d': 30n * DAY };
// Steps of the timeline: their text, and their span or their months (the
// grid of GROUP BY buckets of them: days among the terms make a number of
// whole days, a month at its mean length).
const STEPS = [
  { text: '15min', ns: 15n * MINUTE },
  { text: '1h', ns: HOUR },
  { text: '1h 30min', ns: 90n * MINUTE },
  { text: '6h', ns: 6n * HOUR },
  { text: '1d', ns: DAY },
  { text: '1d 12h', ns: 36n * HOUR },
  { text: '3d 6h', ns: 78n * HOUR },
  { text: '2w 3d', ns: 17n * DAY },
  { text: '1mon 15d', ns: 45n * DAY },
  { text: '1mon', months: 1 },
  { text: '2mon', months: 2 },
  { text: '1y 6mon', months: 18 },
];

// A lookback of several shards of the table, or a few hours, in days and
// hours.
function drawLookback(random, table) {
  const shard = SHARD_NS[table.shard];
  const ns = random.chance(0.75) ? shard * BigInt(random.int(1, 6)) + BigInt(random.pick([0, 0, random.int(1, 180)])) * MINUTE : BigInt(random.int(1, 40)) * HOUR;
  const days = ns / DAY;
  const rest = ns % DAY;
  const hours = rest / HOUR;
  const minutes = (rest % HOUR) / MINUTE;
  const text = [days && `${days}d`, hours && `${hours}h`, minutes && `${minutes}min`].filter(Boolean).join(' ');
  return { text, ns };
}

function addMonths(ns, months) {
  const d = new Date(Number(ns / 1000000n));
  const shifted = Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + months, d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds());
  return BigInt(shifted) * 1000000n;
}

function drawAsofLookback(random, tables, plan) {
  const [a, b] = random.shuffle(tables).slice(0, 2);
  plan.join = random.weighted([[3, 'RANGE'], [1, 'LEFT'], [1, 'RIGHT']]);
  // The table whose lookback spans its shards: the joined one.
  const looked = plan.join === 'LEFT' ? b : a;
  plan.lookback = drawLookback(random, looked);
  // The range begins a little after a row of that table, so that its last
  // values before the range lie in the span, across shard edges.
  let lo = random.pick(looked.rows).time + BigInt(random.int(1, 3 * 3600)) * SECOND;
  if (plan.join === 'RANGE') {
    plan.tables = [a.name];
    plan.step = random.pick(STEPS);
    if (plan.step.months) {
      // On a day every month has, whole seconds: the calendar steps land
      // on that day in DuckDB as in the reference.
      const d = new Date(Number(lo / 1000000n));
      lo = BigInt(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), Math.min(d.getUTCDate(), 28), d.getUTCHours())) * 1000000n;
    }
    const steps = random.int(2, plan.step.months ? 12 : 40);
    plan.range = { lo, hi: plan.step.months ? addMonths(lo, plan.step.months * steps) : lo + plan.step.ns * BigInt(steps) - BigInt(random.pick([0, 0, 1])) * SECOND };
    plan.columns = random.shuffle(a.columns).slice(0, random.int(1, 3)).map((c) => ({ table: a.name, name: c.name, type: c.type }));
  } else {
    plan.tables = [a.name, b.name];
    plan.range = { lo, hi: lo + BigInt(random.int(1, 72)) * HOUR };
    const pick = (t) => random.shuffle(t.columns).slice(0, random.int(1, 2)).map((c) => ({ table: t.name, name: c.name, type: c.type }));
    plan.columns = [...pick(a), ...pick(b)];
  }
}

function renderAsofLookback(plan) {
  const { lo, hi } = plan.range;
  const span = `within("$timestamp", ${duckTime(lo - plan.lookback.ns)}, ${duckTime(hi)})`;
  let ours;
  let timeline;
  // The table that makes a LEFT or RIGHT join's timeline keeps its own
  // cells, NULL ones too; every other column takes its table's last value at
  // or before each time, over the range and the span before it.
  let own = null;
  if (plan.join === 'RANGE') {
    const columns = plan.columns.map((c) => c.name);
    ours = `SELECT $timestamp, ${columns.join(', ')} FROM ${plan.tables[0]} ASOF JOIN RANGE(${oursTime(lo)}, ${oursTime(hi)}, ${plan.step.text}) WITH LOOKBACK ${plan.lookback.text}`;
    timeline = plan.step.months
      ? `(SELECT CAST(generate_series AS TIMESTAMP_NS) AS ts FROM generate_series(CAST(${duckTime(lo)} AS TIMESTAMP), CAST(${duckTime(hi)} AS TIMESTAMP) - INTERVAL 1 MICROSECOND, INTERVAL ${plan.step.months} MONTH)) g`
      : `(SELECT make_timestamp_ns(range) AS ts FROM range(${lo}, ${hi}, ${plan.step.ns})) g`;
  } else {
    const [left, right] = plan.tables;
    const columns = plan.columns.map((c) => `${c.table}.${c.name}`);
    ours = `SELECT $timestamp, ${columns.join(', ')} FROM ${left} ${plan.join} ASOF JOIN ${right} WITH LOOKBACK ${plan.lookback.text} IN RANGE(${oursTime(lo)}, ${oursTime(hi)})`;
    own = plan.join === 'LEFT' ? left : right;
    timeline = `(SELECT "$timestamp" AS ts FROM ${own} WHERE within("$timestamp", ${duckTime(lo)}, ${duckTime(hi)})) g`;
  }
  const joins = plan.columns.map((c, i) => {
    const rows = c.table === own
      ? `(SELECT "$timestamp", ${q(c.name)} FROM ${c.table})`
      : `(SELECT "$timestamp", ${q(c.name)} FROM ${c.table} WHERE ${q(c.name)} IS NOT NULL AND ${span})`;
    return `ASOF LEFT JOIN ${rows} c${i} ON g.ts >= c${i}."$timestamp"`;
  });
  const duck = `SELECT g.ts${plan.columns.map((c, i) => `, c${i}.${q(c.name)}`).join('')} FROM ${timeline} ${joins.join(' ')}`;
  return { ours, duck, order: 'any' };
}

// ---- values AT TIME ZONE made, aggregated and windowed on a zoned handle

function drawZonedValues(random, tables, plan) {
  const table = random.pick(tables);
  const times = table.columns.filter((c) => c.type === 'time').map(named);
  plan.tables = [table.name];
  plan.zone = random.pick(ZONES);
  const local = () => random.pick(ZONES);
  // first and last of the row time too; min and max of a column only (the
  // reference refuses them over $timestamp).
  const source = (fn) => (times.length && (fn === 'min' || fn === 'max' || random.chance(0.6)) ? random.pick(times) : TIMESTAMP);
  const fns = times.length ? ['min', 'max', 'first', 'last'] : ['first', 'last'];
  const lo = random.pick(table.anchors) - BigInt(random.int(0, 36)) * HOUR;
  plan.range = { lo, hi: lo + BigInt(random.int(2, 72)) * HOUR };
  plan.shape = random.weighted([[3, 'aggregate'], [2, 'bucket'], [1, 'keyed'], [3, 'window']]);
  const keys = keyColumns(table).filter((c) => c.type === 'int' || c.type === 'string');
  if (plan.shape === 'keyed' && !keys.length) plan.shape = 'aggregate';
  if (plan.shape === 'window') {
    plan.items = Array.from({ length: random.int(1, 2) }, () => {
      const fn = random.pick(times.length ? ['lag', 'lead', 'min', 'max'] : ['lag', 'lead']);
      return { fn, source: fn === 'min' || fn === 'max' ? random.pick(times) : source('first'), zone: local(), n: random.int(1, 3) };
    });
    plan.items = uniqueItems(plan.items, (w) => `${w.fn} ${w.source.name} ${w.zone} ${w.fn === 'lag' || w.fn === 'lead' ? w.n : ''}`);
    plan.key = keys.length && random.chance(0.4) ? random.pick(keys) : null;
    plan.plain = times.length && random.chance(0.6) ? random.pick(times) : null;
    // A select list of special columns and of items over them alone is
    // refused: a column of the table beside them.
    if (!plan.plain && !plan.key) plan.plain = random.pick(table.columns.map(named));
    drawCut(random, plan);
  } else {
    plan.items = Array.from({ length: random.int(1, 3) }, () => {
      const fn = random.pick(fns);
      return { fn, source: source(fn), zone: local() };
    });
    plan.items = uniqueItems(plan.items, (i) => `${i.fn} ${i.source.name} ${i.zone}`);
    plan.plain = times.length && random.chance(0.5) ? random.pick(times) : null;
    // Items of $timestamp alone read no column: a count of one beside them.
    if (!plan.plain && plan.items.every((i) => i.source === TIMESTAMP)) plan.counted = random.pick(table.columns.map(named));
    if (plan.shape === 'bucket') plan.bucket = random.pick([['1h', 3600], ['6h', 21600], ['1d', 86400]]);
    if (plan.shape === 'keyed') plan.key = random.pick(keys);
  }
}

// A select list names each item once.
const uniqueItems = (items, text) => items.filter((item, i) => items.findIndex((o) => text(o) === text(item)) === i);

const zonedValue = (item) => `${item.source.ours} AT TIME ZONE '${item.zone}'`;
const duckLocal = (item, rows) => `local_time('${item.zone}', ${rows}${item.source.duck})`;

function duckZonedAggregate(item, rows) {
  const v = duckLocal(item, rows);
  if (item.fn === 'min' || item.fn === 'max') return `${item.fn}(${v})`;
  const by = `${rows}"$timestamp"`;
  const known = `${rows}${item.source.duck} IS NOT NULL`;
  return `${item.fn === 'first' ? 'arg_min' : 'arg_max'}(${v}, ${by}) FILTER (WHERE ${known})`;
}

function renderZonedValues(plan) {
  const [table] = plan.tables;
  const { lo, hi } = plan.range;
  const range = `IN RANGE(${oursTime(lo)}, ${oursTime(hi)})`;
  const within = `within("$timestamp", ${duckTime(lo)}, ${duckTime(hi)})`;
  const moved = (expr) => `local_time('${plan.zone}', ${expr})`;
  if (plan.shape === 'window') {
    const over = plan.key ? `OVER (PARTITION BY ${plan.key.ours})` : 'OVER ()';
    const oursItems = plan.items.map((w) => (w.fn === 'lag' || w.fn === 'lead' ? `${w.fn}(${zonedValue(w)}, ${w.n}) ${over}` : `${w.fn}(${zonedValue(w)}) ${over}`));
    const items = ['$timestamp', ...(plan.key ? [plan.key.ours] : []), ...(plan.plain ? [plan.plain.ours] : []), ...oursItems];
    const ours = `SELECT ${items.join(', ')} FROM ${table} ${range} ${oursCut(plan)}`;
    const partition = plan.key ? duckPartition(plan.key) : '';
    const duckItems = plan.items.map((w) => {
      if (w.fn === 'lag' || w.fn === 'lead') return `${w.fn}(${duckLocal(w, '')}, ${w.n}) OVER (${partition}ORDER BY "$timestamp")`;
      return `${w.fn}(${duckLocal(w, '')}) OVER (${partition.trim()})`;
    });
    const plain = plan.plain && (plan.plain.type === 'time' ? moved(plan.plain.duck) : plan.plain.duck);
    const cells = [moved('"$timestamp"'), ...(plan.key ? [plan.key.duck] : []), ...(plain ? [plain] : []), ...duckItems];
    const inner = `SELECT "$timestamp" AS o, ${cells.join(', ')} FROM ${table} WHERE ${within}`;
    const duck = `SELECT * EXCLUDE (o) FROM (${inner})${duckCut(plan.order ? plan : { ...plan, order: 'asc' }, 'o')}`;
    return { ours, duck, order: 'rows', zone: plan.zone };
  }
  const aggregates = [
    ...plan.items.map((i) => `${i.fn}(${zonedValue(i)})`),
    ...(plan.plain ? [`max(${plan.plain.ours})`] : []),
    ...(plan.counted ? [`count(${plan.counted.ours})`] : []),
  ];
  const duckAggregates = (rows) => [
    ...plan.items.map((i) => duckZonedAggregate(i, rows)),
    ...(plan.plain ? [moved(`max(${rows}${plan.plain.duck})`)] : []),
    ...(plan.counted ? [`count(${rows}${plan.counted.duck})`] : []),
  ];
  if (plan.shape === 'bucket') {
    const [label, seconds] = plan.bucket;
    const ours = `SELECT $timestamp, ${aggregates.join(', ')} FROM ${table} ${range} GROUP BY ${label}`;
    const duck = `SELECT ${[moved('bk.b'), ...duckAggregates('r.')].join(', ')} FROM bucket_list(${duckTime(lo)}, ${duckTime(hi)}, ${seconds}) bk ` +
      `LEFT JOIN (SELECT * FROM ${table} WHERE ${within}) r ON bucket_of(r."$timestamp", ${seconds}) = bk.b GROUP BY bk.b`;
    return { ours, duck, order: 'any', zone: plan.zone };
  }
  if (plan.shape === 'keyed') {
    const ours = `SELECT ${plan.key.ours}, ${aggregates.join(', ')} FROM ${table} ${range} GROUP BY ${plan.key.ours}`;
    const duck = `SELECT ${[`r.${plan.key.duck}`, ...duckAggregates('r.')].join(', ')} FROM (SELECT * FROM ${table} WHERE ${within}) r GROUP BY r.${plan.key.duck}`;
    return { ours, duck, order: 'any', zone: plan.zone };
  }
  const ours = `SELECT ${aggregates.join(', ')} FROM ${table} ${range}`;
  const duck = `SELECT ${duckAggregates('r.').join(', ')} FROM (SELECT * FROM ${table} WHERE ${within}) r`;
  return { ours, duck, order: 'any', zone: plan.zone };
}

// ---- the kinds

export function drawCutPlan(random, tables, plan) {
  plan.check = 'none';
  plan.items = plan.items ?? [];
  if (plan.kind === 'cut_buckets') drawCutBuckets(random, tables, plan);
  else if (plan.kind === 'cut_rows') drawCutRows(random, tables, plan);
  else if (plan.kind === 'asof_lookback') drawAsofLookback(random, tables, plan);
  else drawZonedValues(random, tables, plan);
  plan.tableColumns = plan.tables.map((n) => tables.find((t) => t.name === n).columns.map((c) => c.name));
  return plan;
}

export function renderCutPlan(plan) {
  const text = { cut_buckets: renderCutBuckets, cut_rows: renderCutRows, asof_lookback: renderAsofLookback, zoned_values: renderZonedValues }[plan.kind](plan);
  return { ...text, tolerance: plan.tolerance ?? EXACT };
}

// Smaller plans of the same kind: a clause, an item or the cut left out.
export function shrinkCutPlan(plan) {
  const out = [];
  const without = (key, value = null) => plan[key] !== undefined && plan[key] !== null && out.push({ ...plan, [key]: value });
  if (plan.kind === 'cut_buckets') {
    without('having');
    without('interpolate');
    if (plan.windows?.length > 1) for (let i = 0; i < plan.windows.length; ++i) out.push({ ...plan, windows: plan.windows.filter((_, j) => j !== i) });
    if (plan.aggregations.length > 1 && !plan.having && !plan.windows)
      for (let i = 1; i < plan.aggregations.length; ++i) out.push({ ...plan, aggregations: plan.aggregations.filter((_, j) => j !== i) });
    without('zone');
  }
  if (plan.kind === 'cut_rows') {
    if (plan.pairs.length && (plan.reader || plan.pairs.length > 1)) for (let i = 0; i < plan.pairs.length; ++i) out.push({ ...plan, pairs: plan.pairs.filter((_, j) => j !== i) });
    for (let i = 0; i < plan.columns.length; ++i)
      if (plan.reader?.partition?.name !== plan.columns[i].name) out.push({ ...plan, columns: plan.columns.filter((_, j) => j !== i) });
    without('zone');
    without('range');
  }
  if (plan.kind === 'asof_lookback' && plan.columns.length > 1)
    for (let i = 0; i < plan.columns.length; ++i) {
      const columns = plan.columns.filter((_, j) => j !== i);
      if (plan.join === 'RANGE' || plan.tables.every((t) => columns.some((c) => c.table === t))) out.push({ ...plan, columns });
    }
  if (plan.kind === 'zoned_values' && plan.items.length > 1) for (let i = 0; i < plan.items.length; ++i) out.push({ ...plan, items: plan.items.filter((_, j) => j !== i) });
  if (plan.offset) out.push({ ...plan, offset: null });
  if (plan.order && !plan.key) out.push({ ...plan, order: null });
  return out;
}

export function cutFeatures(plan, out) {
  if (plan.zone) out.add('zoned_handle');
  if (plan.limit || plan.offset) out.add('limit_offset');
  if (plan.order === 'desc') out.add('order_desc');
  if (plan.interpolate) out.add(`interpolate_${plan.interpolate.method}`);
  if (plan.having) out.add(readsTime(plan.having) ? 'having_bucket_time' : 'having');
  if (plan.windows) out.add('window_over_buckets');
  if (plan.key) out.add('bucket_key');
  if (plan.reader) out.add(plan.reader.kind === 'window' ? 'window_frame' : plan.reader.kind === 'transform' ? 'transformation' : plan.reader.kind);
  if (plan.pairs?.length) out.add('two_column_items');
  if (plan.lookback) out.add(`asof_lookback_${plan.join.toLowerCase()}`);
  if (plan.step && (plan.step.text.includes(' ') || plan.step.months === 18)) out.add('asof_mixed_step');
  if (plan.kind === 'zoned_values') out.add(`zoned_${plan.shape}`);
}
