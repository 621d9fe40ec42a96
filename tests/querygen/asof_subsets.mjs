// The generator's ASOF joins of several tables, with every subset of their
// tables selected (a table none of whose columns the statement selects
// among them): LEFT with one table on the left and one or more on the right,
// RIGHT the other way round, FULL of one table on each side, and ASOF JOIN
// RANGE over all of them; rows or aggregations of the joined rows, beside a
// WHERE after the join (over $timestamp, time arithmetic and the columns
// selected) or a PREWHERE on $timestamp, which the nodes apply to each
// table's rows before the join.
//
// DuckDB's text follows the reference (docs "ASOF JOIN", "Rows without a
// value"): each column takes its table's last non-NULL value at or before
// every time of the timeline; in LEFT and RIGHT the table of the timeline
// keeps its own cells, NULL included. A PREWHERE makes the timeline of its
// table again from the rows it keeps, where one of the table's cells is not
// NULL (the ASOF stage's rebuilt timeline), so it is drawn where no row of a
// timeline's table is NULL in every cell. A WHERE is partitioned too (p,
// NOT (p), p unknown); a PREWHERE changes the values joined, and is checked
// against DuckDB alone.

import { drawCondition, duckCondition, oursCondition, shrinkCondition } from './conditions.mjs';
import { oursTime } from './values.mjs';

export const ASOF_SUBSET_KINDS = ['asof_subsets'];

const SECOND = 1000000000n;
const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;
const TIMESTAMP = { name: '$timestamp', type: 'time', ours: '$timestamp', duck: q('$timestamp') };
const SUMS = { relative: 1e-12, absolute: 1e-300 };

const joinedColumn = (table, c) => ({ ...c, table: table.name, ours: `${table.name}.${c.name}`, duck: q(`${table.name}_${c.name}`) });

// The sides of a join over the seed's tables: the timeline's side holds one
// table (both sides for FULL), the other side one or more.
function drawSides(random, tables) {
  const order = random.shuffle(tables);
  const join = random.weighted([[3, 'LEFT'], [3, 'RIGHT'], [2, 'FULL'], [3, 'RANGE']]);
  if (join === 'RANGE') return { join, left: order.slice(0, random.int(2, order.length)), right: [] };
  if (join === 'FULL') return { join, left: [order[0]], right: [order[1]] };
  const many = order.slice(1, random.int(2, order.length));
  return join === 'LEFT' ? { join, left: [order[0]], right: many } : { join, left: many, right: [order[0]] };
}

export function drawAsofSubsetPlan(random, tables, plan) {
  const { join, left, right } = drawSides(random, tables);
  const joined = [...left, ...right];
  plan.join = join;
  plan.left = left.map((t) => t.name);
  plan.right = right.map((t) => t.name);
  plan.tables = joined.map((t) => t.name);
  plan.tableColumns = joined.map((t) => t.columns.map((c) => c.name));
  // Each table's columns selected, none at times; one at least in all.
  let picked = joined.flatMap((t) => random.shuffle(t.columns).slice(0, random.int(0, 2)).map((c) => joinedColumn(t, c)));
  if (!picked.length) {
    const t = random.pick(joined);
    picked = [joinedColumn(t, random.pick(t.columns))];
  }
  plan.columns = picked;
  plan.source = joined.map((t) => ({ name: t.name, columns: t.columns }));
  if (join === 'RANGE') {
    const start = random.pick(random.pick(joined).rows).time;
    const step = BigInt(random.pick([60, 900, 3600, 6 * 3600])) * SECOND;
    plan.timeline = { lo: start, hi: start + step * BigInt(random.int(1, 60)), step };
  }
  const numeric = picked.filter((c) => c.type === 'int' || c.type === 'double');
  plan.aggregations = random.chance(0.3)
    ? [{ fn: 'count', column: random.pick(picked) }, ...random.shuffle(numeric).slice(0, 2).map((c) => ({ fn: random.pick(['sum', 'min', 'max']), column: c }))]
    : null;
  const values = (c) => {
    if (c.name === TIMESTAMP.name) return joined.flatMap((t) => t.rows.map((r) => r.time));
    const t = joined.find((x) => x.name === c.table);
    const i = t.columns.findIndex((o) => o.name === c.name);
    return t.rows.map((r) => r.values[i]);
  };
  const anchors = joined.flatMap((t) => t.anchors);
  // A timeline table's row whose cells are all NULL is on the timeline a
  // PREWHERE makes again only where the nodes evaluate it, not where it
  // became a time range (which the ASOF stage cannot tell apart): such
  // tables take a WHERE.
  const timelines = { LEFT: left, RIGHT: right, FULL: joined, RANGE: [] }[join];
  const allNull = (t) => t.rows.some((r) => r.values.every((v) => v === null || v === ''));
  if (!timelines.some(allNull) && random.chance(0.3)) {
    // The nodes apply a PREWHERE to each table's rows: on the row time,
    // every table has one.
    plan.prewhere = drawCondition(random, { columns: [TIMESTAMP], values, anchors }, { depth: random.int(0, 2), spans: true });
    plan.check = 'none';
  } else {
    plan.partition = drawCondition(random, { columns: [...picked, TIMESTAMP], values, anchors }, { depth: random.int(0, 2), matches: true, spans: true });
    plan.check = plan.aggregations ? 'groups' : 'rows';
  }
  // The items the partition reads back (checks.mjs): $timestamp first, or
  // the aggregations alone.
  plan.items = plan.aggregations
    ? plan.aggregations.map((a) => ({ kind: 'aggregate', fn: a.fn, column: a.column }))
    : [{ kind: 'timestamp' }, ...picked.map((c) => ({ kind: 'column', column: c }))];
  return plan;
}

function oursItem(item) {
  if (item.kind === 'timestamp') return '$timestamp';
  if (item.kind === 'column') return item.column.ours;
  return `${item.fn}(${item.column.ours})`;
}

function duckAggregate({ fn, column: c }) {
  if (fn === 'count') return `count(${c.duck})`;
  if (fn === 'sum') return c.type === 'int' ? `wrap64(sum(${c.duck}))` : `dn(sum(${c.duck}))`;
  return `${fn}(${c.duck})`;
}

const joinAll = (parts, word) => parts.filter(Boolean).map((p) => `(${p})`).join(` ${word} `);

// The rows DuckDB joins: each table's rows that the PREWHERE keeps, within
// the RANGE join's time range.
function duckRows(plan, table) {
  const filters = [plan.prewhere && duckCondition(plan.prewhere), plan.timeline && `"$timestamp" >= ${duckTime(plan.timeline.lo)} AND "$timestamp" < ${duckTime(plan.timeline.hi)}`];
  return `(SELECT * FROM ${table}${filters.some(Boolean) ? ` WHERE ${joinAll(filters, 'AND')}` : ''})`;
}

// A timeline table's times: all its rows, or, under a PREWHERE, those that
// hold a cell that is not NULL.
function duckTimeline(plan, table) {
  const t = plan.source.find((x) => x.name === table);
  const held = plan.prewhere ? ` WHERE ${t.columns.map((c) => `${q(c.name)} IS NOT NULL`).join(' OR ')}` : '';
  return `SELECT "$timestamp" AS ts FROM ${duckRows(plan, table)} tl${held}`;
}

function duckJoined(plan) {
  const own = { LEFT: plan.left[0], RIGHT: plan.right[0] }[plan.join];
  let from;
  if (plan.join === 'LEFT') from = `(${duckTimeline(plan, plan.left[0])}) g`;
  else if (plan.join === 'RIGHT') from = `(${duckTimeline(plan, plan.right[0])}) g`;
  else if (plan.join === 'FULL') from = `(${duckTimeline(plan, plan.left[0])} UNION ${duckTimeline(plan, plan.right[0])}) g`;
  else from = `(SELECT make_timestamp_ns(range) AS ts FROM range(${plan.timeline.lo}, ${plan.timeline.hi}, ${plan.timeline.step})) g`;
  const joins = plan.columns.map((c, i) => {
    const rows = c.table === own ? duckRows(plan, c.table) : `(SELECT "$timestamp", ${q(c.name)} FROM ${duckRows(plan, c.table)} s WHERE ${q(c.name)} IS NOT NULL)`;
    return `ASOF LEFT JOIN ${rows} c${i} ON g.ts >= c${i}."$timestamp"`;
  });
  // The timeline's own table keeps its own cells: its rows are at the
  // timeline's times, so an exact match is its row.
  const cells = plan.columns.map((c, i) => `, c${i}.${q(c.name)} AS ${c.duck}`).join('');
  return `(SELECT g.ts AS "$timestamp"${cells} FROM ${from} ${joins.join(' ')}) j`;
}

export function renderAsofSubsetPlan(plan, piece) {
  const items = plan.items.map(oursItem).join(', ');
  const from = plan.join === 'RANGE'
    ? `FROM ${plan.left.join(', ')} ASOF JOIN RANGE(${oursTime(plan.timeline.lo)}, ${oursTime(plan.timeline.hi)}, ${plan.timeline.step / SECOND}s)`
    : `FROM ${plan.left.join(', ')} ${plan.join} ASOF JOIN ${plan.right.join(', ')}`;
  const prewhere = plan.prewhere ? ` PREWHERE ${oursCondition(plan.prewhere)}` : '';
  const where = piece ? ` WHERE ${piece.ours}` : '';
  const ours = `SELECT ${items} ${from}${prewhere}${where}`;
  const duckItems = plan.items.map((i) => (i.kind === 'timestamp' ? TIMESTAMP.duck : i.kind === 'column' ? i.column.duck : duckAggregate(i))).join(', ');
  const duck = `SELECT ${duckItems} FROM ${duckJoined(plan)}${piece ? ` WHERE ${piece.duck}` : ''}`;
  const tolerant = plan.items.some((i) => i.fn === 'sum' && i.column.type === 'double');
  return { ours, duck, order: 'any', tolerant, tolerance: tolerant ? SUMS : undefined };
}

export function asofSubsetFeatures(plan, out) {
  out.add(`asof_subset_${plan.join.toLowerCase()}`);
  if (plan.tables.some((t) => !plan.columns.some((c) => c.table === t))) out.add('asof_table_unselected');
  if (plan.prewhere) out.add('asof_prewhere');
  // A PREWHERE on $timestamp may leave none of the RANGE join's range:
  // nothing is read, and the steps stand, NULL.
  if (plan.prewhere && plan.join === 'RANGE') out.add('asof_range_prewhere');
  if (plan.aggregations) out.add('asof_aggregation');
}

// A column dropped (one stays, and those the condition reads), or the
// condition shrunk.
export function shrinkAsofSubsetPlan(plan) {
  const out = [];
  const text = plan.partition ? oursCondition(plan.partition) : '';
  if (!plan.aggregations && plan.columns.length > 1)
    for (let i = 0; i < plan.columns.length; ++i) {
      if (text.includes(plan.columns[i].ours)) continue;
      const columns = plan.columns.filter((_, j) => j !== i);
      out.push({ ...plan, columns, items: [{ kind: 'timestamp' }, ...columns.map((c) => ({ kind: 'column', column: c }))] });
    }
  for (const key of ['partition', 'prewhere']) if (plan[key]) for (const c of shrinkCondition(plan[key])) out.push({ ...plan, [key]: c });
  return out;
}
