// The generator's statements over the functions of the language whose
// answers depend on more than one value: two-column statistics with NULLs,
// time-weighted averages with and without IN RANGE, per key and per bucket,
// moments of values with a large mean, transformations of INT64 columns,
// the mathematical functions over their whole domain, the names PIVOT gives
// its columns, and GROUP BY $table with a duration. Each kind draws a plan
// and writes both texts, ours in the language and DuckDB's over the same
// rows, following the reference where the two differ (noted per kind).
// These statements are checked against DuckDB only: their answers do not add
// up over the pieces of a partition.

import { oursTime } from './values.mjs';

export const FUNCTION_KINDS = ['pair_stats', 'time_weighted', 'moments', 'transform', 'math', 'pivot_names', 'table_bucket', 'pair_tables'];

const SECOND = 1000000000n;
const HOUR = 3600n * SECOND;
const BUCKETS = [['1h', 3600], ['6h', 21600], ['1d', 86400], ['7d', 604800], ['1month', 0]];

const q = (name) => `"${name}"`;
const duckTime = (ns) => `make_timestamp_ns(${ns})`;
const TIMESTAMP = { name: '$timestamp', type: 'time', ours: '$timestamp', duck: q('$timestamp') };

// Statistics computed in another order of rounding than DuckDB's: 9 digits
// hold for values of a few hundred at most.
const STATISTICS = { relative: 1e-9, absolute: 1e-9 };
// A time is read as seconds in a double (near 2024 to about 2.4e-7 s), and
// the one-pass covariance the statistics are specified by subtracts the
// running mean of such seconds from each: a spread of a few minutes keeps
// 9 digits of the deviations, not more. Computed as specified, they differ
// from DuckDB's by about 2e-9 there (covariance(t, t) of times minutes
// apart), a hundredth of a microsecond in a spread of minutes.
const TIME_STATISTICS = { relative: 1e-6, absolute: 1e-6 };
// Times reach the time-weighted average as seconds in a double: near 2024 a
// time is known to about 2e-7 s, which a span of a few seconds magnifies.
const WEIGHTED = { relative: 1e-6, absolute: 1e-6 };
// Moments of values 1e9 apart by millionths: the values are known to their
// last bit, and the shape to about 7 digits of rounding in either engine.
const MOMENTS = { relative: 1e-6, absolute: 1e-6 };
// The C library's cube root and logarithms against DuckDB's: a few units in
// the last place.
const MATH = { relative: 1e-12, absolute: 0 };
// Sums and means of doubles: the generator's usual tolerance (checks.mjs).
const SUMS = { relative: 1e-12, absolute: 1e-300 };

export const numericColumns = (table) => table.columns.filter((c) => c.type === 'int' || c.type === 'double').map(named);
export const keyColumns = (table) => table.columns.filter((c) => c.type !== 'double' && c.type !== 'time').map(named);
export function named(c) {
  return { ...c, ours: c.name, duck: q(c.name) };
}

export function drawRange(random, table, hours) {
  const lo = random.pick(table.anchors) - BigInt(random.int(0, hours)) * HOUR + BigInt(random.pick([0, 0, random.int(1, 3599)])) * SECOND;
  return { lo, hi: lo + BigInt(random.int(1, 2 * hours)) * HOUR };
}

function drawBucket(random, table) {
  const [label, seconds] = random.pick(BUCKETS);
  const span = seconds === 0 ? 24 * 30 * random.int(1, 4) : Math.max(1, Math.round((seconds / 3600) * random.int(1, 30)));
  const lo = random.pick(table.anchors) - BigInt(random.int(0, span)) * HOUR + BigInt(random.pick([0, random.int(1, 3599)])) * SECOND;
  return { bucket: { label, seconds }, range: { lo, hi: lo + BigInt(random.int(1, span)) * HOUR } };
}

// Values a statistic of another engine's rounding agrees on: NULL, 0 and the
// quarters and small integers of the drawn rows, without the int64
// extremes, the infinities and the subnormal doubles (the mathematical
// functions read those). As a WHERE, so that the NULLs stay in the rows.
function moderate(c) {
  if (c.type === 'int') return { ours: `(${c.ours} IS NULL OR (${c.ours} > -1000 AND ${c.ours} < 1000))`, duck: `(${c.duck} IS NULL OR (${c.duck} > -1000 AND ${c.duck} < 1000))` };
  const text = (x) => `(${x} IS NULL OR ${x} = 0 OR (${x} >= 0.25 AND ${x} < 1000) OR (${x} <= -0.25 AND ${x} > -1000))`;
  return { ours: text(c.ours), duck: text(c.duck) };
}

function filters(plan, duck) {
  const parts = (plan.moderate ?? []).map((c) => moderate(c)[duck ? 'duck' : 'ours']);
  if (plan.notNull) parts.push(`${duck ? plan.notNull.duck : plan.notNull.ours} IS NOT NULL`);
  if (duck && plan.range) parts.unshift(`within("$timestamp", ${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)})`);
  return parts;
}

function oursStatement(plan, items, tail = []) {
  const out = [`SELECT ${items.join(', ')}`, `FROM ${plan.tables.join(', ')}`];
  if (plan.range) out.push(`IN RANGE(${oursTime(plan.range.lo)}, ${oursTime(plan.range.hi)})`);
  const where = filters(plan, false);
  if (where.length) out.push(`WHERE ${where.join(' AND ')}`);
  const groupBy = [plan.byTable && '$table', plan.bucket?.label, plan.key?.ours].filter(Boolean);
  if (groupBy.length) out.push(`GROUP BY ${groupBy.join(', ')}`);
  return [...out, ...tail].join(' ');
}

// DuckDB's rows of the plan's one table, filtered as ours are.
function duckRows(plan, columns = '*') {
  const where = filters(plan, true);
  return `(SELECT ${columns} FROM ${plan.tables[0]}${where.length ? ` WHERE ${where.join(' AND ')}` : ''})`;
}

const bucketEnd = (b, seconds) => (seconds === 0 ? `epoch_ns(${b} + INTERVAL 1 MONTH)` : `(epoch_ns(${b}) + ${BigInt(seconds) * SECOND})`);

// ---- two-column statistics: a row with a NULL in either column is left
// out, as DuckDB's covar_pop, corr and regr_slope leave it out.

const PAIR = {
  covariance: (a, b) => `covar_pop(${a}, ${b})`,
  correlation: (a, b) => `corr(${a}, ${b})`,
  slope: (a, b) => `regr_slope(${b}, ${a})`,
};

// Distinct by their text: a select list names each column once.
function distinct(list, text) {
  return list.filter((item, i) => list.findIndex((other) => text(other) === text(item)) === i);
}

function drawPairStats(random, table, plan) {
  const numeric = numericColumns(table);
  // A time column counts as its seconds ("numeric or time stamp").
  const times = table.columns.filter((c) => c.type === 'time').map(named);
  const items = [];
  for (let n = random.int(1, 3); n > 0; --n) {
    const a = times.length && random.chance(0.15) ? random.pick(times) : random.pick(numeric);
    const b = random.chance(0.2) ? a : random.pick(numeric);
    items.push({ fn: random.pick(Object.keys(PAIR)), a, b });
  }
  plan.items = distinct(items, (i) => `${i.fn}(${i.a.name}, ${i.b.name})`);
  plan.moderate = [...new Set(plan.items.flatMap((i) => [i.a, i.b]).filter((c) => c.type !== 'time'))];
  drawGrouping(random, table, plan);
  plan.tolerance = plan.items.some((i) => i.a.type === 'time' || i.b.type === 'time') ? TIME_STATISTICS : STATISTICS;
}

// None, a key, a bucket (with its range), or both; a range sometimes.
function drawGrouping(random, table, plan, choices = ['none', 'key', 'bucket', 'both']) {
  const grouping = random.pick(choices);
  if (grouping === 'bucket' || grouping === 'both') Object.assign(plan, drawBucket(random, table));
  else if (random.chance(0.5)) plan.range = drawRange(random, table, 48);
  if (grouping === 'key' || grouping === 'both') plan.key = random.pick(keyColumns(table));
}

// Seconds with their fraction, as the statistics read a time.
const duckSeconds = (c) => (c.type === 'time' ? `(epoch_ns(${c.duck}) / 1e9)` : c.duck);

function renderPairStats(plan) {
  const ours = plan.items.map((i) => `${i.fn}(${i.a.ours}, ${i.b.ours})`);
  const duck = plan.items.map((i) => PAIR[i.fn](duckSeconds(i.a), duckSeconds(i.b)));
  return renderGrouped(plan, ours, duck);
}

// The select list behind the grouping's own items ($timestamp, the key), and
// DuckDB's grouping: every bucket of the range when grouped by a duration
// alone, the groups that hold rows otherwise.
function renderGrouped(plan, oursItems, duckItems) {
  const leading = [plan.bucket && '$timestamp', plan.key?.ours].filter(Boolean);
  const ours = oursStatement(plan, [...leading, ...oursItems]);
  const rows = duckRows(plan);
  const keys = [plan.bucket && 'bk.b', plan.key && `r.${plan.key.duck}`].filter(Boolean);
  let duck;
  if (plan.bucket && !plan.key)
    duck = `SELECT ${[...keys, ...duckItems].join(', ')} FROM bucket_list(${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)}, ${plan.bucket.seconds}) bk ` +
      `LEFT JOIN ${rows} r ON bucket_of(r."$timestamp", ${plan.bucket.seconds}) = bk.b GROUP BY bk.b`;
  else if (plan.bucket)
    duck = `SELECT ${['r.b', `r.${plan.key.duck}`, ...duckItems].join(', ')} FROM (SELECT *, bucket_of("$timestamp", ${plan.bucket.seconds}) AS b FROM ${rows}) r GROUP BY r.b, r.${plan.key.duck}`;
  else duck = `SELECT ${[...keys, ...duckItems].join(', ')} FROM ${rows} r${plan.key ? ` GROUP BY r.${plan.key.duck}` : ''}`;
  return { ours, duck };
}

// ---- the time-weighted average: a value holds until the next value (a
// NULL ends nothing), the last one to the range's end under IN RANGE or to
// its bucket's end, and the mean divides by the time the values hold, from
// the first value on; a bucket starts with the last value before it of its
// own key. DuckDB is given the points and their spans.

function drawTimeWeighted(random, table, plan) {
  plan.value = random.pick(numericColumns(table));
  plan.moderate = [plan.value];
  drawGrouping(random, table, plan);
  plan.tolerance = WEIGHTED;
}

function renderTimeWeighted(plan) {
  const ours = oursStatement(plan, [plan.bucket && '$timestamp', plan.key?.ours, `avg(time_weighted(${plan.value.ours}, $timestamp))`].filter(Boolean));
  const key = plan.key ? `${plan.key.duck} AS key` : 'NULL AS key';
  const bucket = plan.bucket ? `bucket_of("$timestamp", ${plan.bucket.seconds})` : 'NULL';
  const r = `r AS (SELECT ${key}, ${bucket} AS b, epoch_ns("$timestamp") AS t, CAST(${plan.value.duck} AS DOUBLE) AS d FROM ${duckRows(plan)})`;
  const groups = 'groups AS (SELECT DISTINCT key, b FROM r)';
  let points;
  let end;
  if (plan.bucket) {
    // The value carried to a bucket: its key's last value before it.
    points = 'carried AS (SELECT g.key, g.b, (SELECT r.d FROM r WHERE r.key IS NOT DISTINCT FROM g.key AND r.d IS NOT NULL AND r.t < epoch_ns(g.b) ORDER BY r.t DESC LIMIT 1) AS c FROM groups g), ' +
      'pts AS (SELECT key, b, epoch_ns(b) AS t, 0 AS o, c AS d FROM carried WHERE c IS NOT NULL UNION ALL SELECT key, b, t, 1, d FROM r WHERE d IS NOT NULL)';
    end = bucketEnd('b', plan.bucket.seconds);
  } else {
    points = 'pts AS (SELECT key, b, t, 1 AS o, d FROM r WHERE d IS NOT NULL)';
    // Without a range the last value holds for no time.
    end = plan.range ? String(plan.range.hi) : 't';
  }
  const spans = `spans AS (SELECT key, b, t, d, coalesce(lead(t) OVER (PARTITION BY key, b ORDER BY t, o), ${end}) AS nt FROM pts)`;
  const mean = 'sum(s.d * (s.nt - s.t)) / (max(s.nt) - min(s.t))';
  const joined = `groups g LEFT JOIN spans s ON s.key IS NOT DISTINCT FROM g.key AND s.b IS NOT DISTINCT FROM g.b`;
  const withs = `WITH ${r}, ${groups}, ${points}, ${spans}`;
  let duck;
  if (plan.bucket && !plan.key)
    duck = `${withs}, means AS (SELECT g.b, ${mean} AS m FROM ${joined} GROUP BY g.b) SELECT bk.b, means.m FROM bucket_list(${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)}, ${plan.bucket.seconds}) bk LEFT JOIN means ON means.b = bk.b`;
  else {
    const leading = [plan.bucket && 'g.b', plan.key && 'g.key'].filter(Boolean);
    // No rows at all: no group (ours gives one NULL row without GROUP BY).
    duck = leading.length
      ? `${withs} SELECT ${[...leading, mean].join(', ')} FROM ${joined} GROUP BY ${leading.join(', ')}`
      : `${withs} SELECT (SELECT ${mean} FROM spans s)`;
  }
  return { ours, duck };
}

// ---- moments of values with a large mean: a computed argument (the client
// reads the rows); DuckDB gets the same values less the large constant,
// which takes nothing from them (both lie within a factor of 2). Equal
// values have no skewness and a kurtosis of -3; one value has no variance.

const MOMENT_FUNCTIONS = ['skewness', 'kurtosis', 'population_variance', 'sample_stddev'];

function drawMoments(random, table, plan) {
  const c = random.pick(numericColumns(table));
  plan.moderate = [c];
  plan.scale = random.pick(['1', '0.001', '0.000001', '0.000000001']);
  plan.offset = random.pick(['1000', '1000000', '1000000000']);
  plan.argument = c;
  plan.items = random.shuffle(MOMENT_FUNCTIONS).slice(0, random.int(1, 3));
  drawGrouping(random, table, plan);
  plan.tolerance = MOMENTS;
}

function duckMoment(fn, d) {
  const variance = `var_pop(${d})`;
  if (fn === 'skewness') return `CASE WHEN ${variance} = 0 THEN NULL ELSE (avg(${d} * ${d} * ${d}) - 3 * avg(${d}) * avg(${d} * ${d}) + 2 * avg(${d}) * avg(${d}) * avg(${d})) / pow(${variance}, 1.5) END`;
  if (fn === 'kurtosis') return `CASE WHEN count(${d}) = 0 THEN NULL WHEN ${variance} = 0 THEN -3 ELSE kurtosis_pop(${d}) END`;
  if (fn === 'population_variance') return `CASE WHEN count(${d}) < 2 THEN NULL ELSE ${variance} END`;
  return `stddev_samp(${d})`;
}

function renderMoments(plan) {
  const argument = `${plan.argument.ours} * ${plan.scale} + ${plan.offset}`;
  const ours = plan.items.map((fn) => `${fn}(${argument})`);
  // In doubles, as ours computes it (DuckDB's decimal literals are exact).
  const d = `((CAST(${plan.argument.duck} AS DOUBLE) * CAST('${plan.scale}' AS DOUBLE) + CAST('${plan.offset}' AS DOUBLE)) - CAST('${plan.offset}' AS DOUBLE))`;
  return renderGrouped(plan, ours, plan.items.map((fn) => duckMoment(fn, d)));
}

// ---- transformations of one column, in time order: an INT64 column stays
// INT64, each cell the running double value truncated toward zero. The
// exponential averages are drawn with factors 1 and 1/2, which round alike
// in any order of operations.

const TRANSFORMS = ['ema3', 'ema1', 'macd', 'cumsum', 'moving_average', 'moving_sum', 'moving_min', 'moving_max'];

function drawTransform(random, table, plan) {
  const numeric = numericColumns(table);
  const ints = numeric.filter((c) => c.type === 'int');
  plan.value = ints.length && random.chance(0.7) ? random.pick(ints) : random.pick(numeric);
  plan.moderate = [plan.value];
  plan.transforms = random.shuffle(TRANSFORMS).slice(0, random.int(1, 3)).map((fn) => ({ fn, n: random.int(1, 5) }));
  if (random.chance(0.5)) plan.range = drawRange(random, table, 48);
  plan.tolerance = { relative: 0, absolute: 0 };
}

function oursTransform({ fn, n }, c) {
  if (fn === 'ema3') return `ema(${c}, 3)`;
  if (fn === 'ema1') return `ema(${c}, 1)`;
  if (fn === 'macd') return `macd(${c}, 1, 3)`;
  if (fn === 'cumsum') return `cumsum(${c})`;
  return `${fn}(${c}, ${n})`;
}

function renderTransform(plan) {
  const c = plan.value;
  const ours = oursStatement(plan, ['$timestamp', c.ours, ...plan.transforms.map((t) => oursTransform(t, c.ours))]);
  const int = c.type === 'int';
  const cast = (v) => (int ? `CAST(trunc(${v}) AS BIGINT)` : v);
  const window = (n) => `OVER (ORDER BY t ROWS BETWEEN ${n - 1} PRECEDING AND CURRENT ROW)`;
  const cells = plan.transforms.map(({ fn, n }) => {
    if (fn === 'ema3') return cast('e.slow');
    if (fn === 'ema1') return cast('e.fast');
    if (fn === 'macd') return cast('e.fast - e.slow');
    if (fn === 'cumsum') return 'sum(e.x) OVER (ORDER BY e.t ROWS UNBOUNDED PRECEDING)';
    if (fn === 'moving_average') return int ? `CAST(trunc(sum(e.x) ${window(n)} / count(e.x) ${window(n)}) AS BIGINT)` : `avg(e.x) ${window(n)}`;
    if (fn === 'moving_sum') return `sum(e.x) ${window(n)}`;
    return `${fn === 'moving_min' ? 'min' : 'max'}(e.x) ${window(n)}`;
  });
  // The running averages row by row: a NULL row keeps them, the first value
  // starts them.
  const step = (factor) => (factor === 1 ? 'CAST(r.x AS DOUBLE)' : 'CAST(0.5 AS DOUBLE) * r.x + CAST(0.5 AS DOUBLE) * e.VALUE');
  const next = (name, factor) => `CASE WHEN r.x IS NULL THEN e.${name} WHEN e.${name} IS NULL THEN CAST(r.x AS DOUBLE) ELSE ${step(factor).replace('VALUE', name)} END`;
  const duck = `WITH RECURSIVE r AS (SELECT row_number() OVER (ORDER BY "$timestamp") AS i, "$timestamp" AS t, ${c.duck} AS x FROM ${duckRows(plan)}), ` +
    `e(i, t, x, fast, slow) AS (SELECT i, t, x, CAST(x AS DOUBLE), CAST(x AS DOUBLE) FROM r WHERE i = 1 ` +
    `UNION ALL SELECT r.i, r.t, r.x, ${next('fast', 1)}, ${next('slow', 0.5)} FROM r JOIN e ON r.i = e.i + 1) ` +
    `SELECT e.t, e.x, ${cells.join(', ').replaceAll('ORDER BY t ', 'ORDER BY e.t ')} FROM e`;
  return { ours, duck, order: 'rows' };
}

// ---- the mathematical functions over their whole domain: NULL outside it
// ("Outside a function's domain the result is NULL"), an infinity at its
// edge; DuckDB refuses a negative square root or logarithm, so its NULL is
// written out, and a logarithm in a base is the quotient of two natural
// logarithms, as ours computes it.

const MATH_FUNCTIONS = {
  sqrt: (a) => `CASE WHEN ${a} < 0 THEN NULL ELSE sqrt(${a}) END`,
  cbrt: (a) => `cbrt(${a})`,
  ln: (a) => `CASE WHEN ${a} < 0 THEN NULL WHEN ${a} = 0 THEN CAST('-inf' AS DOUBLE) ELSE ln(${a}) END`,
  log2: (a) => `CASE WHEN ${a} < 0 THEN NULL WHEN ${a} = 0 THEN CAST('-inf' AS DOUBLE) ELSE ln(${a}) / ln(2) END`,
  log10: (a) => `CASE WHEN ${a} < 0 THEN NULL WHEN ${a} = 0 THEN CAST('-inf' AS DOUBLE) ELSE ln(${a}) / ln(10) END`,
  exp: (a) => `exp(${a})`,
  square: (a) => `power(${a}, 2)`,
  half_power: (a) => `power(${a}, 0.5)`,
};

function drawMath(random, table, plan) {
  const numeric = numericColumns(table);
  const calls = [];
  for (let n = random.int(1, 4); n > 0; --n) calls.push({ fn: random.pick(Object.keys(MATH_FUNCTIONS)), column: random.pick(numeric), negated: random.chance(0.3) });
  plan.calls = distinct(calls, oursMath);
  if (random.chance(0.5)) plan.range = drawRange(random, table, 48);
  plan.tolerance = MATH;
}

function oursMath({ fn, column, negated }) {
  const a = negated ? `-${column.ours}` : column.ours;
  if (fn === 'square') return `power(${a}, 2)`;
  if (fn === 'half_power') return `power(${a}, 0.5)`;
  return `${fn}(${a})`;
}

function renderMath(plan) {
  const columns = [...new Set(plan.calls.map((c) => c.column))];
  const ours = oursStatement(plan, ['$timestamp', ...columns.map((c) => c.ours), ...plan.calls.map(oursMath)]);
  const duck = `SELECT "$timestamp", ${[...columns.map((c) => c.duck), ...plan.calls.map(({ fn, column, negated }) => MATH_FUNCTIONS[fn](negated ? `(-CAST(${column.duck} AS DOUBLE))` : `CAST(${column.duck} AS DOUBLE)`))].join(', ')} FROM ${duckRows(plan)}`;
  return { ours, duck };
}

// ---- PIVOT's column names: "{value}.{AS name}", else the item printed with
// the aggregation's own name (avg is arithmetic_mean) over "{value}.{column}"
// (the reference, "PIVOT"). The names are compared as well as the cells.

const PIVOT_AGGREGATIONS = { count: 'count', min: 'min', max: 'max', sum: 'sum', avg: 'arithmetic_mean', abs_energy: 'sum_of_squares' };

function drawPivotNames(random, table, plan) {
  const keys = table.columns.filter((c) => c.type === 'int' || c.type === 'string').map(named);
  plan.pivot = random.pick(keys);
  plan.notNull = plan.pivot;
  const numeric = numericColumns(table).filter((c) => c.name !== plan.pivot.name);
  plan.aggregations = [];
  for (let n = random.int(1, 3); n > 0; --n) {
    const c = random.pick(numeric);
    const fn = random.pick(c.type === 'double' ? ['count', 'min', 'max', 'avg'] : ['count', 'min', 'max', 'sum']);
    plan.aggregations.push({ fn, column: c, alias: random.chance(0.3) ? `m${n}` : null });
  }
  plan.aggregations = distinct(plan.aggregations, (a) => a.alias ?? `${a.fn}(${a.column.name})`);
  // Ours makes no column of a pivoted item over a column that one value
  // lacks; every value here has every column.
  plan.moderate = [...new Set(plan.aggregations.map((a) => a.column))];
  Object.assign(plan, drawBucket(random, table));
  plan.values = pivotValues(plan, table);
  plan.tolerance = plan.aggregations.some((a) => a.fn === 'avg') ? SUMS : { relative: 0, absolute: 0 };
}

// The pivot's values in the order of its columns: numbers by value, texts
// byte by byte.
function pivotValues(plan, table) {
  const i = table.columns.findIndex((c) => c.name === plan.pivot.name);
  const kept = table.rows.filter((r) => r.time >= plan.range.lo && r.time < plan.range.hi && passes(plan, table, r)).map((r) => r.values[i]);
  const distinct = [...new Set(kept.filter((v) => v !== null && v !== '').map((v) => (typeof v === 'bigint' ? v : String(v))))];
  return typeof distinct[0] === 'bigint' ? distinct.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)) : distinct.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

// Whether a row passes the plan's moderate filter (as its WHERE does).
function passes(plan, table, row) {
  return (plan.moderate ?? []).every((c) => {
    const v = row.values[table.columns.findIndex((o) => o.name === c.name)];
    if (v === null) return true;
    const x = Number(v);
    return c.type === 'int' ? x > -1000 && x < 1000 : Object.is(x, -0) || x === 0 || (Math.abs(x) >= 0.25 && Math.abs(x) < 1000);
  });
}

function duckPivotAggregate({ fn, column }, filter) {
  const of = `${column.duck}) FILTER (WHERE ${filter}`;
  if (fn === 'count') return `count(${of})`;
  if (fn === 'sum') return `wrap64(sum(${of}))`;
  if (fn === 'avg') return `dn(avg(${of}))`;
  return `${fn}(${of})`;
}

function renderPivotNames(plan) {
  const items = plan.aggregations.map((a) => `${a.fn}(${a.column.ours})${a.alias ? ` AS ${a.alias}` : ''}`);
  const ours = oursStatement(plan, ['$timestamp', plan.pivot.ours, ...items], [`PIVOT ON ${plan.pivot.ours}`]);
  const names = ['$timestamp'];
  const cells = [];
  for (const v of plan.values) {
    const literal = typeof v === 'bigint' ? `${v}` : `'${v.replaceAll("'", "''")}'`;
    for (const a of plan.aggregations) {
      names.push(a.alias ? `${v}.${a.alias}` : `${PIVOT_AGGREGATIONS[a.fn]}(${v}.${a.column.name})`);
      cells.push(duckPivotAggregate(a, `r.${plan.pivot.duck} = ${literal}`));
    }
  }
  const duck = `SELECT ${['bk.b', ...cells].join(', ')} FROM bucket_list(${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)}, ${plan.bucket.seconds}) bk ` +
    `LEFT JOIN ${duckRows(plan)} r ON bucket_of(r."$timestamp", ${plan.bucket.seconds}) = bk.b GROUP BY bk.b`;
  return { ours, duck, names };
}

// ---- GROUP BY $table with a duration: each table that holds a selected
// column gets every bucket of the range (count 0 where it has no row, NULL
// for a column it lacks); a table that holds none is not read and gives no
// row (the reference, "FROM").

function drawTableBucket(random, tables, plan) {
  const chosen = random.shuffle(tables).slice(0, random.int(2, tables.length));
  plan.tables = chosen.map((t) => t.name);
  const pool = [...new Set(chosen.flatMap((t) => numericColumns(t).map((c) => c.name)))];
  plan.aggregations = random.shuffle(pool).slice(0, random.int(1, 2)).map((name) => {
    const c = named(chosen.flatMap((t) => t.columns).find((o) => o.name === name));
    return { fn: random.pick(c.type === 'int' ? ['count', 'min', 'max', 'sum'] : ['count', 'min', 'max']), column: c };
  });
  plan.byTable = true;
  Object.assign(plan, drawBucket(random, chosen[0]));
  plan.tolerance = { relative: 0, absolute: 0 };
}

function renderTableBucket(plan) {
  const ours = oursStatement(plan, ['$table', '$timestamp', ...plan.aggregations.map((a) => `${a.fn}(${a.column.ours})`)]);
  const parts = [];
  for (const [t, name] of plan.tables.entries()) {
    const holds = (c) => plan.tableColumns[t].includes(c.name);
    if (!plan.aggregations.some((a) => holds(a.column))) continue;
    const cells = plan.aggregations.map((a) => {
      if (!holds(a.column)) return a.fn === 'count' || a.column.type === 'int' ? 'CAST(NULL AS BIGINT)' : 'CAST(NULL AS DOUBLE)';
      if (a.fn === 'sum') return `wrap64(sum(r.${a.column.duck}))`;
      return `${a.fn}(r.${a.column.duck})`;
    });
    parts.push(`SELECT '${name}', bk.b, ${cells.join(', ')} FROM bucket_list(${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)}, ${plan.bucket.seconds}) bk ` +
      `LEFT JOIN (SELECT * FROM ${name} WHERE within("$timestamp", ${duckTime(plan.range.lo)}, ${duckTime(plan.range.hi)})) r ON bucket_of(r."$timestamp", ${plan.bucket.seconds}) = bk.b GROUP BY bk.b`);
  }
  // No table read: an empty result of as many columns.
  const duck = parts.length ? parts.join(' UNION ALL ') : `SELECT ${['NULL', 'NULL', ...plan.aggregations.map(() => 'NULL')].join(', ')} WHERE FALSE`;
  return { ours, duck };
}

// ---- two-column statistics and time-weighted averages over several
// tables: one value over all their rows (the rows of the tables as one
// series in time order for the average; the tables in the statement's name
// order where two rows share a time), or one a table under GROUP BY $table.
// A table that lacks a column holds it as NULLs in its rows (the reference,
// "FROM"): its pairs are left out. One that holds none of the columns is
// not read (and has no row under GROUP BY $table), while one that holds a
// column has its row there also without a row in the range.

function drawPairTables(random, tables, plan) {
  const chosen = random.shuffle(tables).slice(0, random.int(2, tables.length));
  const pool = [...new Map(chosen.flatMap((t) => numericColumns(t)).map((c) => [c.name, c])).values()];
  plan.tables = chosen.map((t) => t.name);
  plan.tableColumns = chosen.map((t) => t.columns.map((c) => c.name));
  plan.byTable = random.chance(0.5);
  plan.items = [];
  for (let n = random.int(1, 3); n > 0; --n) {
    const fn = random.pick([...Object.keys(PAIR), 'time_weighted']);
    const a = random.pick(pool);
    plan.items.push(fn === 'time_weighted' ? { fn, a } : { fn, a, b: random.chance(0.3) ? a : random.pick(pool) });
  }
  plan.items = distinct(plan.items, (i) => `${i.fn}(${i.a.name}, ${i.b?.name})`);
  plan.moderate = [...new Set(plan.items.flatMap((i) => (i.b ? [i.a, i.b] : [i.a])))];
  if (random.chance(0.4)) plan.range = drawRange(random, chosen[0], 48);
  plan.tolerance = WEIGHTED;
}

function renderPairTables(plan) {
  const oursItem = (i) => (i.fn === 'time_weighted' ? `avg(time_weighted(${i.a.ours}, $timestamp))` : `${i.fn}(${i.a.ours}, ${i.b.ours})`);
  const ours = oursStatement(plan, [plan.byTable && '$table', ...plan.items.map(oursItem)].filter(Boolean));
  const names = [...plan.tables].sort();
  const holds = (name, c) => plan.tableColumns[plan.tables.indexOf(name)].includes(c.name);
  // A table's rows with every column the items read, NULL where it lacks one.
  const rows = (list) =>
    list.map((name) => {
      const own = plan.moderate.filter((c) => holds(name, c));
      const columns = plan.moderate.map((c) => (holds(name, c) ? c.duck : `CAST(NULL AS DOUBLE) AS ${c.duck}`));
      return `SELECT ${names.indexOf(name)} AS o, epoch_ns("$timestamp") AS t, ${columns.join(', ')} FROM ${duckRows({ ...plan, tables: [name], moderate: own })}`;
    }).join(' UNION ALL ');
  const end = plan.range ? String(plan.range.hi) : 't';
  const duckItem = (i, source) => {
    if (i.fn !== 'time_weighted') return `(SELECT ${PAIR[i.fn](i.a.duck, i.b.duck)} FROM ${source})`;
    const spans = `(SELECT t, CAST(${i.a.duck} AS DOUBLE) AS d, coalesce(lead(t) OVER (ORDER BY t, o), ${end}) AS nt FROM ${source} WHERE ${i.a.duck} IS NOT NULL)`;
    return `(SELECT sum(d * (nt - t)) / (max(nt) - min(t)) FROM ${spans})`;
  };
  // Only the tables that hold a column the items read are read.
  const read = plan.tables.filter((name) => plan.moderate.some((c) => holds(name, c)));
  const one = (list) => `SELECT ${plan.items.map((i) => duckItem(i, `(${rows(list)})`)).join(', ')}`;
  // Under GROUP BY $table a table read gives its row also without a row (in
  // the range, through the WHERE), as it does alone without GROUP BY.
  const duck = plan.byTable ? read.map((name) => one([name]).replace('SELECT ', `SELECT '${name}', `)).join(' UNION ALL ') : one(read);
  return { ours, duck };
}

// ---- the kinds

export function drawFunctionPlan(random, tables, plan) {
  const table = random.pick(tables);
  plan.tables = [table.name];
  plan.check = 'none';
  plan.items = [];
  const draw = { pair_stats: drawPairStats, time_weighted: drawTimeWeighted, moments: drawMoments, transform: drawTransform, math: drawMath, pivot_names: drawPivotNames }[plan.kind];
  if (plan.kind === 'table_bucket') drawTableBucket(random, tables, plan);
  else if (plan.kind === 'pair_tables') drawPairTables(random, tables, plan);
  else draw(random, table, plan);
  plan.tableColumns = plan.tables.map((n) => tables.find((t) => t.name === n).columns.map((c) => c.name));
  return plan;
}

export function renderFunctionPlan(plan) {
  const render = {
    pair_stats: renderPairStats,
    time_weighted: renderTimeWeighted,
    moments: renderMoments,
    transform: renderTransform,
    math: renderMath,
    pivot_names: renderPivotNames,
    table_bucket: renderTableBucket,
    pair_tables: renderPairTables,
  }[plan.kind];
  return { order: 'any', ...render(plan), tolerance: plan.tolerance };
}

// Smaller plans of the same kind: the range, the key or a select item left
// out.
export function shrinkFunctionPlan(plan) {
  const out = [];
  if (plan.range && !plan.bucket) out.push({ ...plan, range: null });
  if (plan.key) out.push({ ...plan, key: null });
  for (const list of ['items', 'calls', 'transforms', 'aggregations'])
    if (plan[list]?.length > 1) for (let i = 0; i < plan[list].length; ++i) out.push({ ...plan, [list]: plan[list].filter((_, j) => j !== i) });
  return out;
}

export function functionFeatures(plan, out) {
  if (plan.key) out.add('function_key');
  if (plan.bucket) out.add('function_bucket');
  if (plan.range) out.add('function_range');
}
