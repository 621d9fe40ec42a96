// The generator's FULL ASOF JOINs over a range that one table has no row in
// (or a single row, or rows on both sides of it): the rows are the other
// table's, and each column takes its own table's last value at or before
// every row of the range, its own NULL cells too, whether the other table
// has rows there or none (docs "ASOF JOIN"). Checked against DuckDB only.

const SECOND = 1000000000n;

export const ASOF_SIDE_KINDS = ['asof_empty_side'];

const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;

// [lo, hi) around a row of `full` that holds no row of `empty`, or one of
// its rows, or reaching past it on both sides.
function drawRange(random, full, empty) {
  const row = random.pick(full.rows).time;
  const before = empty.rows.filter((r) => r.time <= row).map((r) => r.time);
  const after = empty.rows.filter((r) => r.time > row).map((r) => r.time);
  const wide = 30n * 24n * 3600n * SECOND;
  let lo = before.length ? before[before.length - 1] + 1n : row - wide;
  let hi = after.length ? after[0] : row + wide;
  const shape = random.weighted([[6, 'none'], [2, 'one'], [1, 'both']]);
  if (shape === 'one' && before.length) lo = before[before.length - 1];
  if (shape === 'one' && !before.length && after.length) hi = after[0] + 1n;
  if (shape === 'both') {
    lo = before.length > 1 ? before[before.length - 2] : lo;
    hi = after.length > 1 ? after[1] + 1n : hi;
  }
  // Narrower at times, keeping the row.
  if (random.chance(0.5)) lo += (row - lo) / BigInt(random.int(2, 5));
  if (random.chance(0.5)) hi -= (hi - row - 1n) / BigInt(random.int(2, 5));
  return { lo, hi, shape };
}

export function drawAsofSidePlan(random, tables, plan) {
  const [a, b] = random.shuffle(tables).slice(0, 2);
  const [full, empty] = random.chance(0.5) ? [a, b] : [b, a];
  const [left, right] = random.chance(0.5) ? [full, empty] : [empty, full];
  plan.tables = [left.name, right.name];
  plan.range = drawRange(random, full, empty);
  const pick = (t) => random.shuffle(t.columns).slice(0, random.int(1, 2)).map((c) => ({ table: t.name, name: c.name }));
  plan.columns = [...pick(left), ...pick(right)];
  plan.check = 'none';
  return plan;
}

export function renderAsofSidePlan(plan, oursTime) {
  const [left, right] = plan.tables;
  const { lo, hi } = plan.range;
  const columns = plan.columns.map((c) => `${c.table}.${c.name}`);
  const ours = `SELECT $timestamp, ${columns.join(', ')} FROM ${left} FULL ASOF JOIN ${right} IN RANGE(${oursTime(lo)}, ${oursTime(hi)})`;
  const within = `"$timestamp" >= ${duckTime(lo)} AND "$timestamp" < ${duckTime(hi)}`;
  const joins = plan.columns.map((c, i) => `ASOF LEFT JOIN (SELECT "$timestamp", ${q(c.name)} FROM ${c.table} WHERE ${q(c.name)} IS NOT NULL AND ${within}) c${i} ON g.ts >= c${i}."$timestamp"`);
  const from = `(SELECT "$timestamp" AS ts FROM ${left} WHERE ${within} UNION SELECT "$timestamp" FROM ${right} WHERE ${within}) g`;
  const duck = `SELECT g.ts${plan.columns.map((c, i) => `, c${i}.${q(c.name)}`).join('')} FROM ${from} ${joins.join(' ')}`;
  return { ours, duck, order: 'any', tolerant: false };
}

export function asofSideFeatures(plan, out) {
  out.add('asof_full');
  out.add(`asof_side_${plan.range.shape}`);
}

// A column dropped, while one of each table stays.
export function shrinkAsofSidePlan(plan) {
  return plan.columns
    .map((_, i) => ({ ...plan, columns: plan.columns.filter((__, j) => j !== i) }))
    .filter((p) => plan.tables.every((t) => p.columns.some((c) => c.table === t)));
}
