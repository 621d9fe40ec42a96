// The tables a seed draws: two or three, each a random choice of columns
// from one pool (a name has one type in every table, so that several tables
// and joins share columns), with NULLs in every column, int64 extremes,
// infinities, -0.0 and subnormal doubles, empty and non-ASCII strings, a
// shard size of its own, and times from 2019 to 2026 crowded around leap
// days, clock changes and the turns of years.

import { Random } from './random.mjs';
import { INT64_LOWEST, INT64_MAX, duckLiteral, duckType, oursLiteral } from './values.mjs';

export const COLUMN_POOL = [
  { name: 'k', type: 'string' },
  { name: 'v', type: 'int' },
  { name: 'x', type: 'double' },
  { name: 'y', type: 'symbol' },
  { name: 't', type: 'time' },
  { name: 'w', type: 'int' },
  { name: 'z', type: 'double' },
  { name: 's', type: 'string' },
  { name: 'u', type: 'symbol' },
];

export const TABLE_NAMES = ['ga', 'gb', 'gc'];

// Texts that sort, fold and match differently: capitals, accents, letters of
// several bytes, the match operators' own characters, a quote.
export const TEXTS = ['p', 'q', 'red', 'Red', 'blue', 'naïve', 'NAÏVE', 'naive', '日本', '😀', 'x😀y', 'a_b', 'a%b', "o'k", 'zz', 'Zebra'];

const ns = (iso) => BigInt(Date.parse(iso)) * 1000000n;
// Instants around which rows crowd: leap days, the clock changes of Paris
// and New York, the turns of years.
export const ANCHORS = [
  '2019-01-01T00:00:00Z', '2019-03-31T01:00:00Z', '2020-02-29T12:00:00Z', '2021-10-31T01:00:00Z',
  '2022-03-13T07:00:00Z', '2023-11-05T06:00:00Z', '2024-02-29T00:00:00Z', '2024-03-31T01:00:00Z',
  '2024-10-27T01:00:00Z', '2025-12-31T23:00:00Z', '2026-03-29T01:00:00Z', '2026-12-31T12:00:00Z',
].map(ns);
export const FIRST_TIME = ns('2019-01-01T00:00:00Z');
export const END_TIME = ns('2027-01-01T00:00:00Z');
const SECOND = 1000000000n;
const SHARDS = ['1h', '6h', '1d', '7d', '30d'];

function drawTime(random, anchors) {
  if (random.chance(0.12)) return FIRST_TIME + BigInt(Math.floor(random.real() * Number((END_TIME - FIRST_TIME) / SECOND))) * SECOND;
  const base = random.pick(anchors) + BigInt(random.int(-36 * 3600, 36 * 3600)) * SECOND;
  return random.chance(0.1) ? base + BigInt(random.int(1, 999999999)) : base;
}

function drawValue(random, type, rowTime, anchors) {
  if (random.chance(type === 'time' ? 0.2 : 0.15)) return null;
  switch (type) {
    case 'int':
      return random.weighted([[84, () => BigInt(random.int(-20, 20))], [5, () => INT64_MAX], [5, () => INT64_LOWEST], [6, () => 0n]])();
    case 'double':
      // Quarters are exact, so that sums agree in any order of addition.
      return random.weighted([
        [82, () => random.int(-80, 80) / 4],
        [3, () => Infinity],
        [3, () => -Infinity],
        [4, () => -0],
        [4, () => 5e-324],
        [4, () => 2 ** -1022],
      ])();
    case 'time':
      return random.chance(0.5) ? rowTime + BigInt(random.int(-7200, 7200)) * SECOND : drawTime(random, anchors);
    default:
      return random.chance(0.08) ? '' : random.pick(TEXTS);
  }
}

function drawTable(random, name, first) {
  const columns = first
    ? COLUMN_POOL.slice(0, 5)
    : (() => {
        let chosen = COLUMN_POOL.filter(() => random.chance(0.55));
        for (const type of ['int', 'double']) if (!chosen.some((c) => c.type === type)) chosen.push(random.pick(COLUMN_POOL.filter((c) => c.type === type)));
        if (!chosen.some((c) => c.type === 'string' || c.type === 'symbol')) chosen.push(random.pick(COLUMN_POOL.filter((c) => c.type === 'string' || c.type === 'symbol')));
        return COLUMN_POOL.filter((c) => chosen.includes(c));
      })();
  const anchors = random.shuffle(ANCHORS).slice(0, random.int(1, 3));
  const count = random.int(15, 110);
  const times = new Set();
  while (times.size < count) times.add(drawTime(random, anchors));
  const rows = [...times].sort((a, b) => (a < b ? -1 : 1)).map((time) => ({ time, values: columns.map((c) => drawValue(random, c.type, time, anchors)) }));
  return { name, shard: random.pick(SHARDS), columns, anchors, rows };
}

export function drawTables(seed) {
  const random = new Random(seed, 'tables');
  const count = random.int(2, 3);
  return TABLE_NAMES.slice(0, count).map((name, i) => drawTable(random, name, i === 0));
}

const symbolTable = (table, column) => `${table.name}_${column.name}_symbols`;
const oursType = (table, c) => ({ int: 'INT64', double: 'DOUBLE', string: 'STRING', time: 'TIMESTAMP', symbol: `SYMBOL(${symbolTable(table, c)})` })[c.type];

// Our statements that create and fill a table, INSERTs of a few dozen rows.
export function oursTableStatements(table) {
  const out = [`CREATE TABLE ${table.name} ($timestamp TIMESTAMP, ${table.columns.map((c) => `${c.name} ${oursType(table, c)}`).join(', ')}) SHARD_SIZE = ${table.shard}`];
  for (let r = 0; r < table.rows.length; r += 40) {
    const rows = table.rows.slice(r, r + 40).map((row) => `(${[oursLiteral({ type: 'time', v: row.time }), ...row.values.map((v, i) => oursLiteral({ type: table.columns[i].type, v }))].join(', ')})`);
    out.push(`INSERT INTO ${table.name} ($timestamp, ${table.columns.map((c) => c.name).join(', ')}) VALUES ${rows.join(', ')}`);
  }
  return out;
}

// The rows of several tables one after the other, as a table of DuckDB's
// own for every order of two or more of the seed's tables, a table's missing
// columns NULL in its rows (docs "FROM"). Read through a UNION ALL BY NAME
// in the statement instead, a missing column is a NULL constant, and DuckDB
// (1.5) keeps every row of its table for `k LIKE '%' OR $timestamp IS NULL`:
// it folds the LIKE to "true unless k is NULL" and, with the other side false
// by the column's statistics, drops the NULL test of that constant. A stored
// column of NULLs is read as the rows hold it.
export const multiTableName = (names) => `multi_${names.join('_')}`;

// Every list of one or more distinct names, in every order.
function arrangements(names) {
  return names.flatMap((name) => [[name], ...arrangements(names.filter((n) => n !== name)).map((rest) => [name, ...rest])]);
}

export function duckMultiTableStatements(tables) {
  const several = arrangements(tables.map((t) => t.name)).filter((list) => list.length > 1);
  return several.map((list) => `CREATE TABLE ${multiTableName(list)} AS ${list.map((t) => `SELECT '${t}' AS "$table", * FROM ${t}`).join(' UNION ALL BY NAME ')}`);
}

export function duckTableStatements(table) {
  const columns = [`"$timestamp" TIMESTAMP_NS`, ...table.columns.map((c) => `"${c.name}" ${duckType[c.type]}`)];
  const rows = table.rows.map((row) => `(${[duckLiteral({ type: 'time', v: row.time }), ...row.values.map((v, i) => duckLiteral({ type: table.columns[i].type, v }))].join(', ')})`);
  return [`CREATE TABLE ${table.name} (${columns.join(', ')})`, `INSERT INTO ${table.name} VALUES ${rows.join(', ')}`];
}
