// The two checks of a statement: every piece against DuckDB over the same
// rows, and the pieces against each other (partitioning): the rows of the
// whole statement are exactly those of p, of NOT (p) and of p unknown; per
// group and per bucket the counts add up, the sums add up, and the minimum
// and maximum are those of the pieces.

import { canonical, duckCell, ourCell, sameCell, show1, table } from '../duckdb/results.mjs';
import { combineEdge, isEdgeAggregate, sumsDoubles } from './edges.mjs';
import { pieces, render } from './statements.mjs';

// Doubles are exact in the drawn rows (quarters, infinities, -0.0 and two
// subnormals), but a sum's order of addition differs between engines and
// between the pieces of a partition: a subnormal added to a quarter is
// absorbed in one order and kept in another, so sums and means of doubles
// are taken within 1e-300 (nothing else in the rows is that small) and a
// relative 1e-12 (a mean's division rounds). Everything else is exact.
const TOLERANCE = { relative: 1e-12, absolute: 1e-300 };

const rowText = (row) => JSON.stringify(row);
const showRow = (row) => row.map((c) => show1(ourCell(c))).join(' | ');

function compareRows(mine, theirs, text, tolerant) {
  const problems = [];
  const [rel, abs] = text.tolerance ? [text.tolerance.relative, text.tolerance.absolute] : tolerant ? [TOLERANCE.relative, TOLERANCE.absolute] : [0, 0];
  if (mine.columns !== theirs.columns) problems.push(`${mine.columns} columns here, ${theirs.columns} in DuckDB`);
  if (text.names && JSON.stringify(mine.names) !== JSON.stringify(text.names)) problems.push(`columns named ${mine.names.join(' | ')} here, ${text.names.join(' | ')} expected`);
  const [a, b] = text.order === 'rows' ? [mine.rows, theirs.rows] : [canonical(mine.rows), canonical(theirs.rows)];
  if (a.length !== b.length) problems.push(`${a.length} rows here, ${b.length} in DuckDB`);
  let shown = 0;
  for (let r = 0; r < Math.min(a.length, b.length) && shown < 3; ++r)
    for (let k = 0; k < Math.min(a[r].length, b[r].length); ++k)
      if (!sameCell(a[r][k], b[r][k], rel, abs)) {
        problems.push(`row ${r} column ${k}: ${show1(a[r][k])} here, ${show1(b[r][k])} in DuckDB (rows: ${a[r].map(show1).join(' | ')} / ${b[r].map(show1).join(' | ')})`);
        ++shown;
        break;
      }
  return problems;
}

// ---- partitioning

function multiset(rows) {
  const out = new Map();
  for (const row of rows) out.set(rowText(row), (out.get(rowText(row)) ?? 0) + 1);
  return out;
}

function rowIdentity(results) {
  const whole = multiset(results.all.rows);
  const parts = multiset(['true', 'false', 'unknown'].flatMap((p) => results[p].rows));
  const problems = [];
  for (const [row, n] of whole) if ((parts.get(row) ?? 0) !== n) problems.push(`the row ${showRow(JSON.parse(row))} is ${n} times in the statement, ${parts.get(row) ?? 0} times in its pieces`);
  for (const [row, n] of parts) if (!whole.has(row)) problems.push(`the row ${showRow(JSON.parse(row))} is ${n} times in the pieces, not in the statement`);
  return problems.slice(0, 5);
}

const INT64 = 1n << 64n;
const wrap = (v) => BigInt.asIntN(64, ((v % INT64) + INT64) % INT64);

// One aggregation's value over the union of the pieces, from theirs.
function combine(fn, cells) {
  const present = cells.filter((c) => c !== null);
  if (fn === 'count') return { kind: 'i', value: cells.reduce((s, c) => s + (c ? c.value : 0n), 0n) };
  if (!present.length) return null;
  const numbers = present.every((c) => typeof c === 'number');
  if (fn === 'sum') {
    if (!numbers) return { kind: 'i', value: wrap(present.reduce((s, c) => s + c.value, 0n)) };
    const total = present.reduce((s, c) => s + c, 0);
    return Number.isNaN(total) ? null : total;
  }
  const value = (c) => (typeof c === 'number' ? c : c.value);
  const pick = fn === 'min' ? (a, b) => (value(b) < value(a) ? b : a) : (a, b) => (value(b) > value(a) ? b : a);
  return present.reduce(pick);
}

// An int64 sum that wraps to the smallest int64 reads as NULL (the int64
// NULL), like a sum of no value: a NULL piece adds 0 or that value.
function intSumAgrees(whole, cells) {
  let possible = [0n];
  for (const c of cells) possible = c === null ? [...possible, ...possible.map((p) => wrap(p - (1n << 63n)))] : possible.map((p) => wrap(p + c.value));
  const lowest = -(1n << 63n);
  if (whole === null) return cells.every((c) => c === null) || possible.includes(lowest);
  return possible.includes(whole.value);
}

// A double sum reads NULL for a piece without a value and for one that holds
// both infinities (NaN is NULL): a NULL piece is either, so a NULL sum over
// the statement agrees with any NULL piece, and a number with the pieces'
// values added.
function doubleSumAgrees(whole, cells) {
  const present = cells.filter((c) => c !== null);
  const total = present.reduce((s, c) => s + c, 0);
  if (whole === null) return present.length < cells.length || Number.isNaN(total);
  return !Number.isNaN(total) && sameCell(whole, total, TOLERANCE.relative, TOLERANCE.absolute);
}

function groupIdentity(plan, results) {
  const keys = plan.items.findIndex((i) => i.kind === 'aggregate');
  const byKey = (rows) => new Map(rows.map((r) => [rowText(r.slice(0, keys)), r.map(ourCell)]));
  const maps = Object.fromEntries(Object.entries(results).map(([p, r]) => [p, byKey(r.rows)]));
  const problems = [];
  const parts = ['true', 'false', 'unknown'];
  const union = new Set(parts.flatMap((p) => [...maps[p].keys()]));
  for (const key of union) if (!maps.all.has(key)) problems.push(`the group ${key} is in a piece, not in the statement`);
  for (const [key, row] of maps.all) {
    if (!union.has(key) && keys > 0) {
      problems.push(`the group ${key} is in the statement, in none of its pieces`);
      continue;
    }
    // Grouped by a duration alone, every piece lays out every bucket.
    if (plan.bucket) for (const p of parts) if (!maps[p].has(key)) problems.push(`the bucket ${key} is missing from the piece where p is ${p}`);
    plan.items.forEach((item, i) => {
      // A mean or a quantile is no combination of its pieces' values.
      if (item.kind !== 'aggregate' || item.fn === 'avg' || item.fn === 'quantile') return;
      const cells = parts.map((p) => maps[p].get(key)?.[i] ?? null);
      const expected = isEdgeAggregate(item.fn) ? combineEdge(item.fn, cells) : combine(item.fn, cells);
      if (expected === undefined) return;
      const tolerant = (item.fn === 'sum' || sumsDoubles(item.fn)) && item.column.type === 'double';
      if (item.fn === 'sum' && item.column.type === 'int' && intSumAgrees(row[i], cells)) return;
      if (tolerant && doubleSumAgrees(row[i], cells)) return;
      if (!sameCell(row[i], expected, tolerant ? TOLERANCE.relative : 0, tolerant ? TOLERANCE.absolute : 0))
        problems.push(`group ${key}, ${item.fn}(${item.column.ours}): ${show1(row[i])} over the statement, ${show1(expected)} from its pieces (${cells.map(show1).join(', ')})`);
    });
  }
  return problems.slice(0, 5);
}

// Runs a plan's pieces on both sides; the problems found, each {what, text}.
// show: print every piece's texts and both results.
export async function checkPlan(plan, probe, duck, show = false) {
  const problems = [];
  const results = {};
  const stats = { statements: 0 };
  for (const piece of pieces(plan)) {
    const text = render(plan, piece);
    stats.statements += 1;
    let ours;
    let unprepared = null;
    try {
      // What the statement reads is made first (`before`: a table to change
      // and its change), and what it made is removed after (`after`).
      // A step may be one that must be refused: {ours, refuse: its code,
      // message: the words its message holds}.
      for (const step of text.before ?? []) {
        const { ours: s, refuse, message } = typeof step === 'string' ? { ours: step } : step;
        const made = await probe.run(s);
        stats.statements += 1;
        const wanted = refuse ?? '0x00000000';
        if (made.code !== wanted || (message && !made.message.includes(message))) {
          const due = refuse ? `, not ${refuse} saying ${JSON.stringify(message)}` : '';
          unprepared = `ours answered ${made.code} ${JSON.stringify(made.message)} to ${s.slice(0, 300)}${due}`;
          break;
        }
      }
      // A statement of a zoned handle runs between two changes of the zone.
      if (text.zone) await probe.run(`!timezone ${text.zone}`);
      if (!unprepared) ours = await probe.run(text.ours);
      if (text.zone) await probe.run('!timezone Etc/UTC');
      for (const s of text.after ?? []) await probe.run(s);
    } catch (e) {
      problems.push({ what: 'probe', piece, text, detail: e.message });
      return { problems, stats, crashed: true };
    }
    if (unprepared) {
      problems.push({ what: 'refused', piece, text, detail: unprepared });
      continue;
    }
    // A statement the reference refuses is refused with its code.
    if (text.refuse) {
      if (ours.code !== text.refuse) problems.push({ what: 'refused', piece, text, detail: `ours answered ${ours.code} ${JSON.stringify(ours.message)}, not ${text.refuse}` });
      continue;
    }
    if (ours.code !== '0x00000000') {
      problems.push({ what: 'refused', piece, text, detail: `ours answered ${ours.code} ${JSON.stringify(ours.message)}` });
      continue;
    }
    results[piece] = ours;
    const mine = { columns: ours.columns.length, names: ours.columns, rows: ours.rows.map((r) => r.map(ourCell)) };
    let theirs;
    try {
      const reader = await duck.runAndReadAll(text.duck);
      const types = reader.columnTypes().map(String);
      theirs = { columns: reader.columnNames().length, rows: reader.getRows().map((row) => row.map((v, i) => duckCell(v, types[i]))) };
    } catch (e) {
      problems.push({ what: 'generator', piece, text, detail: `DuckDB refused its statement: ${e.message}` });
      continue;
    }
    for (const detail of compareRows(mine, theirs, text, text.tolerant)) problems.push({ what: 'duckdb', piece, text, detail });
    if (show) {
      console.log(`piece ${piece}\n  ours:   ${text.ours}\n  duckdb: ${text.duck}`);
      console.log(`  ours:\n${table(ours.columns, mine.rows)}\n  DuckDB:\n${table(ours.columns, theirs.rows)}`);
    }
  }
  // A plan whose pieces each read rows of their own (a change of a copy) is
  // checked against DuckDB alone.
  if (plan.check !== 'none' && pieces(plan).length > 1 && Object.keys(results).length === 4) {
    const found = plan.check === 'groups' ? groupIdentity(plan, results) : rowIdentity(results);
    for (const detail of found) problems.push({ what: 'partition', piece: 'all', text: render(plan), detail });
  }
  return { problems, stats };
}
