// The generator's ASOF JOIN RANGE ... INTERPOLATE(method = linear): numeric
// columns of one table at a timeline whose times fall to the nanosecond
// between the table's rows (rows that are themselves apart by seconds to
// hours, some a few nanoseconds off the second), under every limit
// direction. DuckDB computes each value as the reference gives it
// ("INTERPOLATE"), and the two must agree to the last bit:
// - a time at a value's own time takes that value; before the first value
//   and after the last, the nearest one where the direction fills them
//   (FORWARD by default: those after the last), else NULL;
// - between a at t0 and b at t1, u = (t - t0) / (t1 - t0), both distances
//   exact in nanoseconds, divided as doubles; u * b + (1 - u) * a when a and
//   b lie on either side of 0 (or one is 0), else a + u * (b - a), never
//   beyond b;
// - an int64 computed so is rounded to the nearest, a half away from zero
//   (NULL when not finite or past the int64 range).
// The values a column takes in the range are finite (DuckDB orders NaN
// above every number, where the reference's comparisons are false).
// Checked against DuckDB only.

const SECOND = 1000000000n;

export const ASOF_INTERPOLATION_KINDS = ['asof_interpolate'];

const q = (name) => `"${name}"`;

// A range over some rows of the table, whose numeric columns are finite
// there; null when none is.
function drawRange(random, table, columns) {
  for (let attempt = 0; attempt < 8; attempt += 1) {
    const first = random.int(0, table.rows.length - 1);
    const last = Math.min(table.rows.length - 1, first + random.int(1, 12));
    const lo = table.rows[first].time - BigInt(random.pick([0, 0, random.int(1, 3600)])) * SECOND;
    const hi = table.rows[last].time + BigInt(random.pick([1, 1, random.int(2, 3600e9)]));
    const inside = table.rows.filter((r) => r.time >= lo && r.time < hi);
    const finite = columns.filter((c) => inside.every((r) => {
      const v = r.values[table.columns.indexOf(c)];
      return v === null || typeof v === 'bigint' || Number.isFinite(v);
    }));
    if (finite.length) return { lo, hi, columns: finite };
  }
  return null;
}

export function drawAsofInterpolationPlan(random, tables, plan) {
  const table = random.pick(tables);
  const numeric = table.columns.filter((c) => c.type === 'int' || c.type === 'double');
  const range = drawRange(random, table, random.shuffle(numeric).slice(0, random.int(1, numeric.length)));
  plan.tables = [table.name];
  plan.check = 'none';
  if (!range) {
    plan.range = { lo: table.rows[0].time, hi: table.rows[0].time + 1n, columns: numeric.slice(0, 1) };
  } else {
    plan.range = range;
  }
  plan.columns = plan.range.columns.map((c) => ({ name: c.name, type: c.type }));
  // A step of whole units, or one with nanoseconds that lands between rows.
  const span = plan.range.hi - plan.range.lo;
  const steps = random.int(1, 24);
  const step = random.chance(0.5) ? span / BigInt(steps) + 1n : (span / BigInt(steps) / SECOND + 1n) * SECOND;
  plan.step = step > 0n ? step : 1n;
  plan.begin = plan.range.lo + (random.chance(0.5) ? BigInt(random.int(0, 999999999)) : 0n);
  if (plan.begin >= plan.range.hi) plan.begin = plan.range.lo;
  plan.direction = random.pick([null, 'NONE', 'FORWARD', 'BACKWARD', 'BOTH']);
  return plan;
}

// The timeline: begin, begin + step, ... before the end of the range.
function timeline(plan) {
  const out = [];
  for (let t = plan.begin; t < plan.range.hi; t += plan.step) out.push(t);
  return out;
}

// DuckDB's value of one column at g.ts, from its last value at or before it
// (p) and its first after (n), as the reference gives it.
function duckValue(plan, column, i) {
  const backward = plan.direction === 'BACKWARD' || plan.direction === 'BOTH';
  const forward = plan.direction === null || plan.direction === 'FORWARD' || plan.direction === 'BOTH';
  const [pt, pv, nt, nv] = [`p${i}.t`, `p${i}.v`, `n${i}.t`, `n${i}.v`];
  const u = `(CAST(g.ts - ${pt} AS DOUBLE) / CAST(${nt} - ${pt} AS DOUBLE))`;
  const [a, b] = [`CAST(${pv} AS DOUBLE)`, `CAST(${nv} AS DOUBLE)`];
  const v = `(${a} + ${u} * (${b} - ${a}))`;
  const blend = `(CASE WHEN (${a} <= 0 AND ${b} >= 0) OR (${a} >= 0 AND ${b} <= 0) THEN ${u} * ${b} + (1 - ${u}) * ${a} ` +
    `WHEN ${u} = 1 THEN ${b} WHEN (${u} > 1) = (${b} > ${a}) THEN (CASE WHEN ${b} < ${v} THEN ${v} ELSE ${b} END) ` +
    `ELSE (CASE WHEN ${b} > ${v} THEN ${v} ELSE ${b} END) END)`;
  const between = column.type === 'int'
    ? `(CASE WHEN isfinite(${blend}) AND abs(${blend}) < 9223372036854775808.0 THEN CAST(trunc(${blend}) + (CASE WHEN abs(${blend} - trunc(${blend})) >= 0.5 THEN sign(${blend}) ELSE 0 END) AS BIGINT) END)`
    : blend;
  return `CASE WHEN ${pt} = g.ts THEN ${pv} WHEN ${pt} IS NULL THEN ${backward ? nv : 'NULL'} WHEN ${nt} IS NULL THEN ${forward ? pv : 'NULL'} ELSE ${between} END`;
}

export function renderAsofInterpolationPlan(plan, oursTime) {
  const [table] = plan.tables;
  const { hi } = plan.range;
  const names = plan.columns.map((c) => c.name);
  const direction = plan.direction ? `, limit_direction = ${plan.direction}` : '';
  // The range's rows are the values the timeline reads.
  const ours = `SELECT $timestamp, ${names.join(', ')} FROM ${table} ASOF JOIN RANGE(${oursTime(plan.begin)}, ${oursTime(hi)}, ${plan.step}ns) INTERPOLATE(method = linear${direction})`;
  const within = `epoch_ns("$timestamp") >= ${plan.begin} AND epoch_ns("$timestamp") < ${hi}`;
  const known = (c) => `(SELECT epoch_ns("$timestamp") AS t, ${q(c.name)} AS v FROM ${table} WHERE ${q(c.name)} IS NOT NULL AND ${within})`;
  const joins = plan.columns.map((c, i) => `ASOF LEFT JOIN ${known(c)} p${i} ON g.ts >= p${i}.t ASOF LEFT JOIN ${known(c)} n${i} ON g.ts < n${i}.t`);
  const points = timeline(plan).map((t) => `(${t})`).join(', ');
  const duck = `SELECT make_timestamp_ns(g.ts)${plan.columns.map((c, i) => `, ${duckValue(plan, c, i)}`).join('')} FROM (VALUES ${points}) g(ts) ${joins.join(' ')}`;
  return { ours, duck, order: 'any', tolerant: false };
}

export function asofInterpolationFeatures(plan, out) {
  out.add('asof_interpolate');
  out.add(`interpolate_direction_${plan.direction ?? 'default'}`);
  if (plan.step % SECOND !== 0n) out.add('asof_interpolate_nanoseconds');
}

// A column dropped, while one stays.
export function shrinkAsofInterpolationPlan(plan) {
  return plan.columns.length < 2 ? [] : plan.columns.map((_, i) => ({ ...plan, columns: plan.columns.filter((__, j) => j !== i) }));
}
