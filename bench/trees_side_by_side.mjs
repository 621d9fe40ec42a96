// Every benchmark two release trees both have, the trees' programs run at the
// same time on core sets of their own, in rounds that swap the core sets.
// Usage: node bench/trees_side_by_side.mjs <A build/bin> <B build/bin> [rounds]
//          [--cores 10-11,12-13] [--programs a,b,...] [--filter regex]
//          [--cpu] [--rename regex=replacement]
//
// Each round runs every program that both folders hold (bench_*, or those
// --programs names) once per tree, A's on the first core set and B's on the
// second (swapped every other round), with --benchmark_filter (default:
// every benchmark) and JSON output. Printed per benchmark row that both trees
// report: the median over the rounds of A's and B's real time and of the
// counters that time a part of it (*_ms), B over A, and "worse" where B's
// median is more than 10 % above A's; then the load average of each round.
// A row that fails in one tree is named. --cpu adds each row's CPU time (the
// calling thread's, as the benchmark library measures it). --rename rewrites
// the rows' names of both trees (split at its first '=', JavaScript's replace:
// `$1` and the like in the replacement) so that a row a tree names otherwise
// is compared, e.g.
// '/nodes:3/rows:(\d+)/=/$1/' for a benchmark whose earlier form ran three
// nodes alone and named its rows by the rows only.

import { execFile } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const positional = [];
const options = { cores: '10-11,12-13', programs: '', filter: '.', cpu: false, rename: '' };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === '--cpu') options.cpu = true;
  else if (args[i].startsWith('--')) options[args[i].slice(2)] = args[(i += 1)];
  else positional.push(args[i]);
}
const [a, b, roundsText] = positional;
const renaming = options.rename.indexOf('=');
if (!a || !b || (options.rename && renaming < 1)) {
  console.error('usage: node bench/trees_side_by_side.mjs <A bin> <B bin> [rounds] [--cores x,y] ' +
                '[--programs a,b] [--filter regex] [--cpu] [--rename regex=replacement]');
  process.exit(2);
}
const rowName = options.rename
  ? (name) => name.replace(new RegExp(options.rename.slice(0, renaming)), options.rename.slice(renaming + 1))
  : (name) => name;
const rounds = Number(roundsText ?? 3);
const coreSets = options.cores.split(',');
const programs = options.programs
  ? options.programs.split(',')
  : readdirSync(b).filter((name) => name.startsWith('bench_') && existsSync(path.join(a, name))).sort();

// One run of a program on `cores`, its rows by name; a failed run gives none.
function run(bin, program, cores) {
  return new Promise((resolve) => {
    execFile('taskset', ['-c', cores, path.join(bin, program), `--benchmark_filter=${options.filter}`,
                         '--benchmark_format=json'],
             { encoding: 'utf8', maxBuffer: 1 << 28 }, (error, stdout) => {
      const rows = {};
      try {
        for (const row of JSON.parse(stdout).benchmarks) rows[rowName(row.name)] = row;
      } catch {
        console.error(`${program} in ${bin}: ${error?.message ?? 'no JSON'}`);
      }
      resolve(rows);
    });
  });
}

const median = (values) => {
  const sorted = [...values].sort((x, y) => x - y);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// The figures of a row: its real time (and CPU time) and the counters that
// time a part.
const figures = (row) => {
  const kept = { real_time: row.real_time };
  if (options.cpu) kept.cpu_time = row.cpu_time;
  for (const [name, value] of Object.entries(row))
    if (name.endsWith('_ms') && typeof value === 'number') kept[name] = value;
  return kept;
};

const seen = {}; // program -> row -> figure -> { a: [], b: [] }
const failed = new Set();
const loads = [];
for (let round = 0; round < rounds; round += 1) {
  const [coresA, coresB] = round % 2 === 0 ? coreSets : [...coreSets].reverse();
  for (const program of programs) {
    const [rowsA, rowsB] = await Promise.all([run(a, program, coresA), run(b, program, coresB)]);
    for (const [tree, rows] of [['a', rowsA], ['b', rowsB]])
      for (const [name, row] of Object.entries(rows)) {
        if (row.error_occurred) {
          failed.add(`${program} ${name} (${tree.toUpperCase()}): ${row.error_message}`);
          continue;
        }
        const byFigure = ((seen[program] ??= {})[name] ??= {});
        for (const [figure, value] of Object.entries(figures(row)))
          ((byFigure[figure] ??= { a: [], b: [] })[tree]).push(value);
      }
  }
  loads.push(os.loadavg().map((l) => l.toFixed(1)).join(' '));
  console.error(`round ${round + 1} of ${rounds} done, load ${loads.at(-1)}`);
}

let worse = 0;
for (const program of programs)
  for (const [name, byFigure] of Object.entries(seen[program] ?? {}))
    for (const [figure, { a: timesA, b: timesB }] of Object.entries(byFigure)) {
      if (timesA.length === 0 || timesB.length === 0) continue;
      const [ma, mb] = [median(timesA), median(timesB)];
      const ratio = ma > 0 ? mb / ma : 1;
      const flag = ratio > 1.1 ? '  worse' : '';
      if (flag) worse += 1;
      console.log(`${program} ${name} ${figure}: A ${ma.toPrecision(4)} B ${mb.toPrecision(4)} B/A ` +
                  `${ratio.toFixed(3)} (${timesA.length}/${timesB.length} runs)${flag}`);
    }
for (const line of failed) console.log(`failed: ${line}`);
console.log(`${worse} figures more than 10 % worse in B; load after each round: ${loads.join(' | ')}`);
