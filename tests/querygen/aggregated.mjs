// The aggregated-table generator: per seed, aggregated tables of every window
// kind (tumbling and hopping windows of time and of rows, the infinite
// window), with or without partitions and a WATERMARK, over aggregations of
// an int64 and a double column, and insertions into each: rows in and out
// of order, late rows (some right after a late row, in windows closed
// before), rows within the watermark, NULL values and partitions whose
// values are all NULL, tables whose first insertions bring NULL values alone
// (often under first and last alone, with PARTITION BY and without),
// insertions that leave partitions out or bring no row in time. After every insertion the table's rows must be those of the
// model (aggregated_model.mjs).
//
// Usage: node aggregated.mjs <yvo-query-probe> [--seeds S,S,... | --from S]
//          [--tables N] [--seconds T] [--table K] [--show]
//   --seeds    the seeds to run (default: a new one)
//   --from     the seeds S, S + 1, ... until the time is up
//   --tables   tables per seed (default 12)
//   --seconds  the time of the whole run (default 60, or no bound with --seeds)
//   --table    only table K of each seed: the replay of a failure
//   --show     print every statement and its answer
// Exit 0: every table agrees with the model; 1: a disagreement, printed
// with the command that replays it.

import { canonical, ourCell, sameCell, show1 } from '../duckdb/results.mjs';
import { commandLine, printFailures, runCases, runSeeds } from './command_line.mjs';
import { AGGREGATIONS, SECOND, createStatement, expectedRows, insert, newTable, readNames } from './aggregated_model.mjs';
import { Probe } from './probe.mjs';
import { Random } from './random.mjs';
import { oursTime } from './values.mjs';

const { args, option, program, seeds, from } = commandLine(
  process.argv,
  'node aggregated.mjs <yvo-query-probe> [--seeds S,...] [--from S] [--tables N] [--seconds T] [--table K] [--show]',
);
const perSeed = Number(option('--tables', 12));
const seconds = Number(option('--seconds', from === null ? 1e9 : 60));
const only = option('--table') !== undefined ? Number(option('--table')) : null;
const show = args.includes('--show');

const CODE_OK = '0x00000000';
const MINUTE = 60n * SECOND;
const HOUR = 60n * MINUTE;
const tally = { seeds: 0, tables: 0, insertions: 0, rows: 0, late: 0, reads: 0, failures: 0 };
const perKind = new Map();
const failures = [];

class TableFailure extends Error {}

// ---- definitions

const TIME_EXTENTS = [['10s', 10n], ['30s', 30n], ['1min', 60n], ['90s', 90n], ['5min', 300n], ['1h', 3600n]];

function drawDefinition(random, name) {
  const kind = random.weighted([[4, 'time'], [3, 'rows'], [2, 'infinite']]);
  const definition = { name, kind, tumbling: true, partition: [], watermarkS: 0, items: [] };
  if (kind === 'time') {
    const [sizeText, size] = random.pick(TIME_EXTENTS);
    definition.sizeText = sizeText;
    definition.size = size * SECOND;
    definition.hop = definition.size;
    if (random.chance(0.5)) {
      // A hop that divides the size, or one that does not.
      const hops = TIME_EXTENTS.filter(([, h]) => h < size);
      if (hops.length) {
        const [hopText, hop] = random.pick(hops);
        definition.tumbling = false;
        definition.hopText = hopText;
        definition.hop = hop * SECOND;
      }
    }
  } else if (kind === 'rows') {
    definition.hop = random.int(1, 4);
    definition.size = definition.hop * random.int(1, 3);
    definition.tumbling = definition.size === definition.hop && random.chance(0.7);
    definition.sizeText = String(definition.size);
    definition.hopText = String(definition.hop);
  }
  definition.partition = random.weighted([[3, []], [4, ['k']], [2, ['j']], [2, ['k', 'j']]]);
  definition.watermarkS = random.weighted([[3, 0], [2, random.pick([5, 30, 60, 600])]]);
  // The first insertions of some tables bring NULL values alone, most of
  // them under first and last alone: every window holds NULLs there.
  definition.nullInsertions = random.weighted([[3, 0], [1, random.int(1, 3)]]);
  const firstAndLast = definition.nullInsertions > 0 && random.chance(0.6);
  const count = random.int(1, 4);
  const used = new Set();
  for (let i = 0; i < count; i += 1) {
    const fn = firstAndLast ? random.pick(['first', 'last']) : random.pick(AGGREGATIONS);
    const source = random.pick(['v', 'x']);
    if (used.has(`${fn}(${source})`)) continue;
    used.add(`${fn}(${source})`);
    definition.items.push({ fn, source, name: `c${i}` });
  }
  return definition;
}

// ---- insertions

const KEYS = { k: ['a', 'b', 'c', null], j: [1, 2, null] };

// One insertion's rows around the clock `now` (ns), which it moves on: most
// at or after it, some late by minutes to hours, some within the watermark.
// The partition (k = 'c', j = 2) holds only NULL values, and every one of
// them with `nullsAlone`; an insertion takes some of the partitions only.
function drawRows(random, state, nullsAlone) {
  const keysIn = { k: random.shuffle(KEYS.k).slice(0, random.int(1, KEYS.k.length)), j: random.shuffle(KEYS.j).slice(0, random.int(1, KEYS.j.length)) };
  const count = random.weighted([[1, 0], [6, random.int(1, 6)], [3, random.int(7, 25)]]);
  // Now and then every row is late: the next insertion's rows between that
  // one and the newest before are late too.
  const allLate = random.chance(0.15);
  const rows = [];
  for (let r = 0; r < count; r += 1) {
    const shape = allLate ? 'late' : random.weighted([[10, 'ahead'], [2, 'late'], [2, 'watermark'], [1, 'same']]);
    let time;
    if (shape === 'ahead') time = state.now + BigInt(random.int(0, 600)) * SECOND + BigInt(random.pick([0, 0, random.int(1, 999999999)]));
    else if (shape === 'late') time = state.now - BigInt(random.int(1, 180)) * MINUTE;
    else if (shape === 'watermark') time = state.now - BigInt(random.int(0, 40)) * SECOND;
    else time = rows.length ? rows[rows.length - 1].time : state.now;
    const k = random.pick(keysIn.k);
    const j = random.pick(keysIn.j);
    const nulls = nullsAlone || k === 'c' || j === 2;
    rows.push({
      time,
      k,
      j,
      v: nulls || random.chance(0.2) ? null : random.int(-20, 20),
      x: nulls || random.chance(0.2) ? null : random.int(-40, 40) / 4,
    });
  }
  // Most insertions come in time order; some do not.
  if (random.chance(0.6)) rows.sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  const newest = rows.reduce((m, r) => (r.time > m ? r.time : m), state.now);
  state.now = newest + (allLate ? 0n : BigInt(random.int(0, 900)) * SECOND);
  return rows;
}

const literal = (value) => (value === null ? 'NULL' : typeof value === 'string' ? `'${value}'` : String(value));

function insertStatement(name, rows) {
  const values = rows.map((r) => `(${oursTime(r.time)}, ${literal(r.v)}, ${literal(r.x)}, ${literal(r.k)}, ${literal(r.j)})`);
  return `INSERT INTO ${name} ($timestamp, v, x, k, j) VALUES ${values.join(', ')}`;
}

// ---- one table

async function ours(probe, statement) {
  const reply = await probe.run(statement);
  if (show) console.log(`  > ${statement.slice(0, 400)}\n    ${reply.code} ${reply.message.slice(0, 300)} ${JSON.stringify(reply.rows).slice(0, 400)}`);
  return reply;
}

function compare(mine, expected, what) {
  const [a, b] = [canonical(mine), canonical(expected)];
  const text = (rows) => rows.map((row) => row.map(show1).join(' | ')).join('\n      ');
  if (a.length !== b.length) throw new TableFailure(`${what}: ${a.length} rows, the model ${b.length}\n    got:\n      ${text(a)}\n    model:\n      ${text(b)}`);
  for (let r = 0; r < a.length; r += 1)
    for (let c = 0; c < a[r].length; c += 1)
      if (!sameCell(a[r][c], b[r][c], 0))
        throw new TableFailure(`${what}: row ${r} (sorted) column ${c}: ${show1(a[r][c])}, the model ${show1(b[r][c])}\n    got:\n      ${text(a)}\n    model:\n      ${text(b)}`);
}

async function runTable(seed, k, probe) {
  const random = new Random(seed, `table ${k}`);
  const definition = drawDefinition(random, `agg_${k}`);
  const kind = `${definition.kind}${definition.tumbling ? '' : '_hopping'}${definition.partition.length ? '_partitioned' : ''}${definition.nullInsertions ? '_nulls_first' : ''}`;
  const counts = perKind.get(kind) ?? { tables: 0, failures: 0 };
  perKind.set(kind, counts);
  counts.tables += 1;
  tally.tables += 1;
  const create = createStatement(definition);
  const replay = `node tests/querygen/aggregated.mjs ${program} --seeds ${seed} --tables ${perSeed} --table ${k} --show`;
  const statements = [create];
  try {
    const made = await ours(probe, create);
    if (made.code !== CODE_OK) throw new TableFailure(`${create}: ${made.code} ${made.message}`);
    const table = newTable(definition);
    const state = { now: 1704103200n * SECOND + BigInt(random.int(0, 86400)) * SECOND };
    const read = `SELECT ${readNames(definition).join(', ')} FROM ${definition.name}`;
    const insertions = random.int(2, 9);
    for (let i = 0; i < insertions; i += 1) {
      const rows = drawRows(random, state, i < definition.nullInsertions);
      if (rows.length) {
        const statement = insertStatement(definition.name, rows);
        statements.push(statement);
        const reply = await ours(probe, statement);
        if (reply.code !== CODE_OK) throw new TableFailure(`${statement.slice(0, 300)}: ${reply.code} ${reply.message}`);
        tally.late += insert(table, rows);
        tally.rows += rows.length;
      }
      tally.insertions += 1;
      if (i !== insertions - 1 && !random.chance(0.6)) continue;
      const reply = await ours(probe, read);
      tally.reads += 1;
      if (reply.code !== CODE_OK) throw new TableFailure(`${read}: ${reply.code} ${reply.message}`);
      compare(reply.rows.map((row) => row.map(ourCell)), expectedRows(table), `${read} after insertion ${i + 1}`);
    }
  } catch (e) {
    if (!(e instanceof TableFailure)) throw e;
    counts.failures += 1;
    tally.failures += 1;
    failures.push(`seed ${seed} table ${k} (${kind}): ${e.message}\n  statements:\n    ${statements.map((s) => s.slice(0, 600)).join('\n    ')}\n  replay: ${replay}`);
  } finally {
    await probe.run(`DROP TABLE ${definition.name}`);
  }
}

async function runSeed(seed) {
  const probe = new Probe(program);
  await probe.start();
  try {
    await runCases(perSeed, only, deadline, (k) => runTable(seed, k, probe));
  } finally {
    await probe.stop();
  }
  tally.seeds += 1;
}

const started = performance.now();
const deadline = started + seconds * 1000;
await runSeeds(seeds, from, deadline, runSeed);
printFailures(failures, 10);
const kinds = [...perKind].sort().map(([k, v]) => `${k} ${v.tables}${v.failures ? ` (${v.failures} failed)` : ''}`).join(', ');
console.log(`${tally.seeds} seeds, ${tally.tables} tables (${kinds}): ${tally.insertions} insertions of ${tally.rows} rows (${tally.late} late), ${tally.reads} reads compared; ${tally.failures} failures; ${((performance.now() - started) / 1000).toFixed(1)} s`);
process.exit(tally.failures ? 1 : 0);
