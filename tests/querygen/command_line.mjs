// What the generators share of their command lines: the options after the
// probe, the seeds to run (--seeds S,S,... or --seed S, --from S), and the
// run of those seeds against the time.

// `usage`: printed, and the run ended with code 2, when the probe is not
// named first.
export function commandLine(argv, usage) {
  const args = argv.slice(2);
  const program = args[0];
  if (usage && (!program || program.startsWith('--'))) {
    console.log(`usage: ${usage}`);
    process.exit(2);
  }
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
  };
  const seeds = (option('--seeds', '') || option('--seed', '') || '').split(',').filter(Boolean).map(Number);
  const from = option('--from') !== undefined ? Number(option('--from')) : null;
  // A new seed when none is given.
  if (!seeds.length && from === null) seeds.push(Math.floor(Math.random() * 2 ** 32));
  return { args, option, program, seeds, from };
}

// Runs the seeds given, then S, S + 1, ... from `from` while the deadline
// (performance.now() milliseconds) is ahead.
export async function runSeeds(seeds, from, deadline, runSeed) {
  const list = [...seeds];
  for (let next = from; list.length || (next !== null && performance.now() < deadline); ) {
    const seed = list.length ? list.shift() : next++;
    await runSeed(seed);
    if (!list.length && next === null) break;
  }
}

// Runs case k of `count` for each k (only `only` when it is not null) while
// the deadline is ahead.
export async function runCases(count, only, deadline, runCase) {
  for (let k = 0; k < count; k += 1) {
    if (only !== null && k !== only) continue;
    if (performance.now() > deadline) break;
    await runCase(k);
  }
}

// The first failures in full, and how many more.
export function printFailures(failures, most) {
  for (const f of failures.slice(0, most)) console.log(`FAIL ${f}\n`);
  if (failures.length > most) console.log(`... ${failures.length - most} more failures`);
}
