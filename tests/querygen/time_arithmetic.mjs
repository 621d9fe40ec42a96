// The generator's time arithmetic: a time plus or minus a span, another time
// read from the epoch (docs "Operators"), over time columns and $timestamp,
// in every clause that takes one, on a UTC handle or a zoned one:
// - time_rows: the select list and WHERE or PREWHERE (the nodes' conditions);
// - time_having: HAVING over first and last of times;
// - time_change: DELETE, and UPDATE's WHERE and values, on a copy of a table
//   made for the statement; now and then with a test whose types do not fit,
//   which refuses the change.
// DuckDB's text follows the reference where the two differ: a time minus a
// later one is the epoch (time_minus, statements.mjs); the handle's zone moves
// what is shown, never what a condition compares, and leaves a time AT TIME
// ZONE made, or such a time moved by a span, as it is. The rows and HAVING
// kinds are partitioned too (p, NOT (p), p unknown); a change's pieces each
// change a copy of their own, checked against DuckDB.

import { column, conditionFeatures, drawCondition, drawSpanAtom, drawSpanExpr, duckCondition, duckExpr, oursCondition, oursExpr, shrinkCondition, timeLiteral } from './conditions.mjs';
import { oursTableStatements } from './tables.mjs';
import { oursTime } from './values.mjs';

export const TIME_KINDS = ['time_rows', 'time_having', 'time_change'];

const SECOND = 1000000000n;
const HOUR = 3600n * SECOND;
const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;
const TIMESTAMP = { name: '$timestamp', type: 'time', ours: '$timestamp', duck: q('$timestamp') };
// The zones whose clock changes the tables crowd at (tables.mjs, ANCHORS).
const ZONES = ['Europe/Paris', 'America/New_York', 'Australia/Sydney', 'Asia/Kolkata'];

const columnOf = (c) => ({ ...c, ours: c.name, duck: q(c.name) });

function contextOf(table, columns, range) {
  return {
    columns: [...columns, TIMESTAMP],
    values: (c) => (c.name === TIMESTAMP.name ? table.rows.map((r) => r.time) : table.rows.map((r) => r.values[table.columns.findIndex((o) => o.name === c.name)])),
    anchors: table.anchors,
    range,
  };
}

function drawRange(random, table) {
  if (!random.chance(0.4)) return null;
  const lo = random.pick(table.rows).time - BigInt(random.int(0, 48)) * HOUR;
  return { lo, hi: lo + BigInt(random.int(1, 96)) * HOUR };
}

// Whether the times of an expression are wall-clock times AT TIME ZONE
// made: the handle's zone leaves them as they are (docs "The handle's time
// zone"); a sum is local when a side is, a difference when its left is.
function local(e) {
  if (e.kind === 'zone') return true;
  if (e.kind === 'arith' && e.type === 'time') return e.op === '+' ? local(e.left) || local(e.right) : local(e.left);
  return false;
}

// An item's DuckDB text as the handle shows it.
function shown(duck, type, zone, isLocal = false) {
  return zone && type === 'time' && !isLocal ? `local_time('${zone}', ${duck})` : duck;
}

const within = (range) => range && `"$timestamp" >= ${duckTime(range.lo)} AND "$timestamp" < ${duckTime(range.hi)}`;
const oursRange = (range) => (range ? ` IN RANGE(${oursTime(range.lo)}, ${oursTime(range.hi)})` : '');
const joinAll = (parts, word) => parts.filter(Boolean).map((p) => `(${p})`).join(` ${word} `);

// ---- time_rows: the select list, WHERE and PREWHERE

function drawTimeRows(random, tables, plan) {
  const table = random.pick(tables);
  const columns = table.columns.map(columnOf);
  const times = [TIMESTAMP, ...columns.filter((c) => c.type === 'time')];
  plan.table = table.name;
  plan.zone = random.chance(0.5) ? random.pick(ZONES) : null;
  plan.range = drawRange(random, table);
  const ctx = contextOf(table, columns, plan.range);
  // A plain column beside the times: a select list of special columns alone
  // is refused.
  plan.items = [{ kind: 'timestamp' }, ...random.shuffle(columns).slice(0, random.int(1, 3)).map((c) => ({ kind: 'column', column: c }))];
  for (let n = random.int(1, 3); n > 0; --n) {
    const c = random.pick(times);
    // The time between two times is a span from the epoch: on a zoned handle
    // it is shown moved as any time, which DuckDB's zones cannot follow below
    // the epoch, so it stands on UTC handles alone.
    const other = random.pick(times.filter((o) => o !== c));
    const between = !plan.zone && other && random.chance(0.25);
    const expr = between ? { kind: 'arith', type: 'time', op: '-', left: column(c), right: column(other) } : drawSpanExpr(random, c).expr;
    // An item twice is refused (its column names must be unique).
    if (!plan.items.some((i) => i.kind === 'expr' && oursExpr(i.expr) === oursExpr(expr))) plan.items.push({ kind: 'expr', expr });
  }
  plan.clause = random.chance(0.4) ? 'PREWHERE' : 'WHERE';
  plan.where = random.chance(0.3) ? drawCondition(random, ctx, { depth: 1, matches: true, spans: true }) : null;
  plan.partition = drawCondition(random, ctx, { depth: random.int(0, 3), matches: true, constants: true, spans: true });
  plan.check = 'rows';
}

function oursItem(item) {
  if (item.kind === 'timestamp') return '$timestamp';
  if (item.kind === 'column') return item.column.ours;
  if (item.kind === 'expr') return oursExpr(item.expr);
  return `${item.fn}(${item.column.ours})`;
}

function duckItem(item, zone) {
  if (item.kind === 'timestamp') return shown(TIMESTAMP.duck, 'time', zone);
  if (item.kind === 'column') return shown(item.column.duck, item.column.type, zone);
  if (item.kind === 'expr') return shown(duckExpr(item.expr), 'time', zone, local(item.expr));
  return shown(duckAggregate(item), item.fn === 'count' ? 'int' : item.column.type, zone);
}

function renderTimeRows(plan, piece) {
  const conditions = [plan.where && oursCondition(plan.where), piece?.ours];
  const clause = conditions.some(Boolean) ? ` ${plan.clause} ${joinAll(conditions, 'AND')}` : '';
  const ours = `SELECT ${plan.items.map(oursItem).join(', ')} FROM ${plan.table}${oursRange(plan.range)}${clause}`;
  const filters = [within(plan.range), plan.where && duckCondition(plan.where), piece?.duck];
  const rows = `(SELECT * FROM ${plan.table}${filters.some(Boolean) ? ` WHERE ${joinAll(filters, 'AND')}` : ''})`;
  const duck = `SELECT ${plan.items.map((i) => duckItem(i, plan.zone)).join(', ')} FROM ${rows} r`;
  return { ours, duck, order: 'any', zone: plan.zone ?? undefined };
}

// ---- time_having: HAVING over first and last of times

function duckAggregate({ fn, column: c }) {
  if (fn === 'count') return `count(${c.duck})`;
  if (c.name === TIMESTAMP.name) return `${fn === 'first' ? 'min' : 'max'}(${c.duck})`;
  return `${fn === 'first' ? 'arg_min' : 'arg_max'}(${c.duck}, "$timestamp") FILTER (WHERE ${c.duck} IS NOT NULL)`;
}

function drawTimeHaving(random, tables, plan) {
  const table = random.pick(tables);
  const columns = table.columns.map(columnOf);
  const times = [TIMESTAMP, ...columns.filter((c) => c.type === 'time')];
  plan.table = table.name;
  plan.key = random.pick(columns.filter((c) => c.type !== 'double'));
  plan.zone = random.chance(0.4) ? random.pick(ZONES) : null;
  plan.range = drawRange(random, table);
  const aggregations = [{ kind: 'aggregate', fn: 'count', column: random.pick(columns) }];
  for (const c of random.shuffle(times).slice(0, random.int(1, times.length)))
    for (const fn of random.shuffle(['first', 'last']).slice(0, random.int(1, 2))) aggregations.push({ kind: 'aggregate', fn, column: c });
  plan.items = [{ kind: 'column', column: plan.key }, ...aggregations];
  plan.where = random.chance(0.3) ? drawCondition(random, contextOf(table, columns, plan.range), { depth: 1, matches: true, spans: true }) : null;
  // HAVING reads the aggregations the statement selects: the times moved by
  // spans, the spans between them, IS NULL.
  const timed = aggregations.filter((a) => a.fn !== 'count').map((a) => ({ name: `${a.fn}(${a.column.name})`, type: 'time', ours: oursItem(a), duck: duckAggregate(a), of: a.column }));
  const values = contextOf(table, columns, plan.range).values;
  const ctx = { columns: timed, values: (c) => values(c.of), anchors: table.anchors };
  const atom = (r, context) => {
    const c = r.pick(context.columns);
    if (r.chance(0.2)) return { kind: 'isnull', of: column(c), negated: r.chance(0.5) };
    if (r.chance(0.15)) return { kind: 'compare', op: r.pick(['<', '>=', '=']), left: column(c), right: timeLiteral(r, context, c) };
    return drawSpanAtom(r, context, c, { zones: false });
  };
  plan.partitionHaving = drawCondition(random, ctx, { depth: random.int(0, 2), atom });
  plan.check = 'rows';
}

function renderTimeHaving(plan, piece) {
  const where = plan.where ? ` WHERE ${oursCondition(plan.where)}` : '';
  const having = piece ? ` HAVING ${piece.ours}` : '';
  const ours = `SELECT ${plan.items.map(oursItem).join(', ')} FROM ${plan.table}${oursRange(plan.range)}${where} GROUP BY ${plan.key.ours}${having}`;
  const filters = [within(plan.range), plan.where && duckCondition(plan.where)];
  const rows = `(SELECT * FROM ${plan.table}${filters.some(Boolean) ? ` WHERE ${joinAll(filters, 'AND')}` : ''})`;
  const duck = `SELECT ${plan.items.map((i) => duckItem(i, plan.zone)).join(', ')} FROM ${rows} r GROUP BY ${plan.key.duck}${piece ? ` HAVING ${piece.duck}` : ''}`;
  return { ours, duck, order: 'any', zone: plan.zone ?? undefined };
}

// ---- time_change: DELETE and UPDATE on a copy

function drawTimeChange(random, tables, plan) {
  const table = random.pick(tables);
  // Symbol columns need their tables of symbols: the copy leaves them out.
  const columns = table.columns.filter((c) => c.type !== 'symbol').map(columnOf);
  plan.table = table.name;
  plan.columns = columns;
  plan.range = drawRange(random, table);
  plan.change = random.chance(0.5) ? 'DELETE' : 'UPDATE';
  if (plan.change === 'UPDATE') {
    // Time columns take their time moved by spans (a value reads no
    // $timestamp); the others a constant or a sum.
    plan.assignments = random.shuffle(columns).slice(0, random.int(1, 2)).map((c) => {
      if (c.type === 'time') return { column: c, value: drawSpanExpr(random, c, { zones: false }).expr };
      if (c.type === 'int') return { column: c, value: { kind: 'arith', type: 'int', op: '+', left: column(c), right: { kind: 'literal', type: 'int', value: { type: 'int', v: 100n } } } };
      if (c.type === 'double') return { column: c, value: { kind: 'literal', type: 'double', value: { type: 'double', v: 0.25 } } };
      return { column: c, value: { kind: 'literal', type: 'string', value: { type: 'string', v: 'changed' } } };
    });
    if (!plan.assignments.length) plan.change = 'DELETE';
  }
  plan.partition = drawCondition(random, contextOf(table, columns, plan.range), { depth: random.int(0, 2), matches: true, spans: true });
  // Each piece changes a copy of its own: no partition of the rows read.
  plan.check = 'none';
  // Now and then, in place of the condition, a test whose types do not fit:
  // the change is refused before anything is sent, with SELECT's code and
  // message, and the copy keeps its rows (where the nodes made NULL of it,
  // IS NULL of it held on every row). Alone, as a condition that folds to a
  // constant (TRUE OR ...) is not checked, in SELECT as in a change.
  if (random.chance(0.1)) {
    plan.refusal = drawRefusal(random, columns);
    plan.partition = null;
  }
}

// A test the types refuse, and the words its refusal begins with.
function drawRefusal(random, columns) {
  const times = [TIMESTAMP, ...columns.filter((c) => c.type === 'time')];
  const numbers = columns.filter((c) => c.type === 'int' || c.type === 'double');
  const texts = columns.filter((c) => c.type === 'string');
  const forms = [
    ...times.map((c) => () => {
      const other = random.pick(times);
      return random.pick([
        { ours: `${c.ours} * ${other.ours} IS NULL`, message: 'Cannot apply * to timestamp' },
        { ours: `-${c.ours} < 2024-01-01T00:00:00`, message: 'Cannot apply the minus sign to timestamp' },
        { ours: `(${c.ours} % 1970-01-02) IS NULL`, message: 'Cannot apply % to timestamp' },
        { ours: `${c.ours} / 2 > 2024-01-01T00:00:00`, message: 'Cannot apply / to timestamp' },
      ]);
    }),
    ...numbers.map((c) => () => ({ ours: `${c.ours} = 'a'`, message: `Cannot compare ${c.type === 'int' ? 'int64' : 'double'} to string.` })),
    ...texts.map((c) => () => ({ ours: `${c.ours} + 1 > 2`, message: 'Expected arithmetic type, got string.' })),
  ];
  return { ...random.pick(forms)(), code: '0xC2000042' };
}

function renderTimeChange(plan, piece, pieceName) {
  const copy = `tc_${plan.seed}_${plan.index}_${pieceName}`;
  const source = plan.source;
  const made = oursTableStatements({ name: copy, shard: source.shard, columns: source.columns, rows: source.rows });
  const test = plan.refusal?.ours ?? piece?.ours;
  const where = test ? ` WHERE ${test}` : '';
  const change =
    plan.change === 'DELETE'
      ? `DELETE FROM ${copy}${oursRange(plan.range)}${where}`
      : `UPDATE ${copy} SET ${plan.assignments.map((a) => `${a.column.ours} = ${oursExpr(a.value)}`).join(', ')}${oursRange(plan.range)}${where}`;
  const names = ['$timestamp', ...plan.columns.map((c) => c.ours)];
  const ours = `SELECT ${names.join(', ')} FROM ${copy}`;
  // The rows the change reads: in the range, where the piece's test holds.
  const chosen = `COALESCE(${joinAll([within(plan.range), piece?.duck], 'AND') || 'TRUE'}, FALSE)`;
  const value = (c) => {
    const a = plan.assignments?.find((x) => x.column.name === c.name);
    return a ? `CASE WHEN ${chosen} THEN ${duckExpr(a.value)} ELSE ${c.duck} END` : c.duck;
  };
  const kept = `SELECT "$timestamp", ${plan.columns.map((c) => c.duck).join(', ')} FROM ${plan.table}`;
  // A refused change leaves the copy as it was made.
  if (plan.refusal) {
    const refused = { ours: change, refuse: plan.refusal.code, message: plan.refusal.message };
    return { ours, duck: kept, order: 'any', before: [...made, refused], after: [`DROP TABLE ${copy}`] };
  }
  const duck =
    plan.change === 'DELETE'
      ? `${kept} WHERE NOT ${chosen}`
      : `SELECT "$timestamp", ${plan.columns.map(value).join(', ')} FROM ${plan.table}`;
  return { ours, duck, order: 'any', before: [...made, change], after: [`DROP TABLE ${copy}`] };
}

// ---- the kinds

export function drawTimePlan(random, tables, plan) {
  if (plan.kind === 'time_rows') drawTimeRows(random, tables, plan);
  else if (plan.kind === 'time_having') drawTimeHaving(random, tables, plan);
  else drawTimeChange(random, tables, plan);
  const table = tables.find((t) => t.name === plan.table);
  // The copy's rows: the table's, its symbol columns left out.
  if (plan.kind === 'time_change') {
    const kept = table.columns.map((c, i) => [c, i]).filter(([c]) => c.type !== 'symbol');
    plan.source = { shard: table.shard, columns: kept.map(([c]) => c), rows: table.rows.map((r) => ({ time: r.time, values: kept.map(([, i]) => r.values[i]) })) };
  }
  plan.tables = [plan.table];
  plan.tableColumns = [table.columns.map((c) => c.name)];
  return plan;
}

// piece: the condition of the piece on both sides, or null; pieceName: its
// name (all, true, false, unknown).
export function renderTimePlan(plan, piece, pieceName) {
  if (plan.kind === 'time_rows') return renderTimeRows(plan, piece);
  if (plan.kind === 'time_having') return renderTimeHaving(plan, piece);
  return renderTimeChange(plan, piece, pieceName);
}

export function shrinkTimePlan(plan) {
  const out = [];
  const without = (key) => plan[key] && out.push({ ...plan, [key]: null });
  without('where');
  without('range');
  without('refusal');
  without('zone');
  if (plan.kind === 'time_rows')
    for (let i = 1; i < plan.items.length; ++i) {
      const items = plan.items.filter((_, j) => j !== i);
      if (items.some((x) => x.kind === 'column')) out.push({ ...plan, items });
    }
  if (plan.kind === 'time_having' && plan.items.length > 3) {
    // HAVING reads the aggregations it names: only the others go.
    const text = oursCondition(plan.partitionHaving);
    for (let i = 1; i < plan.items.length; ++i) if (!text.includes(oursItem(plan.items[i]))) out.push({ ...plan, items: plan.items.filter((_, j) => j !== i) });
  }
  if (plan.assignments?.length > 1) for (let i = 0; i < plan.assignments.length; ++i) out.push({ ...plan, assignments: plan.assignments.filter((_, j) => j !== i) });
  for (const key of ['partition', 'partitionHaving']) if (plan[key]) for (const c of shrinkCondition(plan[key])) out.push({ ...plan, [key]: c });
  return out;
}

export function timeFeatures(plan, out) {
  for (const c of [plan.where, plan.partition, plan.partitionHaving]) if (c) conditionFeatures(c, out);
  if (plan.zone) out.add('zoned_handle');
  if (plan.clause === 'PREWHERE') out.add('prewhere');
  if (plan.change) out.add(plan.change.toLowerCase());
  if (plan.refusal) out.add('change_refused');
  if (plan.items?.some((i) => i.kind === 'expr' && local(i.expr))) out.add('zoned_span_item');
}
