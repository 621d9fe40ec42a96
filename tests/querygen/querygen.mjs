// The query generator: tables and statements drawn from a seed, each
// statement checked by partitioning and against DuckDB (README.md).
//
// Usage: node querygen.mjs <yvo-query-probe> [--seeds S,S,... | --from S]
//          [--statements N] [--seconds T] [--statement K] [--kinds K,...]
//          [--skip F,...] [--reduce N] [--show]
//   --seeds       the seeds to run, one after the other (default: a new one;
//                 --seed is the same)
//   --from        the seeds S, S + 1, ... until the time is up
//   --statements  statements per seed (default: until --seconds)
//   --seconds     the time of the whole run (default 60)
//   --statement   only statement K of the seed: the replay of a failure
//   --kinds       draw only these kinds (statements.mjs, KINDS)
//   --skip        leave out the statements with any of these features (a
//                 kind or a construct, as a failure lists them)
//   --reduce      reduce at most N failures (default 5), dropping clauses and
//                 shrinking conditions while the statement still fails
//   --details     print at most N failures in full (default 25), the others
//                 in a line each
//   --show        print every statement run
// Exit 0: no failure; 1: a failure, printed with its replay; 77: DuckDB's
// package is missing.

import { checkPlan } from './checks.mjs';
import { Probe } from './probe.mjs';
import { DUCK_PRELUDE, KINDS, drawPlan, features, render, shrinkPlan } from './statements.mjs';
import { drawTables, duckMultiTableStatements, duckTableStatements, oursTableStatements } from './tables.mjs';
import { duckMergedTableStatements, mergedTablesOf, oursMergedTableStatements } from './merged_groups.mjs';
import { duckdb } from '../duckdb/duckdb_package.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const list = (name) => (option(name, '') || '').split(',').filter(Boolean);
const program = args[0];
if (!program || program.startsWith('--')) {
  console.log('usage: node querygen.mjs <yvo-query-probe> [--seeds S,...] [--statements N] [--seconds T] [--statement K] [--kinds K,...] [--skip F,...] [--reduce N] [--details N] [--show]');
  process.exit(2);
}
const seeds = [...list('--seeds'), ...list('--seed')].map(Number);
// --from S: the seeds S, S + 1, ... until the time is up.
const from = option('--from') !== undefined ? Number(option('--from')) : null;
if (!seeds.length && from === null) seeds.push(Math.floor(Math.random() * 2 ** 32));
const statementsPerSeed = option('--statements') ? Number(option('--statements')) : Infinity;
const seconds = Number(option('--seconds', statementsPerSeed === Infinity ? 60 : 1e9));
const only = option('--statement') !== undefined ? Number(option('--statement')) : null;
const kinds = list('--kinds').length ? list('--kinds') : KINDS;
const skip = new Set(list('--skip'));
let reductions = Number(option('--reduce', 5));
// Failures printed in full; the others in one line each.
let details = Number(option('--details', 25));
const show = args.includes('--show');
for (const k of kinds) if (!KINDS.includes(k)) throw new Error(`no kind ${k}: ${KINDS.join(', ')}`);

const started = performance.now();
const deadline = started + seconds * 1000;
const tally = { statements: 0, cases: 0, skipped: 0, failures: 0 };
const perKind = new Map(KINDS.map((k) => [k, { cases: 0, failures: 0 }]));
const perFeature = new Map();
const failed = [];

// The seed's tables, and those of the merged kinds (merged_groups.mjs).
async function openSides(tables, merged) {
  const probe = new Probe(program);
  await probe.start();
  const made = [...tables.map((t) => [t, oursTableStatements(t)]), ...merged.map((t) => [t, oursMergedTableStatements(t)])];
  for (const [t, statements] of made)
    for (const s of statements) {
      const reply = await probe.run(s);
      if (reply.code !== '0x00000000') throw new Error(`our table ${t.name} was not made: ${reply.code} ${reply.message}\n  ${s.slice(0, 300)}`);
    }
  const instance = await duckdb.DuckDBInstance.create(':memory:');
  const duck = await instance.connect();
  for (const s of DUCK_PRELUDE) await duck.run(s);
  for (const t of tables) for (const s of duckTableStatements(t)) await duck.run(s);
  for (const s of duckMultiTableStatements(tables)) await duck.run(s);
  for (const s of duckMergedTableStatements(merged)) await duck.run(s);
  return { probe, duck };
}

const stillFails = (result) => result.problems.length > 0;

// Drops clauses and shrinks conditions while the statement still fails.
async function reduce(plan, sides, failure) {
  // A smaller statement fails the same way when it has a problem of the same
  // kind: one that DuckDB cannot read, or that ours refuses where it ran, is
  // another failure.
  const kinds = new Set(failure.problems.map((p) => p.what));
  let current = plan;
  let tries = 0;
  for (let progress = true; progress && tries < 80; ) {
    progress = false;
    for (const candidate of shrinkPlan(current)) {
      if (++tries > 80) break;
      const result = await checkPlan(candidate, sides.probe, sides.duck);
      if (result.crashed) return current;
      if (result.problems.some((p) => p.what !== 'generator' && kinds.has(p.what))) {
        current = candidate;
        progress = true;
        break;
      }
    }
  }
  return current;
}

function report(plan, result, seed) {
  const f = [...features(plan)].join(',');
  console.log(`FAIL seed ${seed} statement ${plan.index} (${plan.kind}; features ${f})`);
  if (details-- <= 0) {
    console.log(`  ${result.problems[0].what}: ${result.problems[0].detail.slice(0, 200)}`);
    return;
  }
  const seen = new Set();
  for (const p of result.problems.slice(0, 6)) {
    const key = `${p.piece}`;
    if (!seen.has(key)) {
      seen.add(key);
      console.log(`  ${p.piece === 'all' ? 'statement' : `piece where p is ${p.piece}`}:\n    ours:   ${p.text.ours}\n    duckdb: ${p.text.duck}`);
    }
    console.log(`  - ${p.what}: ${p.detail}`);
  }
  if (result.problems.length > 6) console.log(`  ... ${result.problems.length - 6} more problems`);
  if (result.problems.some((p) => p.what === 'partition'))
    for (const piece of ['true', 'false', 'unknown']) console.log(`  piece where p is ${piece}: ${render(plan, piece).ours}`);
}

async function runSeed(seed) {
  const tables = drawTables(seed);
  const merged = mergedTablesOf(seed);
  let sides = await openSides(tables, merged);
  const describe = (list) => list.map((t) => `${t.name}(${t.columns.map((c) => `${c.name} ${c.type}`).join(', ')}; ${t.rows.length} rows, shards ${t.shard})`).join(', ');
  console.log(`seed ${seed}: tables ${describe(tables)}; merged kinds' ${describe(merged)}`);
  const indexes = only !== null ? [only] : null;
  for (let n = 0; indexes ? n < indexes.length : n < statementsPerSeed && performance.now() < deadline; ++n) {
    const index = indexes ? indexes[n] : n;
    const plan = drawPlan(tables, seed, index, kinds);
    const marks = features(plan);
    if ([...marks].some((m) => skip.has(m))) {
      tally.skipped += 1;
      continue;
    }
    const result = await checkPlan(plan, sides.probe, sides.duck, show);
    tally.cases += 1;
    tally.statements += result.stats.statements;
    perKind.get(plan.kind).cases += 1;
    if (stillFails(result)) {
      tally.failures += 1;
      perKind.get(plan.kind).failures += 1;
      for (const m of marks) perFeature.set(m, (perFeature.get(m) ?? 0) + 1);
      failed.push(`--seeds ${seed} --statement ${index}`);
      if (result.crashed) {
        report(plan, result, seed);
        await sides.probe.stop();
        sides = await openSides(tables, merged);
        continue;
      }
      if (reductions > 0) {
        --reductions;
        const smaller = await reduce(plan, sides, result);
        if (smaller !== plan) {
          const again = await checkPlan(smaller, sides.probe, sides.duck);
          console.log(`reduced from: ${render(plan).ours}`);
          report(smaller, again.problems.length ? again : result, seed);
        } else report(plan, result, seed);
      } else report(plan, result, seed);
      // A statement is drawn from its kinds as well: the replay names them.
      const drawnFrom = kinds === KINDS ? '' : ` --kinds ${kinds.join(',')}`;
      console.log(`  replay: node tests/querygen/querygen.mjs ${program} --seeds ${seed}${drawnFrom} --statement ${index}`);
    }
  }
  await sides.probe.stop();
}

for (let n = 0; from !== null || n < seeds.length; ++n) {
  if (performance.now() >= deadline && only === null) break;
  if (from !== null) seeds[n] = from + n;
  await runSeed(seeds[n]);
}

const elapsed = (performance.now() - started) / 1000;
const kindsLine = [...perKind].filter(([, v]) => v.cases).map(([k, v]) => `${k} ${v.cases - v.failures}/${v.cases}`).join(', ');
console.log(`kinds (agreeing/checked): ${kindsLine}`);
if (perFeature.size) console.log(`features of the failures: ${[...perFeature].sort((a, b) => b[1] - a[1]).map(([k, n]) => `${k} ${n}`).join(', ')}`);
console.log(
  `seeds ${seeds.join(',')}: ${tally.cases} checked, ${tally.failures} failed, ${tally.skipped} skipped; ` +
    `${tally.statements} statements in ${elapsed.toFixed(1)} s, ${(tally.statements / elapsed).toFixed(0)} statements/s`,
);
console.log(`${tally.cases - tally.failures} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
