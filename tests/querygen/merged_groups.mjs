// The generator's groups and aggregations over several tables whose columns
// differ from table to table, and its aggregations of constants. A seed
// draws tables of its own for them (ma, mb, mc), where a column of one name
// is a STRING in one table and a SYMBOL of the table's own symbol table in
// another, or missing from a table, and one column (kx) has another type in
// each table. Over several tables the rows are one table holding all of
// them (docs "FROM"): a symbol groups and aggregates as its text, a table
// without a key column gives its rows to the group of the NULL key, beside
// the other tables' NULL keys; a key of types whose values never meet (an
// INT64 beside a DOUBLE or a STRING) is refused with 0xB1000022 before
// anything is read. An aggregation of a constant folds it once a row of the
// rows read (count(1) counts them).
//
// merged_keys and constant_aggregate are checked against DuckDB and by
// partitioning (the counts, sums, minimums and maximums of the pieces make
// the statement's, checks.mjs); merged_picks (first, last and the distinct
// counts of texts) against DuckDB alone.

import { drawCondition, duckCondition, oursCondition, shrinkCondition } from './conditions.mjs';
import { Random } from './random.mjs';
import { duckLiteral, duckType, oursLiteral } from './values.mjs';

export const MERGED_KINDS = ['merged_keys', 'merged_picks', 'constant_aggregate'];

const SECOND = 1000000000n;
const HOUR = 3600n * SECOND;
const NAMES = ['ma', 'mb', 'mc'];
// A name's type in each table is drawn from its family; null: the table
// lacks it.
const FAMILIES = {
  ka: ['string', 'symbol', null],
  kb: ['int', 'int', null],
  kd: ['double', 'double', null],
  kx: ['int', 'double', 'string', 'symbol'],
  n: ['int', 'int', 'int', null],
  f: ['double', 'double', null],
  sy: ['symbol', 'symbol', 'string', null],
};
const TEXTS = ['red', 'Red', 'blue', 'b', 'café', 'zz', ''];
const BUCKETS = [['1h', 3600], ['1d', 86400], ['1month', 0]];

const q = (name) => `"${name}"`;
const isText = (type) => type === 'string' || type === 'symbol';

// Double keys hold -0.0 beside 0.0: one group, as they compare equal.
function drawValue(random, column) {
  if (random.chance(0.18)) return null;
  if (column.type === 'int') return BigInt(random.int(-3, 3));
  if (column.type === 'double') return random.pick([-1, -0.5, 0, -0, 0.5, 1, 2.25]);
  return random.pick(TEXTS);
}

// Two or three tables; every one holds n or f, so that each can be read.
export function drawMergedTables(seed) {
  const random = new Random(seed, 'merged tables');
  const count = random.int(2, 3);
  // One time line cut among the tables: no two rows of the seed share a
  // time, so first and last have one row to choose.
  const anchor = BigInt(Date.UTC(2024, random.int(0, 11), random.int(1, 28), random.int(0, 23))) * 1000000n;
  const times = new Set();
  while (times.size < count * 30) times.add(anchor + BigInt(random.int(-40 * 3600, 40 * 3600)) * SECOND);
  const pool = random.shuffle([...times]);
  return NAMES.slice(0, count).map((name, i) => {
    const columns = [];
    for (const [column, family] of Object.entries(FAMILIES)) {
      const type = random.pick(family);
      if (type) columns.push({ name: column, type });
    }
    if (!columns.some((c) => c.name === 'n' || c.name === 'f')) columns.push({ name: 'n', type: 'int' });
    const rows = pool
      .slice(i * 30, i * 30 + random.int(8, 30))
      .sort((a, b) => (a < b ? -1 : 1))
      .map((time) => ({ time, values: columns.map((c) => drawValue(random, c)) }));
    return { name, shard: random.pick(['1h', '6h', '1d', '30d']), columns, anchors: [anchor], rows };
  });
}

const cache = new Map();
export function mergedTablesOf(seed) {
  if (!cache.has(seed)) cache.set(seed, drawMergedTables(seed));
  return cache.get(seed);
}

const oursType = (table, c) =>
  ({ int: 'INT64', double: 'DOUBLE', string: 'STRING', symbol: `SYMBOL(${table.name}_${c.name}_symbols)` })[c.type];

export function oursMergedTableStatements(table) {
  const names = table.columns.map((c) => c.name).join(', ');
  const rows = table.rows.map((row) => `(${[oursLiteral({ type: 'time', v: row.time }), ...row.values.map((v, i) => oursLiteral({ type: table.columns[i].type, v }))].join(', ')})`);
  return [
    `CREATE TABLE ${table.name} ($timestamp TIMESTAMP, ${table.columns.map((c) => `${c.name} ${oursType(table, c)}`).join(', ')}) SHARD_SIZE = ${table.shard}`,
    `INSERT INTO ${table.name} ($timestamp, ${names}) VALUES ${rows.join(', ')}`,
  ];
}

// Each table, and the rows of every set of two or more one after the other
// ("merged_ma_mb"), a missing column stored NULL; a column whose types
// differ there (kx, at times) is left out: its statements are refused.
export function duckMergedTableStatements(tables) {
  const out = [];
  for (const t of tables) {
    const columns = [`"$timestamp" TIMESTAMP_NS`, ...t.columns.map((c) => `${q(c.name)} ${duckType[c.type]}`)];
    const rows = t.rows.map((row) => `(${[duckLiteral({ type: 'time', v: row.time }), ...row.values.map((v, i) => duckLiteral({ type: t.columns[i].type, v }))].join(', ')})`);
    out.push(`CREATE TABLE ${t.name} (${columns.join(', ')})`, `INSERT INTO ${t.name} VALUES ${rows.join(', ')}`);
  }
  for (const set of subsets(tables.map((t) => t.name)).filter((s) => s.length > 1)) {
    const chosen = tables.filter((t) => set.includes(t.name));
    const shared = Object.keys(FAMILIES).map((c) => columnOver(chosen, c)).filter((c) => c && keysMeet(chosen, c.name));
    const selects = set.map((name) => {
      const t = tables.find((o) => o.name === name);
      const cells = shared.map((c) => {
        const held = t.columns.find((o) => o.name === c.name);
        return held ? q(c.name) : `CAST(NULL AS ${duckType[c.type]}) AS ${q(c.name)}`;
      });
      return `SELECT '${name}' AS "$table", "$timestamp", ${cells.join(', ')} FROM ${name}`;
    });
    out.push(`CREATE TABLE ${mergedName(set)} AS ${selects.join(' UNION ALL ')}`);
  }
  return out;
}

const mergedName = (names) => `merged_${[...names].sort().join('_')}`;

function subsets(names) {
  if (!names.length) return [[]];
  const rest = subsets(names.slice(1));
  return [...rest, ...rest.map((s) => [names[0], ...s])];
}

// ---- drawing

const typeIn = (table, name) => table.columns.find((c) => c.name === name)?.type ?? null;

// A column as the statement reads it over `chosen`: texts of any kind are
// texts; null when no chosen table has it.
function columnOver(chosen, name) {
  const types = chosen.map((t) => typeIn(t, name)).filter(Boolean);
  if (!types.length) return null;
  const type = types.every(isText) ? 'string' : types[0];
  return { name, type, ours: name, duck: q(name), symbol: types.includes('symbol') };
}

// Whether the tables' keys of this name can meet: one type, or texts.
function keysMeet(chosen, name) {
  const types = chosen.map((t) => typeIn(t, name)).filter(Boolean);
  return types.every((t) => t === types[0]) || types.every(isText);
}

const aggregate = (fn, column) => ({ kind: 'aggregate', fn, column });

// A constant's column: a literal written in both texts.
function constantColumn(random) {
  const value = random.weighted([
    [4, { type: 'int', v: BigInt(random.int(-2, 3)) }],
    [3, { type: 'double', v: random.pick([0.5, 2.5, -1.25]) }],
    [1, { type: 'int', v: null }],
    [1, { type: 'string', v: random.pick(['abc', '']) }],
  ]);
  const ours = oursLiteral(value);
  return { name: ours, type: value.type, ours, duck: duckLiteral(value), constant: true };
}

function drawConstantAggregates(random, count, partitioned) {
  const fns = partitioned ? ['count', 'sum', 'min', 'max'] : ['count', 'sum', 'min', 'max', 'avg', 'first', 'last'];
  const items = [];
  for (let i = 0; i < count; ++i) {
    const c = constantColumn(random);
    // A text takes the aggregations that pick or count (count here).
    const fn = c.type === 'string' ? 'count' : random.pick(fns);
    // An int64 mean truncates: of a constant it is the constant.
    items.push(aggregate(fn, c));
  }
  return items;
}

function drawColumnAggregates(random, chosen, count) {
  const items = [];
  for (let i = 0; i < count; ++i) {
    const numeric = ['n', 'f'].map((n) => columnOver(chosen, n)).filter(Boolean);
    const texts = ['sy', 'ka'].map((n) => columnOver(chosen, n)).filter(Boolean);
    if (texts.length && random.chance(0.25)) {
      items.push(aggregate('count', random.pick(texts)));
      continue;
    }
    // kx: texts of either kind, one number type, or types that never
    // meet, whose aggregates but count are refused.
    const mixed = columnOver(chosen, 'kx');
    if (mixed && random.chance(0.08)) {
      const meets = keysMeet(chosen, 'kx');
      if (!meets || mixed.type === 'int' || mixed.type === 'double') {
        items.push(aggregate(random.pick(meets ? ['count', 'sum', 'min', 'max'] : ['first', 'last', 'min', 'sum', 'distinct_count']), mixed));
        continue;
      }
    }
    if (!numeric.length) continue;
    const c = random.pick(numeric);
    const fn = random.pick(['count', 'sum', 'min', 'max']);
    // A computed argument is grouped on the client.
    const computed = random.chance(0.25) ? { ...c, ours: `${c.name} * 1`, duck: `(${c.duck} * 1)`, name: `${c.name}*1` } : c;
    items.push(aggregate(fn, computed));
  }
  return items;
}

function drawPartition(random, chosen, columns) {
  const ctx = {
    columns,
    values: (c) => chosen.flatMap((t) => {
      const i = t.columns.findIndex((o) => o.name === c.name);
      return i < 0 ? [] : t.rows.map((r) => r.values[i]);
    }),
    anchors: chosen.flatMap((t) => t.anchors),
    // Two columns compare only where every table holds both or neither.
    together: (a, b) => chosen.every((t) => Boolean(typeIn(t, a.name)) === Boolean(typeIn(t, b.name))),
  };
  return drawCondition(random, ctx, { depth: random.int(0, 2), matches: true, constants: true, edges: false });
}

export function drawMergedPlan(random, tables, plan) {
  const chosen = random.shuffle(tables).slice(0, plan.kind === 'constant_aggregate' ? random.int(1, tables.length) : random.int(2, tables.length));
  plan.tables = chosen.map((t) => t.name).sort();
  const condColumns = ['ka', 'kb', 'kd', 'n', 'f', 'sy'].map((n) => columnOver(chosen, n)).filter(Boolean);
  const keyNames = ['ka', 'kb', 'kd', ...(random.chance(0.15) ? ['kx'] : [])];
  const keys = random.shuffle(keyNames).slice(0, random.int(plan.kind === 'merged_keys' ? 1 : 0, 2)).map((n) => columnOver(chosen, n)).filter(Boolean);
  plan.keys = keys;
  // A duration beside the keys; not `bucket`, which tells checks.mjs that
  // every bucket of the range is laid out.
  if (random.chance(plan.kind === 'merged_keys' ? 0.3 : 0.2) && keys.length) {
    const [label, seconds] = random.pick(BUCKETS);
    plan.duration = { label, seconds };
  }
  plan.refused = keys.some((k) => !keysMeet(chosen, k.name));
  if (plan.kind === 'merged_picks') {
    // Distinct counts of texts and integers: DuckDB counts -0.0 and 0.0 as
    // one value or two by its own rule.
    const counted = ['sy', 'ka', 'n'].map((n) => columnOver(chosen, n)).filter((c) => c && c.type !== 'double');
    const picked = [...counted, columnOver(chosen, 'f')].filter(Boolean);
    plan.items = [];
    for (let i = random.int(1, 3); i > 0; --i) {
      const fn = random.pick(['first', 'last', 'distinct_count', 'count']);
      const from = fn === 'distinct_count' ? counted : picked;
      if (from.length) plan.items.push(aggregate(fn, random.pick(from)));
    }
    plan.check = 'none';
  } else {
    const partitioned = !plan.refused && random.chance(0.75);
    plan.items = plan.kind === 'constant_aggregate'
      ? [...drawConstantAggregates(random, random.int(1, 3), partitioned), ...drawColumnAggregates(random, chosen, random.int(keys.length ? 0 : 1, 2))]
      : [...drawColumnAggregates(random, chosen, random.int(1, 3)), ...(random.chance(0.3) ? drawConstantAggregates(random, 1, partitioned) : [])];
    if (!plan.items.some((i) => !i.column.constant) && !keys.length) plan.items.push(aggregate('count', condColumns.find((c) => c.name === 'n' || c.name === 'f')));
    if (partitioned) {
      plan.partition = drawPartition(random, chosen, condColumns);
      plan.check = 'groups';
    } else plan.check = 'none';
  }
  if (random.chance(0.3)) plan.where = drawPartition(random, chosen, condColumns);
  // Every table named is read: one that holds none of the selected columns
  // would give no row (docs "FROM"), so it gets an aggregate of its own.
  for (const t of chosen) {
    if (selectedNames(plan).some((n) => typeIn(t, n))) continue;
    const own = t.columns.find((c) => c.name === 'n' || c.name === 'f');
    plan.items.push(aggregate('count', columnOver(chosen, own.name)));
  }
  // A select list names each item once.
  plan.items = plan.items.filter((item, i) => plan.items.findIndex((o) => oursItem(o) === oursItem(item)) === i);
  // The keys lead the select list, as the partition check reads it: the
  // items before the first aggregation are the group.
  plan.items = [...(plan.duration ? [{ kind: 'timestamp' }] : []), ...keys.map((column) => ({ kind: 'column', column })), ...plan.items];
  return plan;
}

// The columns the select list reads (a computed argument by its column).
const selectedNames = (plan) => [...plan.keys, ...plan.items.filter((i) => i.column).map((i) => i.column)].filter((c) => !c.constant).map((c) => c.name.replace('*1', ''));

// ---- texts

function oursItem(i) {
  if (i.kind === 'timestamp') return '$timestamp';
  if (i.kind === 'column') return i.column.ours;
  return `${i.fn}(${i.column.ours})`;
}

function duckItem(i) {
  if (i.kind === 'timestamp') return 'bk';
  if (i.kind === 'column') return i.column.duck;
  const of = i.column.duck;
  switch (i.fn) {
    case 'count':
      return `count(${of})`;
    case 'distinct_count':
      return `count(DISTINCT ${of})`;
    case 'sum':
      return i.column.type === 'int' ? `wrap64(sum(${of}))` : `dn(sum(${of}))`;
    case 'avg':
      return i.column.type === 'int' ? `CAST(trunc(avg(${of})) AS BIGINT)` : `dn(avg(${of}))`;
    case 'first':
      return `arg_min(${of}, "$timestamp") FILTER (WHERE ${of} IS NOT NULL)`;
    case 'last':
      return `arg_max(${of}, "$timestamp") FILTER (WHERE ${of} IS NOT NULL)`;
    default:
      return `${i.fn}(${of})`;
  }
}

// piece: the condition of the piece on both sides ({ours, duck}), or null
// for the whole statement.
export function renderMergedPlan(plan, piece) {
  const ours = [`SELECT ${plan.items.map(oursItem).join(', ')}`, `FROM ${plan.tables.join(', ')}`];
  const where = [plan.where && oursCondition(plan.where), piece?.ours].filter(Boolean);
  if (where.length) ours.push(`WHERE ${where.map((w) => `(${w})`).join(' AND ')}`);
  const groupBy = [plan.duration?.label, ...plan.keys.map((k) => k.ours)].filter(Boolean);
  if (groupBy.length) ours.push(`GROUP BY ${groupBy.join(', ')}`);
  const text = ours.join(' ');
  if (refusedPlan(plan)) return { ours: text, duck: 'SELECT 1', refuse: '0xB1000022', order: 'any', tolerant: false };

  const source = plan.tables.length === 1 ? plan.tables[0] : mergedName(plan.tables);
  const duckWhere = [plan.where && duckCondition(plan.where), piece?.duck].filter(Boolean);
  const rows = `(SELECT *${plan.duration ? `, bucket_of("$timestamp", ${plan.duration.seconds}) AS bk` : ''} FROM ${source}${duckWhere.length ? ` WHERE ${duckWhere.map((w) => `(${w})`).join(' AND ')}` : ''}) r`;
  const duckKeys = [plan.duration && 'bk', ...plan.keys.map((k) => k.duck)].filter(Boolean);
  const duck = `SELECT ${plan.items.map(duckItem).join(', ')} FROM ${rows}${duckKeys.length ? ` GROUP BY ${duckKeys.join(', ')}` : ''}`;
  const tolerant = plan.items.some((i) => (i.fn === 'sum' || i.fn === 'avg') && i.column.type === 'double');
  return { ours: text, duck, order: 'any', tolerant };
}

// An aggregate other than count of a column whose types never meet has no
// merged value: refused before anything is read, as such a key is.
function refusesAggregate(plan) {
  const chosen = mergedTablesOf(plan.seed).filter((t) => plan.tables.includes(t.name));
  return plan.items.some((i) => i.kind === 'aggregate' && i.fn !== 'count' && !i.column.constant && !keysMeet(chosen, i.column.name));
}
const refusedPlan = (plan) => plan.refused || refusesAggregate(plan);

export function mergedFeatures(plan, out) {
  const chosen = mergedTablesOf(plan.seed).filter((t) => plan.tables.includes(t.name));
  const aggregates = plan.items.filter((i) => i.kind === 'aggregate');
  if (plan.keys.some((k) => k.symbol)) out.add('merged_symbol_key');
  if (plan.keys.some((k) => chosen.some((t) => !typeIn(t, k.name)))) out.add('merged_missing_key');
  if (plan.keys.length > 1) out.add('merged_two_keys');
  if (plan.refused) out.add('merged_refused_key');
  if (refusesAggregate(plan)) out.add('merged_refused_aggregate');
  if (aggregates.some((i) => i.column.constant)) out.add('constant_aggregate');
  if (aggregates.some((i) => i.column.symbol && !i.column.constant)) out.add('merged_symbol_aggregate');
  if (aggregates.some((i) => i.column.ours.includes(' * 1'))) out.add('merged_client_grouping');
  // A table that gives the statement its keys alone, grouped by a duration.
  const aggregated = aggregates.filter((i) => !i.column.constant).map((i) => i.column.name.replace('*1', ''));
  if (plan.duration && chosen.some((t) => !aggregated.some((n) => typeIn(t, n)))) out.add('keys_only_by_duration');
}

// An item, a key or a condition dropped or shrunk, while each table keeps
// a column it holds and something is read.
export function shrinkMergedPlan(plan) {
  const out = [];
  if (plan.where) out.push({ ...plan, where: null });
  if (plan.duration) out.push({ ...plan, duration: undefined, items: plan.items.filter((i) => i.kind !== 'timestamp') });
  const chosen = mergedTablesOf(plan.seed).filter((t) => plan.tables.includes(t.name));
  const valid = (p) => chosen.every((t) => selectedNames(p).some((n) => typeIn(t, n))) && selectedNames(p).length > 0 && p.items.some((i) => i.kind === 'aggregate');
  for (const key of plan.keys) {
    const keys = plan.keys.filter((k) => k !== key);
    const p = { ...plan, keys, items: plan.items.filter((i) => i.column !== key && (keys.length || i.kind !== 'timestamp')) };
    if (!keys.length) p.duration = undefined;
    if (valid(p)) out.push(p);
  }
  for (const item of plan.items.filter((i) => i.kind === 'aggregate')) {
    const p = { ...plan, items: plan.items.filter((i) => i !== item) };
    if (valid(p)) out.push(p);
  }
  for (const key of ['where', 'partition']) if (plan[key]) for (const c of shrinkCondition(plan[key])) out.push({ ...plan, [key]: c });
  return out;
}
