// The generator's statements grouped by a duration alone over the grids the
// reference describes ("Time buckets", "Moving the grid", "Durations"):
// durations of several terms that add up (1y 6mon is 18 months; a duration
// with days counts its months and years at their mean lengths), the grid
// moved by WITH_DAY_START and WITH_START(AS RANGE), and ranges before 1970
// off a day boundary, before 1677 and after 2262 up to both ends of the
// times a statement names (0000-01-01 and 9999-12-31T23:59:59.999999999),
// some reaching the rows of 2019 to 2026.
//
// The oracle: the bucket starts come from a model of the grid written here
// from the reference's rule (not from the library's calendar), and DuckDB
// counts and aggregates the rows of each bucket over the same rows. Where
// DuckDB can place a row in its bucket by its own arithmetic (a grid of a
// fixed width, or of months from the first of a month) it does, so that the
// model's grid and DuckDB's meet; elsewhere a row belongs to the bucket
// whose span the model gives. Times outside DuckDB's nanosecond timestamps
// (1677 to 2262) are drawn in whole microseconds and shown as its
// microsecond timestamps.

import { conditionFeatures, drawCondition, duckCondition, oursCondition, shrinkCondition } from './conditions.mjs';
import { oursTime } from './values.mjs';

export const GRID_KINDS = ['bucket_grid'];

const SECOND = 1000000000n;
const MINUTE = 60n * SECOND;
const HOUR = 3600n * SECOND;
const DAY = 86400n * SECOND;
const INT64_MIN = -(1n << 63n);
const INT64_MAX = (1n << 63n) - 1n;
// The last time a statement's literal names.
const LAST_LITERAL = 253402300799n * SECOND + 999999999n;
// The buckets one statement lists at most.
const MOST_BUCKETS = 400n;

const q = (name) => `"${name}"`;
const huge = (n) => `CAST('${n}' AS HUGEINT)`;

// ---- civil dates, days since 1970-01-01 (the proleptic Gregorian
// calendar, by eras of 400 years)

const floorDiv = (a, b) => {
  const r = a % b;
  return r !== 0n && r < 0n !== b < 0n ? a / b - 1n : a / b;
};
const floorDivN = (a, b) => Math.floor(a / b);

function daysFromCivil(year, month, day) {
  const y = month <= 2 ? year - 1 : year;
  const era = floorDivN(y, 400);
  const yoe = y - era * 400;
  const doy = floorDivN(153 * (month > 2 ? month - 3 : month + 9) + 2, 5) + day - 1;
  const doe = yoe * 365 + floorDivN(yoe, 4) - floorDivN(yoe, 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(days) {
  const z = days + 719468;
  const era = floorDivN(z, 146097);
  const doe = z - era * 146097;
  const yoe = floorDivN(doe - floorDivN(doe, 1460) + floorDivN(doe, 36524) - floorDivN(doe, 146096), 365);
  const doy = doe - (365 * yoe + floorDivN(yoe, 4) - floorDivN(yoe, 100));
  const mp = floorDivN(5 * doy + 2, 153);
  const day = doy - floorDivN(153 * mp + 2, 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return { year: yoe + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

const isLeap = (y) => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
const lastDay = (y, m) => (m === 2 ? (isLeap(y) ? 29 : 28) : [4, 6, 9, 11].includes(m) ? 30 : 31);

export const instant = (year, month, day, ns = 0n) => BigInt(daysFromCivil(year, month, day)) * DAY + ns;

function civilOf(t) {
  const day = floorDiv(t, DAY);
  return { ...civilFromDays(Number(day)), timeOfDay: t - day * DAY };
}

// ---- the grid

// A duration {years, months, days, seconds, nanoseconds} as its grid: a
// fixed width, or a number of months.
function gridOf(d) {
  if (d.seconds || d.nanoseconds) return { width: d.seconds * SECOND + d.nanoseconds };
  if (d.days) return { width: ((1600n * d.days + 48699n * d.months + 584388n * d.years) / 1600n) * DAY };
  return { months: d.months + 12n * d.years };
}

function gridPoint(grid, origin, k) {
  if (grid.width) return origin + k * grid.width;
  const o = civilOf(origin);
  const index = BigInt(o.year) * 12n + BigInt(o.month - 1) + k * grid.months;
  const year = Number(floorDiv(index, 12n));
  const month = Number(index - BigInt(year) * 12n) + 1;
  return instant(year, month, Math.min(o.day, lastDay(year, month)), o.timeOfDay);
}

function gridIndex(grid, origin, t) {
  if (grid.width) return floorDiv(t - origin, grid.width);
  const at = civilOf(t);
  const o = civilOf(origin);
  let k = floorDiv(BigInt((at.year - o.year) * 12 + (at.month - o.month)), grid.months);
  while (gridPoint(grid, origin, k) > t) --k;
  while (gridPoint(grid, origin, k + 1n) <= t) ++k;
  return k;
}

// The buckets a range lists: from the one that holds its begin to the last
// that starts before its end, each with its span.
function bucketsOver(grid, origin, begin, end) {
  const out = [];
  for (let k = gridIndex(grid, origin, begin); gridPoint(grid, origin, k) < end; ++k)
    out.push({ lo: gridPoint(grid, origin, k), hi: gridPoint(grid, origin, k + 1n) });
  return out;
}

// ---- drawing

// Terms in the reference's order, date terms first; each a count and its
// unit's words.
const UNITS = {
  years: ['y', 'year', 'years'],
  months: ['mon', 'month', 'months'],
  weeks: ['w', 'week', 'weeks'],
  days: ['d', 'day', 'days'],
  hours: ['h', 'hour'],
  minutes: ['min', 'minute'],
  seconds: ['s', 'second'],
  milliseconds: ['ms', 'millisecond'],
  microseconds: ['us', 'microsecond'],
  nanoseconds: ['ns', 'nanosecond'],
};
const TERM_NS = { hours: HOUR, minutes: MINUTE, seconds: SECOND, milliseconds: 1000000n, microseconds: 1000n, nanoseconds: 1n };

// The shapes of durations: which terms, and the range of each count. Coarse
// ones lay a few hundred buckets over centuries.
const SHAPES = {
  fine: [
    { years: [1, 3], months: [1, 11] },
    { years: [1, 2], months: [1, 11] },
    { months: [2, 30] },
    { years: [1, 4] },
    { months: [1, 2], days: [1, 20] },
    { years: [1, 1], days: [1, 40] },
    { weeks: [1, 3], days: [1, 6] },
    { days: [2, 40] },
    { months: [1, 5], weeks: [1, 2] },
    { hours: [1, 30], minutes: [1, 59] },
    { minutes: [1, 90], seconds: [1, 59] },
    { hours: [2, 200] },
    { seconds: [1, 5], milliseconds: [1, 999] },
    { minutes: [1, 3], microseconds: [1, 999999] },
    { seconds: [1, 3], nanoseconds: [1, 999999999] },
  ],
  coarse: [
    { years: [3, 40], months: [1, 11] },
    { years: [5, 60] },
    { months: [40, 500] },
    { years: [2, 10], days: [1, 300] },
    { weeks: [30, 400], days: [1, 6] },
    { days: [300, 20000] },
    { hours: [3000, 300000], minutes: [1, 59] },
  ],
};

function drawDuration(random, coarse, wholeMicroseconds) {
  const shapes = SHAPES[coarse ? 'coarse' : 'fine'].filter((s) => !(wholeMicroseconds && s.nanoseconds));
  const shape = random.pick(shapes);
  const d = { years: 0n, months: 0n, days: 0n, seconds: 0n, nanoseconds: 0n };
  const terms = [];
  let timeNs = 0n;
  for (const unit of Object.keys(UNITS)) {
    if (!shape[unit]) continue;
    const n = BigInt(random.int(...shape[unit]));
    terms.push(`${n}${random.pick(UNITS[unit])}`);
    if (unit === 'years' || unit === 'months' || unit === 'days') d[unit] += n;
    else if (unit === 'weeks') d.days += 7n * n;
    else timeNs += n * TERM_NS[unit];
  }
  d.seconds = timeNs / SECOND;
  d.nanoseconds = timeNs % SECOND;
  return { text: terms.join(' '), d, date: !timeNs };
}

// A time of a given year, somewhere in it, often off a day boundary.
function timeIn(random, year, wholeMicroseconds) {
  const month = random.int(1, 12);
  const day = random.pick([1, random.int(1, 28), lastDay(year, month)]);
  let ns = random.chance(0.25) ? 0n : BigInt(random.int(0, 86399)) * SECOND;
  if (random.chance(0.3)) ns += wholeMicroseconds ? BigInt(random.int(0, 999999)) * 1000n : BigInt(random.int(0, 999999999));
  return instant(year, month, day, ns);
}

// Where the range lies: near the rows, before 1970, before 1677, after
// 2262, or from long before 1970 to the rows.
function drawBegin(random, table, where) {
  switch (where) {
    case 'rows':
      return random.pick(table.anchors) - BigInt(random.int(0, 48 * 3600)) * SECOND + BigInt(random.pick([0, random.int(1, 999999999)]));
    case 'before_1970':
      return timeIn(random, random.int(1900, 1969), false);
    case 'before_1677':
      return random.chance(0.1) ? instant(0, 1, 1) : timeIn(random, random.int(0, 1676), true);
    case 'after_2262':
      return timeIn(random, random.int(2263, 9999), true);
    case 'to_rows':
      return timeIn(random, random.pick([random.int(1600, 1969), random.int(0, 1676)]), true);
  }
  throw new Error(where);
}

function drawWhere(random, table) {
  const columns = table.columns.map((c) => ({ ...c, ours: c.name, duck: `r.${q(c.name)}` }));
  const ctx = {
    columns,
    values: (c) => table.rows.map((r) => r.values[table.columns.findIndex((o) => o.name === c.name)]),
    anchors: table.anchors,
    together: () => true,
    range: null,
  };
  return drawCondition(random, ctx, { depth: random.int(0, 1), matches: false, constants: false });
}

function drawItems(random, table) {
  const named = (c) => ({ ...c, ours: c.name, duck: `r.${q(c.name)}` });
  const all = table.columns.map(named);
  const ints = all.filter((c) => c.type === 'int');
  const ordered = all.filter((c) => c.type === 'int' || c.type === 'double');
  const items = [{ fn: 'count', column: random.pick(all) }];
  if (ints.length && random.chance(0.5)) items.push({ fn: 'sum', column: random.pick(ints) });
  if (ordered.length && random.chance(0.5)) items.push({ fn: random.pick(['min', 'max']), column: random.pick(ordered) });
  return items;
}

export function drawGridPlan(random, tables, plan) {
  const table = random.pick(tables);
  plan.tables = [table.name];
  const where = random.weighted([[30, 'rows'], [25, 'before_1970'], [18, 'before_1677'], [15, 'after_2262'], [12, 'to_rows']]);
  const wholeMicroseconds = where === 'before_1677' || where === 'after_2262' || where === 'to_rows';
  const duration = drawDuration(random, where === 'to_rows', wholeMicroseconds);
  const form = random.weighted([[4, 'plain'], ...(duration.date ? [[3, 'day_start']] : []), [4, 'range']]);
  const dayStart = random.chance(0.7) ? BigInt(random.int(0, 23)) * HOUR + BigInt(random.int(0, 59)) * MINUTE : BigInt(random.int(0, 86399)) * SECOND;
  const begin = drawBegin(random, table, where);
  const origin = form === 'range' ? begin : form === 'day_start' ? dayStart : 0n;
  const grid = gridOf(duration.d);
  const first = gridIndex(grid, origin, begin);
  let end;
  if (where === 'to_rows') end = instant(random.int(2019, 2026), random.int(1, 12), random.int(1, 28), BigInt(random.int(0, 86399)) * SECOND);
  if (end === undefined || gridIndex(grid, origin, end - 1n) - first >= MOST_BUCKETS) {
    const next = gridPoint(grid, origin, first + BigInt(random.int(1, 30)));
    const jitter = random.pick([0n, 0n, -1000n, 1000n, BigInt(random.int(1, 86399)) * SECOND]);
    end = next + jitter > begin ? next + jitter : next;
  }
  // Up to the last time a literal names, where that lists few buckets.
  if (where === 'after_2262' && random.chance(0.3) && gridIndex(grid, origin, LAST_LITERAL) - first < MOST_BUCKETS) end = LAST_LITERAL;
  if (end > LAST_LITERAL) end = LAST_LITERAL;
  if (end <= begin) end = begin + 1000n;
  plan.grid = { duration, form, dayStart, begin, end, where, wholeMicroseconds };
  plan.items = drawItems(random, table);
  plan.where = random.chance(0.25) ? drawWhere(random, table) : null;
  plan.check = 'none';
  return plan;
}

// ---- texts

const clockText = (ns) => {
  const s = Number(ns / SECOND);
  const hh = String(Math.floor(s / 3600)).padStart(2, '0');
  const mm = String(Math.floor(s / 60) % 60).padStart(2, '0');
  return s % 60 ? `${hh}:${mm}:${String(s % 60).padStart(2, '0')}` : `${hh}:${mm}`;
};

function groupClause({ duration, form, dayStart }) {
  if (form === 'range') return `WITH_START(AS RANGE, ${duration.text})`;
  if (form === 'day_start') return `WITH_DAY_START(${clockText(dayStart)}, ${duration.text})`;
  return duration.text;
}

function duckAggregate({ fn, column }) {
  if (fn === 'sum') return `wrap64(sum(${column.duck}))`;
  return `${fn}(${column.duck})`;
}

const inNanosecondTimestamps = (t) => t >= INT64_MIN && t <= INT64_MAX;

// How DuckDB places a row in its bucket, as the start's nanoseconds: by its
// own arithmetic where it can, else by the model's spans.
function duckMembership(plan, grid, origin) {
  const ns = `CAST(epoch_ns(r."$timestamp") AS HUGEINT)`;
  if (grid.width) return { own: true, on: `(${ns} - ${huge(origin)}) // ${huge(grid.width)} * ${huge(grid.width)} + ${huge(origin)} = bk.lo` };
  if (plan.grid.form !== 'range') {
    const timeOfDay = origin;
    const shifted = `(r."$timestamp" - to_microseconds(${timeOfDay / 1000n}))`;
    const k = `((year(${shifted}) * 12 + month(${shifted}) - 1 - ${1970 * 12}) // ${grid.months})`;
    const start = `CAST(epoch_ns(CAST(TIMESTAMP '1970-01-01' + to_months(CAST(${k} * ${grid.months} AS INTEGER)) AS TIMESTAMP_NS)) AS HUGEINT) + ${huge(timeOfDay)}`;
    return { own: true, on: `${start} = bk.lo` };
  }
  return { own: false, on: `${ns} >= bk.lo AND ${ns} < bk.hi` };
}

export function renderGridPlan(plan) {
  const g = plan.grid;
  const table = plan.tables[0];
  const where = plan.where ? ` WHERE ${oursCondition(plan.where)}` : '';
  const items = plan.items.map((i) => `${i.fn}(${i.column.ours})`);
  const ours = `SELECT $timestamp, ${items.join(', ')} FROM ${table} IN RANGE(${oursTime(g.begin)}, ${oursTime(g.end)})${where} GROUP BY ${groupClause(g)}`;

  const grid = gridOf(g.duration.d);
  const origin = g.form === 'range' ? g.begin : g.form === 'day_start' ? g.dayStart : 0n;
  const buckets = bucketsOver(grid, origin, g.begin, g.end);
  // DuckDB's nanosecond timestamps where every start has one, else its
  // microsecond ones (the starts are then whole microseconds).
  const exact = buckets.every((b) => inNanosecondTimestamps(b.lo));
  const start = (t) => (exact ? `make_timestamp_ns(CAST('${t}' AS BIGINT))` : `make_timestamp(CAST('${t / 1000n}' AS BIGINT))`);
  const values = buckets.map((b) => `(${start(b.lo)}, ${huge(b.lo)}, ${huge(b.hi)})`).join(', ');
  const ns = `CAST(epoch_ns("$timestamp") AS HUGEINT)`;
  const rowFilter = [`${ns} >= ${huge(g.begin)}`, `${ns} < ${huge(g.end)}`, ...(plan.where ? [duckCondition(plan.where)] : [])];
  const membership = duckMembership(plan, grid, origin);
  const duck =
    `SELECT bk.b, ${plan.items.map(duckAggregate).join(', ')} FROM (VALUES ${values}) bk(b, lo, hi) ` +
    `LEFT JOIN (SELECT * FROM ${table} r WHERE ${rowFilter.join(' AND ')}) r ON ${membership.on} GROUP BY bk.b, bk.lo ORDER BY bk.lo`;
  return { ours, duck, order: 'rows', tolerant: false };
}

export function shrinkGridPlan(plan) {
  const out = [];
  if (plan.where) {
    out.push({ ...plan, where: null });
    for (const c of shrinkCondition(plan.where)) out.push({ ...plan, where: c });
  }
  for (let i = 1; i < plan.items.length; ++i) out.push({ ...plan, items: plan.items.filter((_, j) => j !== i) });
  return out;
}

export function gridFeatures(plan, out) {
  const g = plan.grid;
  out.add(`grid_${g.where}`);
  out.add(`grid_${g.form}`);
  if (g.duration.text.includes(' ')) out.add('grid_several_terms');
  const d = g.duration.d;
  if (d.days && (d.months || d.years)) out.add('grid_mean_months');
  if (!gridOf(d).width && g.form === 'range' && civilOf(g.begin).day > 28) out.add('grid_month_end');
  const grid = gridOf(d);
  const origin = g.form === 'range' ? g.begin : g.form === 'day_start' ? g.dayStart : 0n;
  if (!duckMembership(plan, grid, origin).own) out.add('grid_model_spans');
  if (plan.where) conditionFeatures(plan.where, out);
}
