// Exact quantiles, drawn now and then beside the plain aggregations: two or
// three levels of one numeric column (the client reads each group's counted
// values once for every level of a column) and sometimes one of another.
// DuckDB's text sorts the group's values and applies the rule of docs
// "Aggregation functions" (`exact_quantile` of DUCK_PRELUDE): the first value
// whose running count reaches the level times the count, the mean of it and
// the next where it lands exactly there and the count is even. A quantile is
// no combination of its pieces' quantiles: the partitions do not check it.

// Written as our grammar takes them, with a decimal point.
const LEVELS = ['0.0', '0.01', '0.25', '0.5', '0.95', '0.99', '1.0'];

export function drawQuantiles(random, numeric) {
  if (!numeric.length || !random.chance(0.3)) return [];
  const quantile = (column, level) => ({ kind: 'aggregate', fn: 'quantile', column, level });
  const first = random.pick(numeric);
  const items = random.shuffle(LEVELS).slice(0, random.int(2, 3)).map((level) => quantile(first, level));
  const others = numeric.filter((c) => c.name !== first.name);
  if (others.length && random.chance(0.5)) items.push(quantile(random.pick(others), random.pick(LEVELS)));
  return items;
}

// The mean of two int64 neighbours reaches a double through HUGEINT on
// DuckDB's side and 128 bits on ours, each rounding its own way.
export const quantileInt = (item) => item.fn === 'quantile' && item.column.type === 'int';

export const oursQuantile = (item) => `quantile(${item.column.ours}, ${item.level})`;

// The neighbours' mean of int64 values is taken in HUGEINT, as ours takes it
// in 128 bits; a NaN (the mean of both infinities) is NULL.
export const duckQuantile = (item) => {
  const of = item.column.duck;
  const macro = item.column.type === 'int' ? 'exact_quantile_int' : 'exact_quantile_double';
  return `dn(${macro}(list_sort(list(${of}) FILTER (WHERE ${of} IS NOT NULL)), ${item.level}))`;
};

const exactQuantile = (name, mean) =>
  `CREATE MACRO ${name}(l, q) AS CASE ` +
  'WHEN len(l) * q > 0 AND len(l) * q < len(l) AND len(l) * q = floor(len(l) * q) AND len(l) % 2 = 0 ' +
  `THEN ${mean('l[CAST(len(l) * q AS BIGINT)]', 'l[CAST(len(l) * q AS BIGINT) + 1]')} ` +
  'ELSE CAST(l[CAST(greatest(ceil(len(l) * q), 1) AS BIGINT)] AS DOUBLE) END';

export const QUANTILE_PRELUDE = [
  exactQuantile('exact_quantile_int', (a, b) => `CAST(CAST(${a} AS HUGEINT) + ${b} AS DOUBLE) * 0.5`),
  exactQuantile('exact_quantile_double', (a, b) => `(${a} + ${b}) * 0.5`),
];
