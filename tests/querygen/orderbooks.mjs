// The order-book generator: per seed, three sets of event tables of one
// COINBASE product (opens, cancels, fills, partial fills, changes, events
// that change no book, events for orders the side does not hold), two of the
// administrator's and one of a user's on nodes that check privileges, and
// ORDERBOOK and SLIPPAGE statements over each, each run several times and
// checked against the model of orderbook_model.mjs: lists of points and
// grids (some with their begin at their end, some points 1 ns either side of
// an event), a WHERE in the sub-query, every mode, SLIPPAGE of every side
// over values up to the infinite one and over books of one and two points.
// Every set's book is its own, whatever the snapshots the others' replays
// store under the product: the user's replay of the administrator's tables
// is refused, the administrator's of the user's answers its book. Between
// statements, events are removed, added, renumbered, changed in place or
// written again with other values in a set, and the replays after give the
// book of the events as they then stand.
//
// Usage: node orderbooks.mjs <yvo-query-probe> [--seeds S,S,... | --from S]
//          [--statements N] [--seconds T] [--statement K] [--show]
//   --seeds       the seeds to run (default: a new one)
//   --from        the seeds S, S + 1, ... until the time is up
//   --statements  statements per seed (default 60)
//   --seconds     the time of the whole run (default 60, or no bound with
//                 --seeds and --statements)
//   --statement   only statement K of the seed (the statements before it
//                 are run too, as their snapshots stand beside it)
//   --show        print every statement and its rows
// Exit 0: every answer agrees with the model; 1: a disagreement, printed
// with the command that replays it.

import { commandLine } from './command_line.mjs';
import { Probe } from './probe.mjs';
import { Random } from './random.mjs';
import { oursTime } from './values.mjs';
import { pointsOf, replay, slippage, truth, uuidOf } from './orderbook_model.mjs';

const NS = 1000000000n;
const MINUTE = 60n * NS;

const { args, option, program, seeds, from } = commandLine(
  process.argv,
  'node orderbooks.mjs <yvo-query-probe> [--seeds S,...] [--from S] [--statements N] [--seconds T] [--statement K] [--show]',
);
const perSeed = Number(option('--statements', 60));
const seconds = Number(option('--seconds', from === null && option('--statements') ? 1e9 : 60));
const only = option('--statement') !== undefined ? Number(option('--statement')) : null;
const show = args.includes('--show');

const CODES = { ok: '0x00000000', invalid_argument: '0xC2000018', invalid_query: '0xC2000042', access_denied: '0xB2000037' };

// The event tables of the product: `name`_buy and `name`_sell, made and
// changed by `owner`. The user may read only its own.
const USER = 'obu';
const SETS = [
  { name: 'ob', owner: 'admin', stream: 'orderbook events' },
  { name: 'ob2', owner: 'admin', stream: 'orderbook events ob2' },
  { name: 'obu', owner: USER, stream: 'orderbook events obu' },
];

// ---- the events of one product

const PRICES = Array.from({ length: 41 }, (_, k) => 95 + k / 4);
const quarter = (random, low, high) => random.int(low * 4, high * 4) / 4;

// A day of 2023 to 2025, in ns.
const drawDay = (random) => BigInt(Date.UTC(random.int(2023, 2025), random.int(0, 11), random.int(1, 28))) * 1000000n;

// The events of one set from 08:00 to 16:00 of the day (drawn when none is
// given), so that every event lies within a day before every point drawn.
function drawEvents(random, day = drawDay(random)) {
  let time = day + BigInt(random.int(8 * 60, 10 * 60)) * MINUTE;
  let sequence = BigInt(random.int(1, 5000));
  let order = random.int(1, 1000);
  const resting = { buy: [], sell: [] };
  const gone = [];
  const events = [];
  const used = { buy: new Set(), sell: new Set() };
  const count = random.int(8, 140);
  for (let k = 0; k < count; ++k) {
    // Gaps of nanoseconds to minutes; the two tables may share an instant.
    time += random.weighted([
      [3, () => 0n],
      [2, () => 1n],
      [10, () => BigInt(random.int(1, 59)) * NS],
      [10, () => BigInt(random.int(1, 20)) * MINUTE + BigInt(random.pick([0, 0, random.int(1, 999999999)]))],
    ])();
    let side = random.chance(0.5) ? 'buy' : 'sell';
    if (used[side].has(time)) side = side === 'buy' ? 'sell' : 'buy';
    if (used[side].has(time)) time += 1n;
    used[side].add(time);
    sequence += BigInt(random.int(1, 3));
    const e = { time, sequence, side, type: 'open', reason: '', order: 0, price: random.pick(PRICES), size: quarter(random, 0.25, 5) };
    const target = () => {
      const pick = random.weighted([
        [70, () => random.pick(resting[side])],
        [10, () => random.pick(resting[side === 'buy' ? 'sell' : 'buy'])],
        [10, () => random.pick(gone)],
        [10, () => order + 1000],
      ])();
      return pick ?? order + 1000;
    };
    e.type = random.weighted([[42, 'open'], [20, 'done'], [12, 'change'], [8, 'received'], [6, 'match'], [4, 'limit'], [4, 'activate'], [4, 'market']]);
    if (e.type === 'open') {
      e.order = random.chance(0.05) && resting[side].length ? random.pick(resting[side]) : ++order;
      if (random.chance(0.05)) e.size = 0;
      if (e.size !== 0 && !resting[side].includes(e.order)) resting[side].push(e.order);
    } else if (e.type === 'done') {
      e.order = target();
      e.reason = random.pick(['canceled', 'filled', 'filled', '']);
      e.size = random.chance(0.5) ? 0 : quarter(random, 0.25, 3);
      if (e.reason === 'canceled' || e.size === 0) {
        const at = resting[side].indexOf(e.order);
        if (at >= 0) gone.push(...resting[side].splice(at, 1));
      }
    } else if (e.type === 'change') {
      e.order = target();
      if (random.chance(0.1)) e.size = 0;
    } else {
      e.order = random.pick(resting[side]) ?? ++order;
    }
    events.push(e);
  }
  return events;
}

const number = (x) => (Number.isInteger(x) ? `${x}.0` : String(x));
const eventValues = (e) => `(${oursTime(e.time)}, ${e.sequence}, '${uuidOf(e.order)}', '${e.type}', '${e.reason}', ${number(e.price)}, ${number(e.size)}, 0.0)`;
const insertInto = (table, values) => `INSERT INTO ${table} ($timestamp, sequence, order_id, type, reason, price, size, funds) VALUES ${values.join(', ')}`;

function tableStatements(name, events) {
  const out = [];
  const columns = `sequence INT64, order_id STRING, type SYMBOL(${name}_types), reason SYMBOL(${name}_reasons), price DOUBLE, size DOUBLE, funds DOUBLE`;
  for (const side of ['buy', 'sell']) {
    out.push(`CREATE TABLE ${name}_${side} ($timestamp TIMESTAMP, ${columns}) SHARD_SIZE = 1h`);
    const rows = events.filter((e) => e.side === side);
    for (let r = 0; r < rows.length; r += 40) out.push(insertInto(`${name}_${side}`, rows.slice(r, r + 40).map(eventValues)));
  }
  return out;
}

// ---- changes of a set's events between statements: one removed, one added
// between two events whose sequences leave room for it, one renumbered
// within such room, the price, size or type of one changed in place, or one
// removed and written again with its sequence, time and order id and other
// values; sequences keep growing with time. An event added between others
// takes a sequence the set never held (`used`): one written where another
// was removed, with another order id alone, is what a snapshot does not tell
// (docs, "A snapshot is only ever the book of its own tables"). Null when the
// set has no room for the change drawn.

function drawChange(random, set, events, used) {
  const ordered = [...events].sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : a.sequence < b.sequence ? -1 : 1));
  const kind = random.weighted([[4, 'delete'], [4, 'insert'], [2, 'renumber'], [2, 'price'], [2, 'size'], [2, 'type'], [3, 'rewrite']]);
  if (kind === 'delete') {
    if (ordered.length < 3) return null;
    const e = random.pick(ordered);
    return { kind, statements: [`DELETE FROM ${set.name}_${e.side} WHERE sequence = ${e.sequence}`], apply: (list) => list.filter((x) => x !== e) };
  }
  if (['price', 'size', 'type', 'rewrite'].includes(kind)) {
    if (!ordered.length) return null;
    const e = random.pick(ordered);
    const changed = { ...e };
    // Another price, size (now and then none) or type than the event's.
    const sizes = [0, ...Array.from({ length: 24 }, (_, k) => (k + 1) / 4)].filter((x) => x !== e.size);
    const change = {
      price: () => (changed.price = random.pick(PRICES.filter((p) => p !== e.price))),
      size: () => (changed.size = random.chance(0.2) && e.size !== 0 ? 0 : random.pick(sizes)),
      type: () => (changed.type = random.pick(TYPES.filter((t) => t !== e.type))),
    };
    if (kind === 'rewrite') for (const k of random.shuffle(Object.keys(change)).slice(0, random.int(1, 3))) change[k]();
    else change[kind]();
    const table = `${set.name}_${e.side}`;
    const statements =
      kind === 'rewrite'
        ? [`DELETE FROM ${table} WHERE sequence = ${e.sequence}`, insertInto(table, [eventValues(changed)])]
        : [`UPDATE ${table} SET ${kind} = ${kind === 'type' ? `'${changed.type}'` : number(changed[kind])} WHERE sequence = ${e.sequence}`];
    return { kind, statements, apply: (list) => list.map((x) => (x === e ? changed : x)) };
  }
  // Neighbours with room between them, in time and in sequence.
  const gaps = [];
  for (let k = 0; k + 1 < ordered.length; ++k) {
    const [a, b] = [ordered[k], ordered[k + 1]];
    if (b.sequence - a.sequence >= 2n && b.time - a.time >= 2n && !used.has(a.sequence + 1n)) gaps.push([a, b]);
  }
  if (!gaps.length) return null;
  const [a] = random.pick(gaps);
  if (kind === 'renumber') {
    const statement = `UPDATE ${set.name}_${a.side} SET sequence = ${a.sequence + 1n} WHERE sequence = ${a.sequence}`;
    return { kind, statements: [statement], apply: (list) => list.map((x) => (x === a ? { ...x, sequence: x.sequence + 1n } : x)) };
  }
  const side = random.chance(0.5) ? 'buy' : 'sell';
  const resting = ordered.filter((x) => x.side === side && x.type === 'open' && x.size !== 0);
  const e = { time: a.time + 1n, sequence: a.sequence + 1n, side, type: 'open', reason: '', order: 5000 + random.int(1, 4000), price: random.pick(PRICES), size: quarter(random, 0.25, 5) };
  if (resting.length && random.chance(0.4)) Object.assign(e, { type: 'done', reason: 'canceled', order: random.pick(resting).order, size: 0 });
  return { kind, statements: [insertInto(`${set.name}_${side}`, [eventValues(e)])], apply: (list) => [...list, e] };
}

// ---- the statements

const TYPES = ['open', 'done', 'change', 'received', 'match', 'limit', 'activate', 'market', 'stop'];

function drawCondition(random, events, depth) {
  if (depth > 0 && random.chance(0.35)) {
    const kind = random.pick(['and', 'or', 'not']);
    if (kind === 'not') return { kind, of: drawCondition(random, events, depth - 1) };
    return { kind, parts: [drawCondition(random, events, depth - 1), drawCondition(random, events, depth - 1)] };
  }
  const e = random.pick(events);
  return random.weighted([
    [4, () => ({ kind: 'compare', column: 'sequence', op: random.pick(['<', '<=', '>', '>=', '=', '!=']), value: e.sequence })],
    [3, () => ({ kind: 'compare', column: 'price', op: random.pick(['<', '<=', '>', '>=']), value: random.pick(PRICES) })],
    [2, () => ({ kind: 'compare', column: 'size', op: random.pick(['<', '>', '>=']), value: quarter(random, 0, 4) })],
    [3, () => ({ kind: 'compare', column: 'type', op: random.pick(['=', '!=']), value: random.pick(TYPES) })],
    [2, () => ({ kind: 'in', column: 'type', values: random.shuffle(TYPES).slice(0, random.int(1, 3)) })],
    [1, () => ({ kind: 'compare', column: 'reason', op: '=', value: random.pick(['canceled', 'filled']) })],
    [2, () => ({ kind: 'compare', column: '$timestamp', op: random.pick(['<', '>=']), value: e.time })],
  ])();
}

function oursCondition(c) {
  const literal = (v) => (typeof v === 'string' ? `'${v}'` : typeof v === 'bigint' && c.column === '$timestamp' ? oursTime(v) : typeof v === 'number' ? number(v) : String(v));
  switch (c.kind) {
    case 'compare':
      return `${c.column} ${c.op} ${literal(c.value)}`;
    case 'in':
      return `${c.column} IN (${c.values.map((v) => `'${v}'`).join(', ')})`;
    case 'not':
      return `NOT (${oursCondition(c.of)})`;
    default:
      return c.parts.map((p) => `(${oursCondition(p)})`).join(` ${c.kind.toUpperCase()} `);
  }
}

// Instants near the events: on one, 1 ns either side, or minutes away.
function drawInstant(random, events) {
  const t = random.pick(events).time;
  return t + random.weighted([[4, () => 0n], [3, () => -1n], [3, () => 1n], [4, () => BigInt(random.int(-30, 30)) * MINUTE + BigInt(random.int(0, 59)) * NS]])();
}

function drawTimeline(random, events, onePoint) {
  if (onePoint) return { points: [drawInstant(random, events)] };
  if (random.chance(0.4)) {
    const points = [...new Set(Array.from({ length: random.int(1, 5) }, () => drawInstant(random, events)))].sort((a, b) => (a < b ? -1 : 1));
    return { points };
  }
  const step = BigInt(random.pick([1, 30, 60, 150, 180, 600, 3600])) * NS + BigInt(random.pick([0, 0, 0, 1]));
  let begin = drawInstant(random, events);
  // A range whose begin is its end: the book at that instant.
  if (random.chance(0.25)) return { begin, end: begin, step };
  let end = random.chance(0.5) ? drawInstant(random, events) : begin + step * BigInt(random.int(1, 40));
  if (end < begin) [begin, end] = [end, begin];
  // At most a few hundred points: a step of a second over hours would list
  // the same book ten thousand times.
  const most = BigInt(random.int(1, 300));
  if ((end - begin) / step > most) end = begin + step * most;
  return { begin, end, step };
}

function oursTimeline(t) {
  if (t.points) return `(${t.points.map(oursTime).join(', ')})`;
  return `(${oursTime(t.begin)}, ${oursTime(t.end)}, ${t.step}ns)`;
}

function drawStatement(random, books, index) {
  const set = random.weighted([[2, SETS[0]], [1, SETS[1]], [1, SETS[2]]]);
  // Now and then the other party replays the set: the administrator reads
  // the user's tables, the user is refused the administrator's.
  const who = random.chance(0.08) ? (set.owner === USER ? 'admin' : USER) : set.owner;
  const events = books.get(set.name);
  const slip = who === set.owner || who === 'admin' ? random.chance(0.25) : false;
  const plan = { index, set, who, mode: random.pick(['FULL', 'FULL', 'TOP', 'COLLAPSED']) };
  plan.where = random.chance(0.45) ? drawCondition(random, events, 2) : null;
  plan.timeline = drawTimeline(random, events, slip && random.chance(0.8));
  if (slip) {
    plan.slippage = { side: random.pick(['BUY', 'SELL']), value: random.pick([1, 25, 100, 250, 1000, 1e308, Infinity, 0, -5, NaN]) };
  }
  plan.runs = random.int(2, 3);
  return plan;
}

function render(plan) {
  const where = plan.where ? ` WHERE ${oursCondition(plan.where)}` : '';
  const name = plan.set.name;
  const book = `ORDERBOOK((SELECT * FROM ${name}_buy, ${name}_sell${where}), ${oursTimeline(plan.timeline)}, ENGINE=COINBASE, PRODUCT='OB-GEN', MODE=${plan.mode})`;
  if (!plan.slippage) return book;
  const value = Number.isNaN(plan.slippage.value) ? 'nan' : plan.slippage.value === Infinity ? 'inf' : String(plan.slippage.value);
  return `SLIPPAGE((${book}), ${plan.slippage.side}, ${value})`;
}

// What the model answers: {code, columns, rows} in the probe's cell form.
function expected(plan, events) {
  if (plan.who !== 'admin' && plan.who !== plan.set.owner) {
    // Refused; or, where the WHERE's times leave nothing to read, nothing
    // asked of the nodes and no row, which shows nothing either.
    const kept = plan.where ? events.filter((e) => truth(plan.where, e) === true) : events;
    return { code: CODES.access_denied, orNothing: replay(kept, plan.timeline, plan.mode).length === 0 };
  }
  const kept = plan.where ? events.filter((e) => truth(plan.where, e) === true) : events;
  const rows = replay(kept, plan.timeline, plan.mode);
  if (!plan.slippage) {
    return { code: CODES.ok, columns: ['$timestamp', 'price', 'amount', 'side'], rows: rows.map(([t, price, amount, side]) => [`t:${t}`, price, amount, `s:${side}`]) };
  }
  const slipped = slippage(rows, plan.slippage.side, plan.slippage.value);
  if (slipped.error) return { code: CODES[slipped.error] };
  // No fill is an empty result, which the interface hands out as none.
  if (!slipped.fills.length) return { code: CODES.ok, columns: [], rows: [] };
  return { code: CODES.ok, columns: ['price', 'amount', 'side'], rows: slipped.fills.map(([price, amount, side]) => [price, amount, `s:${side}`]) };
}

const text = (rows) => rows.map((r) => r.map((c) => (typeof c === 'number' ? String(c) : c)).join(' '));

function differences(got, want) {
  if (want.orNothing && got.code === CODES.ok && !got.rows.length) return [];
  if (got.code !== want.code) return [`code ${got.code} ${JSON.stringify(got.message)}, the model's ${want.code}`];
  if (want.code !== CODES.ok) return [];
  const problems = [];
  if (JSON.stringify(got.columns) !== JSON.stringify(want.columns)) problems.push(`columns ${got.columns.join(', ')}, the model's ${want.columns.join(', ')}`);
  const [a, b] = [text(got.rows), text(want.rows)];
  if (a.length !== b.length) problems.push(`${a.length} rows, the model's ${b.length}`);
  for (let r = 0; r < Math.max(a.length, b.length) && problems.length < 4; ++r)
    if (a[r] !== b[r]) problems.push(`row ${r}: ${a[r] ?? '(none)'}, the model's ${b[r] ?? '(none)'}`);
  return problems;
}

// ---- a round

const started = performance.now();
const deadline = started + seconds * 1000;
const tally = { statements: 0, runs: 0, failures: 0, refused: 0, rows: 0 };
const features = new Map();
const count = (name) => features.set(name, (features.get(name) ?? 0) + 1);

async function runSeed(seed) {
  // One day for every set: their events, and the snapshots their replays
  // store under the product, lie side by side.
  const first = new Random(seed, SETS[0].stream);
  const day = drawDay(first);
  const books = new Map(SETS.map((set, k) => [set.name, drawEvents(k === 0 ? first : new Random(seed, set.stream), day)]));
  const used = new Map(SETS.map((set) => [set.name, new Set(books.get(set.name).map((e) => e.sequence))]));
  const probe = new Probe(program, [USER]);
  await probe.start();
  let as = 'admin';
  const runAs = async (who, statement) => {
    if (who !== as) {
      const switched = await probe.run(`!as ${who}`);
      if (switched.code !== CODES.ok) throw new Error(`the probe did not switch to ${who}: ${switched.code}`);
      as = who;
    }
    return probe.run(statement);
  };
  try {
    for (const set of SETS) {
      for (const s of tableStatements(set.name, books.get(set.name))) {
        const reply = await runAs(set.owner, s);
        if (reply.code !== CODES.ok) throw new Error(`the event tables were not made: ${reply.code} ${reply.message}\n  ${s.slice(0, 300)}`);
      }
      const events = books.get(set.name);
      console.log(`seed ${seed}: ${set.name} (${set.owner}) ${events.length} events from ${oursTime(events[0].time)} to ${oursTime(events[events.length - 1].time)}`);
    }
    const plans = Array.from({ length: only !== null ? only + 1 : perSeed }, (_, k) => drawStatement(new Random(seed, `orderbook statement ${k}`), books, k));
    // Then some of them once more, beside the snapshots the later ones
    // stored.
    const again = only !== null ? [] : new Random(seed, 'orderbook reruns').shuffle(plans).slice(0, Math.ceil(plans.length / 4)).map((p) => ({ ...p, runs: 1 }));
    for (const [step, plan] of [...plans, ...again].entries()) {
      if (performance.now() >= deadline && only === null) break;
      // A change of one set's events before the statement, now and then.
      const changing = new Random(seed, `orderbook change ${step}`);
      if (changing.chance(0.12)) {
        const set = changing.pick(SETS);
        const change = drawChange(changing, set, books.get(set.name), used.get(set.name));
        if (change) {
          for (const statement of change.statements) {
            const reply = await runAs(set.owner, statement);
            if (reply.code !== CODES.ok) throw new Error(`a change was refused: ${reply.code} ${reply.message}\n  ${statement}`);
          }
          books.set(set.name, change.apply(books.get(set.name)));
          for (const e of books.get(set.name)) used.get(set.name).add(e.sequence);
          count(`${change.kind} in ${set.name}`);
          if (show) console.log(`change before ${plan.index}: ${change.statements.join('; ')}`);
        }
      }
      const statement = render(plan);
      const want = expected(plan, books.get(plan.set.name));
      tally.statements += 1;
      if (plan.where) count('where');
      if (plan.slippage) count('slippage');
      if (plan.timeline.begin !== undefined && plan.timeline.begin === plan.timeline.end) count('begin_is_end');
      count(`${plan.who} on ${plan.set.name}`);
      if (want.code !== CODES.ok) tally.refused += 1;
      for (let run = 0; run < plan.runs; ++run) {
        const got = await runAs(plan.who, statement);
        tally.runs += 1;
        tally.rows += got.rows?.length ?? 0;
        const problems = differences(got, want);
        if (show) console.log(`statement ${plan.index} run ${run} as ${plan.who}: ${statement}\n  ${got.code}, ${got.rows?.length ?? 0} rows`);
        if (problems.length) {
          tally.failures += 1;
          console.log(`FAIL seed ${seed} statement ${plan.index} run ${run} as ${plan.who}: ${statement}`);
          for (const p of problems) console.log(`  - ${p}`);
          console.log(`  replay: node tests/querygen/orderbooks.mjs ${program} --seeds ${seed} --statement ${plan.index}`);
          break;
        }
      }
    }
  } finally {
    await probe.stop();
  }
}

for (let n = 0; from !== null || n < seeds.length; ++n) {
  if (performance.now() >= deadline && only === null) break;
  if (from !== null) seeds[n] = from + n;
  await runSeed(seeds[n]);
}

const elapsed = (performance.now() - started) / 1000;
console.log(`features: ${[...features].map(([k, v]) => `${k} ${v}`).join(', ')}`);
console.log(
  `seeds ${seeds.join(',')}: ${tally.statements} statements (${tally.refused} refused by the model), ${tally.runs} runs, ` +
    `${tally.rows} rows, ${tally.failures} failed, in ${elapsed.toFixed(1)} s`,
);
process.exit(tally.failures ? 1 : 0);
