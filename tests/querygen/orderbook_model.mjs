// A model of the COINBASE order book, written apart from the library's
// engine: the events of a product's tables replayed in sequence order, the
// book at each replay point in the rows of a mode, the replay points of a
// statement as the reference gives them (docs "Order books: ORDERBOOK and
// SLIPPAGE"), the rows a sub-query's WHERE keeps, and SLIPPAGE over a book.
//
// An event is {time (ns, BigInt), sequence (BigInt), side ('buy' | 'sell'),
// type, reason, order (a number), price, size}. Sequences grow with time, and
// every event lies within a day before each replay point, so that the book at
// a point is the book of every event up to and at it, whatever snapshots the
// replays stored.

const NS = 1000000000n;
const DAY = 86400n * NS;

export const uuidOf = (order) => `00000000-0000-0000-0000-${String(order).padStart(12, '0')}`;

// ---- the engine

// Bids first by the higher price, asks by the lower; then the lower sequence,
// the lower size and the lower id.
function priority(side) {
  return (a, b) =>
    (a.price !== b.price ? (side === 'buy' ? b.price - a.price : a.price - b.price) : 0) ||
    (a.sequence < b.sequence ? -1 : a.sequence > b.sequence ? 1 : 0) ||
    a.size - b.size ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

// A size within one unit of the last place of 0: 0 and the subnormals.
const zeroWithinTolerance = (x) => x === 0 || Math.abs(x) < 2.2250738585072014e-308;

export class Book {
  constructor() {
    this.lastSequence = 0n;
    this.sides = { buy: new Map(), sell: new Map() };
  }

  // True when the event is applied.
  apply(e) {
    if (e.sequence <= this.lastSequence) return false;
    const orders = this.sides[e.side];
    const id = uuidOf(e.order);
    let applied = true;
    switch (e.type) {
      case 'received':
      case 'limit':
      case 'market':
        break;
      case 'open':
        if (e.size !== 0 && !orders.has(id)) orders.set(id, { id, price: e.price, size: e.size, sequence: e.sequence });
        break;
      case 'done': {
        const o = orders.get(id);
        if (!o || e.sequence < o.sequence) applied = false;
        else if (e.size === 0 || e.reason.startsWith('c')) orders.delete(id);
        else orders.set(id, { ...o, size: e.size, sequence: e.sequence });
        break;
      }
      case 'change': {
        const o = orders.get(id);
        if (Number.isNaN(e.price) || !o || e.sequence < o.sequence) applied = false;
        else if (zeroWithinTolerance(e.size)) orders.delete(id);
        else orders.set(id, { ...o, price: e.price, size: e.size, sequence: e.sequence });
        break;
      }
      default:
        applied = false;
    }
    if (applied) this.lastSequence = e.sequence;
    return applied;
  }

  // Every order of a side from the lowest price up: price, size, then id.
  sorted(side) {
    return [...this.sides[side].values()].sort((a, b) => a.price - b.price || a.size - b.size || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  }

  best(side) {
    const orders = [...this.sides[side].values()];
    return orders.length ? orders.sort(priority(side))[0] : null;
  }

  // The rows of the book at `at` in a mode: [at, price, amount, side].
  rows(mode, at) {
    const row = (o, side) => [at, o.price, o.size, side === 'buy' ? 'BUY' : 'SELL'];
    if (mode === 'TOP') return ['buy', 'sell'].flatMap((side) => (this.best(side) ? [row(this.best(side), side)] : []));
    if (mode === 'FULL') return ['buy', 'sell'].flatMap((side) => this.sorted(side).map((o) => row(o, side)));
    // COLLAPSED: one row per price, its sizes added from the lowest order up.
    return ['buy', 'sell'].flatMap((side) => {
      const levels = new Map();
      for (const o of this.sorted(side)) levels.set(o.price, (levels.get(o.price) ?? 0) + o.size);
      return [...levels].map(([price, size]) => row({ price, size }, side));
    });
  }
}

// ---- the rows a WHERE keeps, in three-valued logic: a comparison with an
// empty text (NULL) is unknown, and so is NOT of it.

function field(e, name) {
  switch (name) {
    case '$timestamp':
      return e.time;
    case 'sequence':
      return e.sequence;
    case 'price':
      return e.price;
    case 'size':
      return e.size;
    case 'type':
      return e.type === '' ? null : e.type;
    case 'reason':
      return e.reason === '' ? null : e.reason;
  }
  throw new Error(`no field ${name}`);
}

const COMPARE = {
  '<': (a, b) => a < b,
  '<=': (a, b) => a <= b,
  '>': (a, b) => a > b,
  '>=': (a, b) => a >= b,
  '=': (a, b) => a === b,
  '!=': (a, b) => a !== b,
};

export function truth(condition, e) {
  switch (condition.kind) {
    case 'compare': {
      const v = field(e, condition.column);
      return v === null ? null : COMPARE[condition.op](v, condition.value);
    }
    case 'in': {
      const v = field(e, condition.column);
      return v === null ? null : condition.values.includes(v);
    }
    case 'not': {
      const t = truth(condition.of, e);
      return t === null ? null : !t;
    }
    case 'and': {
      const parts = condition.parts.map((p) => truth(p, e));
      return parts.includes(false) ? false : parts.includes(null) ? null : true;
    }
    case 'or': {
      const parts = condition.parts.map((p) => truth(p, e));
      return parts.includes(true) ? true : parts.includes(null) ? null : false;
    }
  }
  throw new Error(condition.kind);
}

// ---- the replay points of a statement and the book at each

// timeline: {points: [ns...]} (sorted, distinct) or {begin, end, step} (ns).
// Returns the rows of the ORDERBOOK.
export function replay(events, timeline, mode) {
  const ordered = [...events].sort((a, b) => (a.time < b.time ? -1 : a.time > b.time ? 1 : a.sequence < b.sequence ? -1 : 1));
  let begin;
  let end;
  if (timeline.points) {
    if (!timeline.points.length) return [];
    begin = timeline.points[0];
    end = timeline.points[timeline.points.length - 1] + 1n;
  } else {
    begin = timeline.begin;
    end = timeline.end;
  }
  // Narrowed to the events of the range: the first point is the first event.
  const inside = ordered.filter((e) => e.time >= begin && e.time < end);
  if (inside.length) {
    begin = inside[0].time;
    end = inside[inside.length - 1].time + 1n;
  }
  if (ordered.some((e) => e.time < begin - DAY)) throw new Error('an event more than a day before the first point');

  const book = new Book();
  let next = 0;
  let appliedAny = false;
  const rows = [];
  // The first point always; then the next while the one before lies before
  // the end (a list's points after the first one past it are skipped).
  let p = begin;
  let i = 0;
  for (;;) {
    while (next < ordered.length && ordered[next].time <= p) appliedAny = book.apply(ordered[next++]) || appliedAny;
    if (appliedAny) rows.push(...book.rows(mode, p));
    const cur = p + 1n;
    ++i;
    if (timeline.points) {
      while (i < timeline.points.length && timeline.points[i] <= p) ++i;
      if (i >= timeline.points.length) break;
      p = timeline.points[i];
    } else {
      p += timeline.step;
    }
    if (!(cur < end)) break;
  }
  return rows;
}

// The distinct replay points of book rows.
export const pointsOf = (rows) => [...new Set(rows.map((r) => r[0]))];

// ---- SLIPPAGE: {error: 'invalid_argument' | 'invalid_query'} or {fills}.
export function slippage(rows, side, value) {
  if (Number.isNaN(value) || value <= 0) return { error: 'invalid_argument' };
  if (pointsOf(rows).length > 1) return { error: 'invalid_query' };
  const consume = side === 'SELL' ? 'BUY' : 'SELL';
  const levels = rows
    .filter((r) => r[3] === consume && Number.isFinite(r[1]) && r[1] > 0 && Number.isFinite(r[2]) && r[2] > 0)
    .map((r) => [r[1], r[2]])
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  if (side === 'SELL') levels.reverse();
  const fills = [];
  let remaining = value;
  for (const [price, amount] of levels) {
    const cost = price * amount;
    if (cost >= remaining && remaining !== Infinity) {
      fills.push([price, remaining / price]);
      break;
    }
    fills.push([price, amount]);
    remaining -= cost;
  }
  fills.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return { fills: fills.map(([price, amount]) => [price, amount, side.toLowerCase()]) };
}
