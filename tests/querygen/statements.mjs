// The statements a seed draws: one plan per statement, from which both texts
// are made, ours in the language and DuckDB's over the same rows, so that
// every construct sits next to its DuckDB form. A plan that is checked by
// partitioning also gives the three statements of its condition p: with p,
// with NOT (p), and with p unknown.
//
// Where the language differs from DuckDB by its reference, the DuckDB text
// follows the language: NULL first in ascending order and last in descending
// order ("ORDER BY, LIMIT and OFFSET"), LIMIT 0 for no limit (ibid.), an
// int64 NULL stored as the smallest int64 ("NULL": the rows never hold it),
// int64 sums wrapping (wrap64), '' stored as NULL ("NULL"), ILIKE and ~*
// folding ASCII letters only ("WHERE"), NaN stored as NULL (dn), and times
// in UTC.

import { ASOF_INTERPOLATION_KINDS, asofInterpolationFeatures, drawAsofInterpolationPlan, renderAsofInterpolationPlan, shrinkAsofInterpolationPlan } from './asof_interpolation.mjs';
import { ASOF_SIDE_KINDS, asofSideFeatures, drawAsofSidePlan, renderAsofSidePlan, shrinkAsofSidePlan } from './asof_sides.mjs';
import { ASOF_SUBSET_KINDS, asofSubsetFeatures, drawAsofSubsetPlan, renderAsofSubsetPlan, shrinkAsofSubsetPlan } from './asof_subsets.mjs';
import { aggregateValues, drawEdgeAggregations, duckEdgeAggregate, isEdgeAggregate, sumsDoubles } from './edges.mjs';
import { drawQuantiles, duckQuantile, oursQuantile, QUANTILE_PRELUDE, quantileInt } from './quantiles.mjs';
import { CUT_KINDS, cutFeatures, drawCutPlan, renderCutPlan, shrinkCutPlan } from './cuts.mjs';
import { conditionFeatures, drawArithmetic, drawCondition, duckCondition, duckExpr, oursCondition, oursExpr, shrinkCondition, unknown } from './conditions.mjs';
import { FUNCTION_KINDS, drawFunctionPlan, functionFeatures, renderFunctionPlan, shrinkFunctionPlan } from './functions.mjs';
import { GRID_KINDS, drawGridPlan, gridFeatures, renderGridPlan, shrinkGridPlan } from './bucket_grids.mjs';
import { MERGED_KINDS, drawMergedPlan, mergedFeatures, mergedTablesOf, renderMergedPlan, shrinkMergedPlan } from './merged_groups.mjs';
import { TIME_KINDS, drawTimePlan, renderTimePlan, shrinkTimePlan, timeFeatures } from './time_arithmetic.mjs';
import { WINDOW_KINDS, drawWindowPlan, renderWindowPlan, shrinkWindowPlan, windowFeatures } from './windows.mjs';
import { Random } from './random.mjs';
import { multiTableName } from './tables.mjs';
import { oursTime } from './values.mjs';

export const KINDS = ['rows', 'aggregate', 'group_key', 'bucket', 'having', 'order_limit', 'multi_rows', 'multi_aggregate', 'asof', 'asof_range', 'calendar', 'if', 'subselect', ...FUNCTION_KINDS, ...GRID_KINDS, ...ASOF_SIDE_KINDS, ...ASOF_INTERPOLATION_KINDS, ...WINDOW_KINDS, ...CUT_KINDS, ...MERGED_KINDS, ...TIME_KINDS, ...ASOF_SUBSET_KINDS];

const SECOND = 1000000000n;
const HOUR = 3600n * SECOND;
// Bucket durations: their text and seconds; a month is a calendar unit.
const BUCKETS = [['1h', 3600], ['6h', 21600], ['1d', 86400], ['7d', 604800], ['1month', 0]];
const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const DAYS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];

// DuckDB's helpers, created once before the first statement.
export const DUCK_PRELUDE = [
  'CREATE MACRO within(t, a, b) AS t >= a AND t < b',
  'CREATE MACRO dn(d) AS CASE WHEN isnan(d) THEN NULL ELSE d END',
  // int64 arithmetic wraps; a result of the smallest int64 is the int64 NULL.
  'CREATE MACRO wrap64(h) AS nullif(CAST(((CAST(h AS HUGEINT) + 9223372036854775808) % 18446744073709551616 + 18446744073709551616) % 18446744073709551616 - 9223372036854775808 AS BIGINT), -9223372036854775808)',
  // The same wrap, the smallest int64 kept: the sum an int64 mean divides.
  'CREATE MACRO wrapped64(h) AS CAST(((CAST(h AS HUGEINT) + 9223372036854775808) % 18446744073709551616 + 18446744073709551616) % 18446744073709551616 - 9223372036854775808 AS BIGINT)',
  "CREATE MACRO ascii_lower(s) AS translate(s, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')",
  // A time plus or minus a span, another time read from the epoch; a span
  // longer than the time (by its seconds) gives the epoch (docs "Operators").
  'CREATE MACRO time_plus(a, b) AS make_timestamp_ns(epoch_ns(a) + epoch_ns(b))',
  'CREATE MACRO time_minus(a, b) AS CASE WHEN epoch_ns(a) // 1000000000 < epoch_ns(b) // 1000000000 THEN make_timestamp_ns(0) ELSE make_timestamp_ns(epoch_ns(a) - epoch_ns(b)) END',
  // DuckDB's zones work in microseconds: the nanoseconds are put back.
  "CREATE MACRO local_time(zone, t) AS make_timestamp_ns(epoch_ns(CAST(timezone(zone, timezone('UTC', t)) AS TIMESTAMP_NS)) + epoch_ns(t) % 1000)",
  // A bucket's start: a multiple of the duration from the epoch, or the month.
  'CREATE MACRO bucket_of(t, seconds) AS CASE WHEN seconds = 0 THEN CAST(date_trunc(\'month\', t) AS TIMESTAMP_NS) ' +
    'ELSE make_timestamp_ns(epoch_ns(t) // (CAST(seconds AS BIGINT) * 1000000000) * (CAST(seconds AS BIGINT) * 1000000000)) END',
  'CREATE MACRO bucket_list(a, b, seconds) AS TABLE SELECT bucket_of(a, seconds) AS b WHERE seconds = 0 ' +
    "UNION ALL SELECT CAST(generate_series AS TIMESTAMP_NS) FROM generate_series(CAST(date_trunc('month', a) AS TIMESTAMP) + INTERVAL 1 MONTH, CAST(b AS TIMESTAMP) - INTERVAL 1 MICROSECOND, INTERVAL 1 MONTH) WHERE seconds = 0 " +
    'UNION ALL SELECT make_timestamp_ns(range) FROM range(epoch_ns(a) // (CAST(seconds AS BIGINT) * 1000000000) * (CAST(seconds AS BIGINT) * 1000000000), epoch_ns(b), greatest(CAST(seconds AS BIGINT), 1) * 1000000000) WHERE seconds > 0',
  ...QUANTILE_PRELUDE,
];

const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;

// ---- the columns a statement may read

function columnsOf(tables, names) {
  const chosen = tables.filter((t) => names.includes(t.name));
  const out = [];
  for (const t of chosen) for (const c of t.columns) if (!out.some((o) => o.name === c.name)) out.push({ ...c, ours: c.name, duck: q(c.name) });
  return out;
}

// Every table's time column: conditions read it (and narrow the range read
// with it), select lists hold it as the $timestamp item.
const TIMESTAMP = { name: '$timestamp', type: 'time', ours: '$timestamp', duck: q('$timestamp') };

function valuesOf(tables, names) {
  return (column) => tables.filter((t) => names.includes(t.name)).flatMap((t) => {
    if (column.name === TIMESTAMP.name) return t.rows.map((r) => r.time);
    const i = t.columns.findIndex((c) => c.name === column.name);
    return i < 0 ? [] : t.rows.map((r) => r.values[i]);
  });
}

// `together(a, b)`: some table of the statement holds both columns. Over
// several tables a comparison of two columns stands only then: the reference
// refuses one across tables (a row holds the columns of its own table), so
// the generator draws none.
function context(tables, names, columns) {
  const chosen = tables.filter((t) => names.includes(t.name));
  const holds = (t, c) => c.name === TIMESTAMP.name || t.columns.some((o) => o.name === c.name);
  return {
    columns: [...columns, TIMESTAMP],
    values: valuesOf(tables, names),
    anchors: chosen.flatMap((t) => t.anchors),
    // (and no table holds one of them without the other, which the
    // reference leaves unsaid)
    together: (a, b) => chosen.some((t) => holds(t, a)) && chosen.every((t) => holds(t, a) === holds(t, b)),
  };
}

// ---- drawing a plan

function drawRange(random, table, hours) {
  const lo = random.pick(table.anchors) - BigInt(random.int(0, hours)) * HOUR + BigInt(random.pick([0, 0, random.int(1, 3599)])) * SECOND;
  return { lo, hi: lo + BigInt(random.int(1, 2 * hours)) * HOUR };
}

const aggregation = (fn, column) => ({ kind: 'aggregate', fn, column });

function drawAggregations(random, columns) {
  const numeric = columns.filter((c) => c.type === 'int' || c.type === 'double');
  const items = [aggregation('count', random.pick(columns))];
  for (const fn of random.shuffle(['sum', 'min', 'max', 'avg']).slice(0, random.int(1, 3))) {
    const c = random.pick(numeric);
    // An int64 mean truncates (docs "Aggregation functions"); over the
    // extremes its sum would wrap first, so means are drawn over doubles.
    if (fn === 'avg' && c.type !== 'double') continue;
    items.push(aggregation(fn, c));
  }
  items.push(...drawEdgeAggregations(random, numeric));
  items.push(...drawQuantiles(random, numeric));
  return items;
}

// The rows kinds' select list: $table among several tables, $timestamp,
// columns, and over one table sometimes a local time, an epoch count or
// arithmetic.
function drawRowItems(random, kind, columns) {
  const items = [...(kind === 'multi_rows' ? [{ kind: 'table' }] : []), { kind: 'timestamp' }, ...drawSelectColumns(random, columns, random.int(1, 3))];
  if (kind === 'rows' && random.chance(0.2)) {
    const times = columns.filter((c) => c.type === 'time');
    if (times.length) items.push(random.chance(0.5) ? { kind: 'zone', column: random.pick(times), zone: random.pick(['Europe/Paris', 'America/New_York']) } : { kind: 'epoch', column: random.pick(times), unit: random.pick(['epoch_s', 'epoch_ms', 'epoch_ns']) });
  }
  if (kind === 'rows' && random.chance(0.3)) {
    const numeric = columns.filter((c) => c.type === 'int' || c.type === 'double');
    items.push({ kind: 'expr', expr: drawArithmetic(random, random.pick(numeric)) });
  }
  return items;
}

function drawSelectColumns(random, columns, count) {
  return random.shuffle(columns).slice(0, count).map((column) => ({ kind: 'column', column }));
}

function drawCalendar(random) {
  const filters = [];
  if (random.chance(0.5)) filters.push({ kind: 'months', from: random.int(0, 11), to: random.int(0, 11) });
  if (random.chance(0.5)) filters.push({ kind: 'days', from: random.int(0, 6), to: random.int(0, 6) });
  if (random.chance(0.3)) {
    const from = random.int(0, 22);
    filters.push({ kind: 'time', from, to: random.int(from + 1, 24) });
  }
  if (!filters.length || random.chance(0.5)) {
    const part = random.pick(['year', 'month', 'day', 'weekday']);
    const value = { year: random.int(2019, 2026), month: random.int(1, 12), day: random.int(1, 31), weekday: random.int(1, 7) }[part];
    filters.push({ kind: 'datepart', part, op: random.pick(['=', '!=', '<', '<=', '>', '>=']), value });
  }
  return filters;
}

export function drawPlan(tables, seed, index, kinds = KINDS) {
  const random = new Random(seed, `statement ${index}`);
  const kind = random.pick(kinds);
  const base = tables[0];
  const other = random.pick(tables.slice(1));
  const plan = { kind, seed, index };
  if (FUNCTION_KINDS.includes(kind)) return drawFunctionPlan(random, tables, plan);
  if (GRID_KINDS.includes(kind)) return drawGridPlan(random, tables, plan);
  if (ASOF_SIDE_KINDS.includes(kind)) return drawAsofSidePlan(random, tables, plan);
  if (ASOF_INTERPOLATION_KINDS.includes(kind)) return drawAsofInterpolationPlan(random, tables, plan);
  if (WINDOW_KINDS.includes(kind)) return drawWindowPlan(random, tables, plan);
  if (CUT_KINDS.includes(kind)) return drawCutPlan(random, tables, plan);
  if (MERGED_KINDS.includes(kind)) return drawMergedPlan(random, mergedTablesOf(seed), plan);
  if (TIME_KINDS.includes(kind)) return drawTimePlan(random, tables, plan);
  if (ASOF_SUBSET_KINDS.includes(kind)) return drawAsofSubsetPlan(random, tables, plan);
  const single = random.pick(tables);
  const names = kind.startsWith('multi') ? random.shuffle(tables.map((t) => t.name)).slice(0, random.int(2, tables.length)) : [single.name];
  const columns = columnsOf(tables, names);
  const ctx = context(tables, names, columns);
  const condition = (opts = {}) => drawCondition(random, ctx, { depth: random.int(0, 3), matches: true, constants: true, ...opts });
  plan.tables = names;
  plan.tableColumns = names.map((n) => tables.find((t) => t.name === n).columns.map((c) => c.name));
  // The range a plan reads, for the conditions drawn after it (edges.mjs,
  // epochBound).
  const maybeRange = () => (ctx.range = random.chance(0.4) ? drawRange(random, single, 48) : null);
  switch (kind) {
    case 'rows':
    case 'multi_rows':
    case 'aggregate':
    case 'multi_aggregate': {
      const rows = kind.endsWith('rows');
      plan.items = rows ? drawRowItems(random, kind, columns) : drawAggregations(random, columns);
      // Among several tables, one that holds none of the selected columns is
      // left out (the reference, "FROM"): each table gets a column of its own
      // in the list, so that every table named is read.
      if (kind === 'multi_rows')
        for (const name of names) {
          const own = tables.find((t) => t.name === name).columns.map((c) => c.name);
          if (plan.items.some((i) => i.kind === 'column' && own.includes(i.column.name))) continue;
          plan.items.push({ kind: 'column', column: random.pick(columns.filter((c) => own.includes(c.name))) });
        }
      plan.range = kind.startsWith('multi') ? null : maybeRange();
      plan.where = random.chance(0.3) ? condition({ depth: 1 }) : null;
      plan.partition = condition();
      plan.check = rows ? 'rows' : 'groups';
      break;
    }
    case 'group_key':
    case 'having': {
      const key = random.pick(columns.filter((c) => c.type !== 'double'));
      plan.key = key;
      plan.items = [{ kind: 'column', column: key }, ...drawAggregations(random, columns)];
      plan.range = maybeRange();
      if (kind === 'group_key') {
        plan.where = random.chance(0.3) ? condition({ depth: 1 }) : null;
        plan.partition = condition();
        plan.check = 'groups';
      } else {
        plan.where = random.chance(0.4) ? condition({ depth: 1 }) : null;
        plan.partitionHaving = drawHaving(random, plan.items, ctx);
        plan.check = 'rows';
      }
      break;
    }
    case 'bucket': {
      const [label, seconds] = random.pick(BUCKETS);
      plan.bucket = { label, seconds };
      plan.items = [{ kind: 'timestamp' }, ...drawAggregations(random, columns)];
      const span = seconds === 0 ? 24 * 30 * random.int(1, 8) : Math.max(1, Math.round((seconds / 3600) * random.int(1, 40)));
      const lo = random.pick(single.anchors) - BigInt(random.int(0, span)) * HOUR + BigInt(random.pick([0, random.int(1, 3599)])) * SECOND;
      plan.range = ctx.range = { lo, hi: lo + BigInt(random.int(1, span)) * HOUR + BigInt(random.pick([0, 0, random.int(1, 3599)])) * SECOND };
      plan.where = random.chance(0.3) ? condition({ depth: 1 }) : null;
      if (random.chance(0.3)) {
        plan.partitionHaving = drawHaving(random, plan.items, ctx);
        plan.check = 'rows';
      } else {
        plan.partition = condition();
        plan.check = 'groups';
      }
      break;
    }
    case 'order_limit': {
      const grouped = random.chance(0.3);
      if (grouped) {
        const key = random.pick(columns.filter((c) => c.type !== 'double'));
        plan.key = key;
        plan.items = [{ kind: 'column', column: key }, ...drawAggregations(random, columns)];
        const by = random.pick(plan.items);
        plan.order = [{ item: by, desc: random.chance(0.5) }, ...(by === plan.items[0] ? [] : [{ item: plan.items[0], desc: random.chance(0.5) }])];
      } else {
        plan.items = [{ kind: 'timestamp' }, ...drawSelectColumns(random, columns, random.int(1, 3))];
        const by = random.pick(plan.items.slice(1));
        plan.order = [{ item: by, desc: random.chance(0.5) }, ...(random.chance(0.5) ? [{ item: plan.items[0], desc: false }] : [])];
      }
      plan.where = random.chance(0.5) ? condition({ depth: 1 }) : null;
      plan.limit = random.pick([0, 1, 2, 5, 10, 1000]);
      plan.offset = random.chance(0.5) ? random.int(0, 8) : null;
      plan.check = 'none';
      break;
    }
    case 'asof':
    case 'asof_range': {
      const left = base;
      const right = other;
      plan.tables = kind === 'asof' ? [left.name, right.name] : [left.name];
      plan.join = kind === 'asof' ? random.pick(['LEFT', 'RIGHT', 'FULL']) : 'RANGE';
      // DuckDB names each joined column after its table, so that a WHERE
      // after the join still finds it once a reduction dropped other items.
      const qualified = (t, c) => ({ ...c, ours: kind === 'asof' ? `${t.name}.${c.name}` : c.name, duck: q(`${t.name}_${c.name}`), sourceColumn: { side: t === left ? 'l' : 'r', name: c.name } });
      const picked = kind === 'asof'
        ? [...random.shuffle(left.columns).slice(0, random.int(1, 2)).map((c) => [left, c]), ...random.shuffle(right.columns).slice(0, random.int(1, 2)).map((c) => [right, c])]
        : random.shuffle(left.columns).slice(0, random.int(1, 3)).map((c) => [left, c]);
      const joined = picked.map(([t, c]) => qualified(t, c));
      plan.items = [{ kind: 'timestamp' }, ...joined.map((column) => ({ kind: 'column', column }))];
      if (kind === 'asof_range') {
        // The timeline starts at a row, so that it begins with what the
        // table holds (the rows before it are not read).
        const start = random.pick(left.rows).time;
        const step = BigInt(random.pick([60, 900, 3600, 6 * 3600])) * SECOND;
        plan.timeline = { lo: start, hi: start + step * BigInt(random.int(1, 60)), step };
      }
      const joinCtx = { columns: joined, values: (c) => valuesOf(tables, [left.name, right.name])(c), anchors: left.anchors };
      plan.partition = random.chance(0.85) ? drawCondition(random, joinCtx, { depth: random.int(0, 2), matches: true, constants: false }) : null;
      plan.check = plan.partition ? 'rows' : 'none';
      break;
    }
    case 'calendar':
      plan.items = [{ kind: 'timestamp' }, ...drawSelectColumns(random, columns, random.int(1, 2))];
      plan.range = { lo: BigInt(Date.parse('2019-01-01T00:00:00Z')) * 1000000n, hi: BigInt(Date.parse('2027-01-01T00:00:00Z')) * 1000000n, whole: true };
      plan.calendar = drawCalendar(random);
      plan.partition = random.chance(0.5) ? condition() : null;
      plan.check = plan.partition ? 'rows' : 'none';
      break;
    case 'if': {
      const cond = drawCondition(random, ctx, { depth: random.int(0, 2), matches: false, constants: false });
      const numeric = columns.filter((c) => c.type === 'int');
      const branches = random.chance(0.5) || !numeric.length
        ? [{ kind: 'literal', type: 'string', value: { type: 'string', v: 'yes' } }, { kind: 'literal', type: 'string', value: { type: 'string', v: 'no' } }]
        : (() => {
            const c = random.pick(numeric);
            return [{ kind: 'column', type: 'int', column: c }, { kind: 'literal', type: 'int', value: { type: 'int', v: BigInt(random.int(-3, 3)) } }];
          })();
      // A plain column beside it: a select list of special columns and of
      // expressions over them alone is refused.
      plan.items = [{ kind: 'timestamp' }, { kind: 'column', column: random.pick(columns) }, { kind: 'if', condition: cond, then: branches[0], else: branches[1] }];
      plan.range = maybeRange();
      plan.check = 'none';
      break;
    }
    case 'subselect': {
      const numeric = other.columns.filter((c) => c.type === 'int' || c.type === 'double');
      const c = random.pick(numeric);
      const range = drawRange(random, other, 72);
      plan.items = [...drawAggregations(random, columns).slice(0, 2), { kind: 'subselect', table: other.name, fn: random.pick(['count', 'min', 'max', 'sum']), column: { ...c, ours: c.name, duck: q(c.name) }, range }];
      plan.where = random.chance(0.5) ? condition({ depth: 1 }) : null;
      plan.check = 'none';
      break;
    }
  }
  return plan;
}

// A HAVING condition over the statement's aggregations: comparisons, IS
// NULL, IN and BETWEEN over them, nested; sometimes TRUE or FALSE.
function drawHaving(random, items, rows) {
  // The HAVING grammar takes no quantile with its level (a parse error).
  const aggregations = items.filter((i) => i.kind === 'aggregate' && i.fn !== 'quantile').map((i) => ({ ...aggregateColumn(i), type: i.fn === 'count' ? 'int' : i.column.type, fn: i.fn, of: i.column }));
  const ctx = { columns: aggregations, values: aggregateValues(rows.values), anchors: [] };
  return drawCondition(random, ctx, { depth: random.int(0, 2), matches: false, constants: true });
}

function aggregateColumn(item) {
  return { name: oursAggregate({ ...item, column: { ours: item.column.name } }), ours: oursAggregate(item), duck: duckAggregate(item), nullable: item.fn !== 'count' };
}

const oursAggregate = (item) => (item.fn === 'quantile' ? oursQuantile(item) : `${item.fn}(${item.column.ours})`);

function duckAggregate(item) {
  const { fn, column } = item;
  const of = column.duck;
  if (fn === 'quantile') return duckQuantile(item);
  if (isEdgeAggregate(fn)) return duckEdgeAggregate(fn, of, column.type);
  if (fn === 'count') return `count(${of})`;
  if (fn === 'sum') return column.type === 'int' ? `wrap64(sum(${of}))` : `dn(sum(${of}))`;
  if (fn === 'avg') return `dn(avg(${of}))`;
  return `${fn}(${of})`;
}

// ---- texts

function oursItem(item) {
  switch (item.kind) {
    case 'timestamp':
      return '$timestamp';
    case 'table':
      return '$table';
    case 'column':
      return item.column.ours;
    case 'aggregate':
      return oursAggregate(item);
    case 'expr':
      return oursExpr(item.expr);
    case 'zone':
      return `${item.column.ours} AT TIME ZONE '${item.zone}'`;
    case 'epoch':
      return `cast(${item.column.ours} AS ${item.unit})`;
    case 'if':
      return `IF ${oursCondition(item.condition)} THEN ${oursExpr(item.then)} ELSE ${oursExpr(item.else)}`;
    case 'subselect':
      return `(SELECT ${item.fn}(${item.column.ours}) FROM ${item.table} IN RANGE(${oursTime(item.range.lo)}, ${oursTime(item.range.hi)}))`;
  }
  throw new Error(item.kind);
}

function duckItem(item, plan) {
  switch (item.kind) {
    case 'timestamp':
      return plan.bucket ? 'bk.b' : q('$timestamp');
    case 'table':
      return q('$table');
    case 'column':
      return item.column.duck;
    case 'aggregate':
      return duckAggregate(item);
    case 'expr':
      return duckExpr(item.expr);
    case 'zone':
      return `local_time('${item.zone}', ${item.column.duck})`;
    case 'epoch':
      return `(epoch_ns(${item.column.duck}) // ${{ epoch_s: 1000000000, epoch_ms: 1000000, epoch_ns: 1 }[item.unit]})`;
    case 'if':
      return `CASE WHEN ${duckCondition(item.condition)} THEN ${duckExpr(item.then)} ELSE ${duckExpr(item.else)} END`;
    case 'subselect': {
      const agg = duckAggregate({ fn: item.fn, column: item.column });
      return `(SELECT ${agg} FROM ${item.table} WHERE within("$timestamp", ${duckTime(item.range.lo)}, ${duckTime(item.range.hi)}))`;
    }
  }
  throw new Error(item.kind);
}

function oursCalendar(f) {
  if (f.kind === 'months') return `WITH MONTHS IN RANGE(${MONTHS[f.from]}, ${MONTHS[f.to]})`;
  if (f.kind === 'days') return `WITH DAYS IN RANGE(${DAYS[f.from]}, ${DAYS[f.to]})`;
  if (f.kind === 'time') return `WITH TIME IN RANGE(${String(f.from).padStart(2, '0')}:00, ${f.to === 24 ? '+' + (24 - f.from) + 'h' : String(f.to).padStart(2, '0') + ':00'})`;
  return `WITH DATEPART(${f.part}, $timestamp) ${f.op} ${f.part === 'weekday' ? DAYS[f.value - 1] : f.value}`;
}

// A range of months or weekdays goes through the end of the year or the
// week when its second bound comes first.
const cyclic = (of, from, to) => (from <= to ? `(${of} BETWEEN ${from} AND ${to})` : `(${of} >= ${from} OR ${of} <= ${to})`);

function duckCalendar(f) {
  const ts = q('$timestamp');
  if (f.kind === 'months') return cyclic(`month(${ts})`, f.from + 1, f.to + 1);
  if (f.kind === 'days') return cyclic(`isodow(${ts})`, f.from + 1, f.to + 1);
  if (f.kind === 'time') return `(hour(${ts}) >= ${f.from} AND hour(${ts}) < ${f.to})`;
  const part = { year: 'year', month: 'month', day: 'day', weekday: 'isodow' }[f.part];
  return `${part}(${ts}) ${f.op === '!=' ? '<>' : f.op} ${f.value}`;
}

// The DuckDB rows the statement reads: one table, or several one after the
// other with $table, a table's missing columns NULL (docs "FROM"), made once
// per seed (tables.mjs, duckMultiTableStatements).
function duckSource(plan) {
  if (plan.tables.length === 1) return `(SELECT '${plan.tables[0]}' AS "$table", * FROM ${plan.tables[0]})`;
  return multiTableName(plan.tables);
}

const PIECES = ['all', 'true', 'false', 'unknown'];

// The condition of a piece, on both sides: p, NOT (p), and p unknown, which
// DuckDB reads directly as `(p) IS NULL` and ours through unknown(p).
function pieceCondition(p, piece) {
  if (!p || piece === 'all') return null;
  if (piece === 'true') return { ours: oursCondition(p), duck: duckCondition(p) };
  if (piece === 'false') return { ours: `NOT (${oursCondition(p)})`, duck: `NOT (${duckCondition(p)})` };
  return { ours: oursCondition(unknown(p)), duck: `(${duckCondition(p)}) IS NULL` };
}

const joinAll = (parts, word) => parts.filter(Boolean).map((p) => `(${p})`).join(` ${word} `);

export function render(plan, piece = 'all') {
  if (FUNCTION_KINDS.includes(plan.kind)) return renderFunctionPlan(plan);
  if (GRID_KINDS.includes(plan.kind)) return renderGridPlan(plan);
  if (ASOF_SIDE_KINDS.includes(plan.kind)) return renderAsofSidePlan(plan, oursTime);
  if (ASOF_INTERPOLATION_KINDS.includes(plan.kind)) return renderAsofInterpolationPlan(plan, oursTime);
  if (WINDOW_KINDS.includes(plan.kind)) return renderWindowPlan(plan);
  if (CUT_KINDS.includes(plan.kind)) return renderCutPlan(plan);
  if (MERGED_KINDS.includes(plan.kind)) return renderMergedPlan(plan, pieceCondition(plan.partition, piece));
  if (TIME_KINDS.includes(plan.kind)) return renderTimePlan(plan, pieceCondition(plan.partition ?? plan.partitionHaving, piece), piece);
  if (ASOF_SUBSET_KINDS.includes(plan.kind)) return renderAsofSubsetPlan(plan, pieceCondition(plan.partition, piece));
  const wherePiece = pieceCondition(plan.partition, piece);
  const havingPiece = pieceCondition(plan.partitionHaving, piece);
  const ours = [`SELECT ${plan.items.map(oursItem).join(', ')}`];
  const where = [plan.where && oursCondition(plan.where), wherePiece?.ours];
  const duckWhere = [plan.where && duckCondition(plan.where), wherePiece?.duck];
  if (plan.join) {
    if (plan.join === 'RANGE') ours.push(`FROM ${plan.tables[0]} ASOF JOIN RANGE(${oursTime(plan.timeline.lo)}, ${oursTime(plan.timeline.hi)}, ${plan.timeline.step / SECOND}s)`);
    else ours.push(`FROM ${plan.tables[0]} ${plan.join} ASOF JOIN ${plan.tables[1]}`);
  } else ours.push(`FROM ${plan.tables.join(', ')}`);
  if (plan.range) ours.push(`IN RANGE(${oursTime(plan.range.lo)}, ${oursTime(plan.range.hi)})`);
  for (const f of plan.calendar ?? []) ours.push(oursCalendar(f));
  if (where.some(Boolean)) ours.push(`WHERE ${joinAll(where, 'AND')}`);
  const groupBy = [plan.bucket?.label, plan.key?.ours].filter(Boolean);
  if (groupBy.length) ours.push(`GROUP BY ${groupBy.join(', ')}`);
  if (havingPiece) ours.push(`HAVING ${havingPiece.ours}`);
  if (plan.order) ours.push(`ORDER BY ${plan.order.map((o) => `${oursItem(o.item)}${o.desc ? ' DESC' : ''}`).join(', ')}`);
  if (plan.limit !== undefined) ours.push(`LIMIT ${plan.limit}`);
  if (plan.offset !== undefined && plan.offset !== null) ours.push(`OFFSET ${plan.offset}`);

  let duck;
  const items = plan.items.map((i) => duckItem(i, plan)).join(', ');
  if (plan.join) duck = duckJoin(plan, duckWhere);
  else {
    const filters = [
      plan.range && `within("$timestamp", ${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)})`,
      ...(plan.calendar ?? []).map(duckCalendar),
      ...duckWhere,
    ];
    const filtered = `(SELECT * FROM ${duckSource(plan)} ${filters.some(Boolean) ? `WHERE ${joinAll(filters, 'AND')}` : ''})`;
    const grouped = plan.items.some((i) => i.kind === 'aggregate');
    if (plan.bucket) {
      // Grouped by a duration alone, every bucket of the range has a row
      // (docs "Time buckets"); with a key beside it only the buckets that
      // hold rows.
      duck = `SELECT ${items} FROM bucket_list(${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)}, ${plan.bucket.seconds}) bk ` +
        `LEFT JOIN ${filtered} r ON bucket_of(r."$timestamp", ${plan.bucket.seconds}) = bk.b GROUP BY bk.b`;
    } else {
      duck = `SELECT ${items} FROM ${filtered} r${plan.key ? ` GROUP BY ${plan.key.duck}` : ''}`;
    }
    if (havingPiece) duck += ` HAVING ${havingPiece.duck}`;
    if (plan.order) {
      // NULL first in ascending order, last in descending; rows that tie keep
      // their order, which is the time order of the table's rows, or the
      // key's for groups.
      const tie = grouped ? [] : [`${q('$timestamp')} ASC`];
      duck += ` ORDER BY ${[...plan.order.map((o) => `${duckItem(o.item, plan)} ${o.desc ? 'DESC NULLS LAST' : 'ASC NULLS FIRST'}`), ...tie].join(', ')}`;
      // LIMIT 0 is no limit.
      if (plan.limit) duck += ` LIMIT ${plan.limit}`;
      if (plan.offset) duck += ` OFFSET ${plan.offset}`;
    }
  }
  return { ours: ours.join(' '), duck, order: plan.order ? 'rows' : 'any', tolerant: plan.items.some((i) => i.kind === 'aggregate' && (((i.fn === 'sum' || i.fn === 'avg' || sumsDoubles(i.fn)) && i.column.type === 'double') || quantileInt(i))) };
}

// ASOF JOIN in DuckDB: every column takes its table's last value at or
// before each time of the timeline (the left table's, the right's, both, or
// the steps of RANGE), NULL where the table has no value yet. A column's
// values are its known points, the rows whose cell is not NULL (docs "Rows
// without a value"): DuckDB's ASOF join takes the last row's cell, NULL
// included, so each column is joined on its own over its non-NULL rows. In
// LEFT and RIGHT the table that makes the timeline keeps its own cells, NULL
// included: its columns are read from its rows at their own times. A join
// against a time range reads the rows of that range alone, as the statement
// does (what lies before it is WITH LOOKBACK's).
function duckJoin(plan, duckWhere) {
  const [left, right] = plan.tables;
  const own = { LEFT: 'l', RIGHT: 'r' }[plan.join];
  const inRange = plan.timeline ? ` AND within("$timestamp", ${duckTime(plan.timeline.lo)}, ${duckTime(plan.timeline.hi)})` : '';
  const joins = [];
  const columns = plan.items.slice(1).map((item, i) => {
    const { side, name } = item.column.sourceColumn;
    const table = side === 'l' ? left : right;
    const alias = `c${i}`;
    const rows = side === own ? table : `(SELECT "$timestamp", ${q(name)} FROM ${table} WHERE ${q(name)} IS NOT NULL${inRange})`;
    joins.push(`ASOF LEFT JOIN ${rows} ${alias} ON g.ts >= ${alias}."$timestamp"`);
    return `${alias}.${q(name)} AS ${item.column.duck}`;
  });
  let from;
  if (plan.join === 'LEFT') from = `(SELECT "$timestamp" AS ts FROM ${left}) g`;
  else if (plan.join === 'RIGHT') from = `(SELECT "$timestamp" AS ts FROM ${right}) g`;
  else if (plan.join === 'FULL') from = `(SELECT "$timestamp" AS ts FROM ${left} UNION SELECT "$timestamp" FROM ${right}) g`;
  else from = `(SELECT make_timestamp_ns(range) AS ts FROM range(${plan.timeline.lo}, ${plan.timeline.hi}, ${plan.timeline.step})) g`;
  const where = duckWhere.filter(Boolean);
  return `SELECT * FROM (SELECT g.ts AS "$timestamp"${columns.map((c) => `, ${c}`).join('')} FROM ${from} ${joins.join(' ')}) j${where.length ? ` WHERE ${joinAll(where, 'AND')}` : ''}`;
}

export function pieces(plan) {
  return plan.partition || plan.partitionHaving ? PIECES : ['all'];
}

// What a statement touches, by name, for --skip and for counting failures:
// its kind, and the constructs that the faults known when this generator
// was written sit in.
export function features(plan) {
  const out = new Set([plan.kind]);
  if (FUNCTION_KINDS.includes(plan.kind)) {
    functionFeatures(plan, out);
    return out;
  }
  if (GRID_KINDS.includes(plan.kind)) {
    gridFeatures(plan, out);
    return out;
  }
  if (ASOF_SIDE_KINDS.includes(plan.kind)) {
    asofSideFeatures(plan, out);
    return out;
  }
  if (ASOF_INTERPOLATION_KINDS.includes(plan.kind)) {
    asofInterpolationFeatures(plan, out);
    return out;
  }
  if (WINDOW_KINDS.includes(plan.kind)) {
    windowFeatures(plan, out);
    return out;
  }
  if (CUT_KINDS.includes(plan.kind)) {
    cutFeatures(plan, out);
    return out;
  }
  if (MERGED_KINDS.includes(plan.kind)) {
    mergedFeatures(plan, out);
    return out;
  }
  if (TIME_KINDS.includes(plan.kind)) {
    timeFeatures(plan, out);
    return out;
  }
  if (ASOF_SUBSET_KINDS.includes(plan.kind)) {
    for (const c of [plan.partition, plan.prewhere]) if (c) conditionFeatures(c, out);
    asofSubsetFeatures(plan, out);
    return out;
  }
  for (const c of [plan.where, plan.partition]) if (c) conditionFeatures(c, out);
  const having = plan.partitionHaving ? conditionFeatures(plan.partitionHaving) : new Set();
  if (plan.partitionHaving) {
    out.add('having');
    // The unknown piece of a HAVING over counts alone is HAVING FALSE.
    if (having.has('false_literal') || oursCondition(unknown(plan.partitionHaving)) === 'FALSE') out.add('having_false');
    if (plan.items.some((i) => i.kind === 'aggregate' && i.fn !== 'count')) out.add('having_not');
  }
  // A WHERE that reads TRUE or FALSE as a text (NOT (TRUE) too) over a fill.
  if (plan.bucket && (out.has('false_literal') || out.has('true_literal') || (plan.partition && oursCondition(unknown(plan.partition)) === 'FALSE'))) out.add('fill_false');
  // A condition on $timestamp narrows the range read, and with it the fill.
  if (plan.bucket && [plan.where, plan.partition].some((c) => c && readsColumn(c, TIMESTAMP.name))) out.add('fill_timestamp_where');
  if (plan.kind.startsWith('multi')) {
    const names = new Set(plan.tableColumns.flat());
    const lacking = [...names].filter((name) => plan.tableColumns.some((cols) => !cols.includes(name)));
    if (lacking.some((name) => [plan.where, plan.partition].some((c) => readsColumn(c, name)))) out.add('multi_missing_column');
  }
  // The piece NOT (p), and the unknown piece of an OR, put every test of p
  // under a NOT.
  for (const c of [plan.partition, plan.where && conditionFeatures(plan.where).has('not') ? plan.where : null]) if (c && conditionFeatures(c).has('symbol_equality')) out.add('symbol_under_not');
  // A table that holds none of the selected columns gives no rows among
  // several tables, as the reference says (the drawing gives each table a
  // column, so a replayed older statement is the one way to meet it).
  if (plan.kind === 'multi_rows') {
    const selected = plan.items.filter((i) => i.kind === 'column').map((i) => i.column.name);
    if (plan.tableColumns.some((cols) => !selected.some((n) => cols.includes(n)))) out.add('multi_table_without_columns');
  }
  if (plan.join === 'FULL') out.add('asof_full');
  if (plan.join === 'RANGE') out.add('asof_range');
  if (plan.calendar?.some((f) => f.kind === 'datepart') && plan.calendar.some((f) => f.kind === 'months' || f.kind === 'days')) out.add('datepart_after');
  if (plan.items.some((i) => (i.kind === 'aggregate' || i.kind === 'subselect') && (i.fn === 'sum' || i.fn === 'avg') && i.column.type === 'double')) out.add('double_sum');
  if (plan.items.some((i) => i.kind === 'if' && conditionFeatures(i.condition).has('double_comparison'))) out.add('if_double_comparison');
  if ([plan.where, plan.partition].some((c) => c && conditionFeatures(c).has('cast_epoch'))) out.add('cast_epoch_where');
  if (plan.items.some((i) => i.kind === 'subselect')) out.add('subselect');
  if (plan.items.some((i) => i.kind === 'aggregate' && isEdgeAggregate(i.fn))) out.add('edge_aggregation');
  if (plan.items.some((i) => i.kind === 'aggregate' && i.fn === 'quantile')) out.add('quantile');
  return out;
}

function readsColumn(node, name) {
  if (!node || typeof node !== 'object') return false;
  if (node.kind === 'column' && node.column.name === name) return true;
  return Object.values(node).some((v) => readsColumn(v, name));
}

// Smaller plans that may fail the same way, for reducing a failure: a clause
// dropped, a select item dropped, a condition shrunk.
export function shrinkPlan(plan) {
  if (FUNCTION_KINDS.includes(plan.kind)) return shrinkFunctionPlan(plan);
  if (GRID_KINDS.includes(plan.kind)) return shrinkGridPlan(plan);
  if (ASOF_SIDE_KINDS.includes(plan.kind)) return shrinkAsofSidePlan(plan);
  if (ASOF_INTERPOLATION_KINDS.includes(plan.kind)) return shrinkAsofInterpolationPlan(plan);
  if (WINDOW_KINDS.includes(plan.kind)) return shrinkWindowPlan(plan);
  if (CUT_KINDS.includes(plan.kind)) return shrinkCutPlan(plan);
  if (MERGED_KINDS.includes(plan.kind)) return shrinkMergedPlan(plan);
  if (TIME_KINDS.includes(plan.kind)) return shrinkTimePlan(plan);
  if (ASOF_SUBSET_KINDS.includes(plan.kind)) return shrinkAsofSubsetPlan(plan);
  const out = [];
  const drop = (key, value = null) => plan[key] !== undefined && plan[key] !== null && out.push({ ...plan, [key]: value });
  drop('where');
  if (plan.range && !plan.range.whole && !plan.bucket) drop('range');
  if (plan.offset) drop('offset');
  if (plan.limit) out.push({ ...plan, limit: undefined, offset: null });
  if (plan.calendar?.length > 1) for (let i = 0; i < plan.calendar.length; ++i) out.push({ ...plan, calendar: plan.calendar.filter((_, j) => j !== i) });
  const droppable = plan.items.map((item, i) => i).filter((i) => {
    const item = plan.items[i];
    if (item.kind === 'timestamp' && (plan.bucket || plan.join)) return false;
    if (plan.key && item.column === plan.key) return false;
    if (plan.order?.some((o) => o.item === item)) return false;
    // A WHERE after a join reads the joined columns the statement selects.
    if (plan.join && plan.partition && item.kind === 'column' && oursCondition(plan.partition).includes(item.column.ours)) return false;
    // HAVING reads only the aggregations the statement selects.
    if (plan.partitionHaving && item.kind === 'aggregate' && oursCondition(plan.partitionHaving).includes(oursItem(item))) return false;
    return true;
  });
  // A statement selects more than sub-selects and special columns.
  const plain = (items) => items.some((i) => !['subselect', 'timestamp', 'table'].includes(i.kind));
  // Among several tables each keeps a selected column of its own: one
  // without gives no rows, as the reference says, which is no fault.
  const readsEveryTable = (items) =>
    plan.kind !== 'multi_rows' || plan.tableColumns.every((cols) => items.some((i) => i.kind === 'column' && cols.includes(i.column.name)));
  for (const i of droppable) {
    const items = plan.items.filter((_, j) => j !== i);
    if (plain(items) && readsEveryTable(items)) out.push({ ...plan, items });
  }
  for (const key of ['where', 'partition', 'partitionHaving']) if (plan[key]) for (const c of shrinkCondition(plan[key])) out.push({ ...plan, [key]: c });
  return out;
}
