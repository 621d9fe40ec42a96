// Conditions drawn from the grammar of WHERE (docs/query-language.md,
// "WHERE" and "Operators"): comparisons of columns, of arithmetic over them
// and of casts and local times, IS [NOT] NULL, [NOT] IN, [NOT] BETWEEN, the
// match operators, TRUE and FALSE, nested with NOT, AND and OR. A condition
// is a tree; each node knows its text in the language and in DuckDB, and
// `unknown(tree)` builds the condition that holds exactly where the tree is
// neither true nor false.
//
// A column of the tree is {ours, duck, type} (its names on both sides).

import { drawEdgeAtom, duckConcat, epochBound, duckDoubleRemainder, edgeAtomChoices, edgeFeatures, oursConcat, unknownOfEdge } from './edges.mjs';
import { TEXTS } from './tables.mjs';
import { duckLiteral, isNumeric, isText, oursLiteral } from './values.mjs';

const ZONES = ['Europe/Paris', 'America/New_York', 'Australia/Sydney'];
const EPOCH_UNITS = { epoch_s: 1000000000n, epoch_ms: 1000000n, epoch_us: 1000n, epoch_ns: 1n };

// ---- expressions: {kind, type, ...}

export function oursExpr(e) {
  switch (e.kind) {
    case 'column':
      return e.column.ours;
    case 'literal':
      return oursLiteral(e.value);
    case 'arith':
      return `(${oursExpr(e.left)} ${e.op} ${oursExpr(e.right)})`;
    case 'zone':
      return `${oursExpr(e.of)} AT TIME ZONE '${e.zone}'`;
    case 'epoch':
      return `cast(${oursExpr(e.of)} AS ${e.unit})`;
    case 'concat':
      return oursConcat(e, oursExpr);
  }
  throw new Error(`no expression ${e.kind}`);
}

export function duckExpr(e) {
  switch (e.kind) {
    case 'column':
      return e.column.duck;
    case 'literal':
      return duckLiteral(e.value);
    case 'arith':
      // Our int64 arithmetic wraps (docs "Operators"); DuckDB's raises an
      // overflow, or rewrites the comparison around it: it computes in 128
      // bits and wraps by hand.
      // Integer division truncates toward zero and % keeps the dividend's
      // sign, as DuckDB's // and % do; by zero both give NULL (docs
      // "Operators" and "NULL").
      if (e.type === 'int' && (e.op === '/' || e.op === '%')) return `(${duckExpr(e.left)} ${e.op === '/' ? '//' : '%'} ${duckExpr(e.right)})`;
      if (e.type === 'int') return `wrap64(CAST(${duckExpr(e.left)} AS HUGEINT) ${e.op} ${duckExpr(e.right)})`;
      // A time moves by the other read as a span from the epoch; a span
      // longer than the time gives the epoch (docs "Operators").
      if (e.type === 'time') return `${e.op === '+' ? 'time_plus' : 'time_minus'}(${duckExpr(e.left)}, ${duckExpr(e.right)})`;
      // A double divided by zero is NULL too, not an infinity.
      if (e.op === '/') return `dn(${duckExpr(e.left)} / nullif(${duckExpr(e.right)}, 0))`;
      if (e.op === '%') return duckDoubleRemainder(duckExpr(e.left), duckExpr(e.right));
      return `(${duckExpr(e.left)} ${e.op} ${duckExpr(e.right)})`;
    case 'zone':
      return `local_time('${e.zone}', ${duckExpr(e.of)})`;
    case 'epoch':
      // The times drawn are after 1970: truncation and flooring agree.
      return `(epoch_ns(${duckExpr(e.of)}) // ${EPOCH_UNITS[e.unit]})`;
    case 'concat':
      return duckConcat(e, duckExpr);
  }
  throw new Error(`no expression ${e.kind}`);
}

// The values whose NULL makes a test of an expression unknown: its columns,
// and int64 arithmetic as a whole, whose result is NULL where it wraps to the
// smallest int64 too (the drawn constants keep a row's arithmetic away from
// it, but not that of a sum: sum(w) - 3 where the sum wrapped to
// INT64_MIN + 3), and a division or remainder, NULL by zero.
function nullSources(e) {
  if (e.kind === 'column') return [e];
  if (e.kind === 'arith') return e.type === 'int' || e.op === '/' || e.op === '%' ? [e] : [...nullSources(e.left), ...nullSources(e.right)];
  if (e.kind === 'concat') return [...nullSources(e.left), ...nullSources(e.right)];
  if (e.kind === 'zone' || e.kind === 'epoch') return nullSources(e.of);
  return [];
}

// ---- literals near the data

export const column = (c) => ({ kind: 'column', type: c.type, column: c });
export const literal = (type, v) => ({ kind: 'literal', type, value: { type, v } });

function sampleValue(random, ctx, c) {
  const values = ctx.values(c).filter((v) => v !== null && v !== '');
  return values.length && random.chance(0.7) ? random.pick(values) : null;
}

export function numberLiteral(random, ctx, c, type) {
  const seen = c ? sampleValue(random, ctx, c) : null;
  if (seen !== null && (type === c.type || type === 'double')) return literal(type, type === 'double' ? Number(seen) : seen);
  if (type === 'int') return literal('int', BigInt(random.int(-15, 15)));
  return literal('double', random.weighted([[10, random.int(-60, 60) / 4], [1, 0], [1, -0], [1, 5e-324], [1, Infinity], [1, -Infinity]]));
}

export function textLiteral(random, ctx, c) {
  const seen = sampleValue(random, ctx, c);
  return literal('string', seen ?? random.pick([...TEXTS, 'o', 'r', 'zzz']));
}

export function timeLiteral(random, ctx, c) {
  const seen = sampleValue(random, ctx, c);
  const base = seen ?? random.pick(ctx.anchors);
  return literal('time', base + BigInt(random.int(-3, 3)) * BigInt(random.pick([0, 1, 1800, 3600 * 6])) * 1000000000n);
}

// ---- drawing

// An expression of the column's kind, plain or with a little arithmetic:
// the constants keep every int64 result away from the smallest int64, the
// language's NULL, whatever the extremes in the rows.
function numericExpr(random, c, always = false) {
  const base = column(c);
  if (!always && !random.chance(0.3)) return base;
  const op = random.pick(['+', '-', '*']);
  if (c.type === 'int' && random.chance(0.7)) {
    const k = op === '*' ? random.pick([-1n, 2n, 3n]) : BigInt(random.int(2, 5));
    return { kind: 'arith', type: 'int', op, left: base, right: literal('int', k) };
  }
  const k = op === '*' ? random.pick([-1, 2, 0.5]) : random.int(1, 20) / 4;
  return { kind: 'arith', type: 'double', op, left: base, right: literal('double', k) };
}

// A select item of arithmetic: the operators of WHERE, and division and
// remainder, whose zero divisor gives NULL (which a condition could not
// tell from a NULL column, so conditions leave them out).
export function drawArithmetic(random, c) {
  if (random.chance(0.5)) return numericExpr(random, c, true);
  const base = column(c);
  if (c.type === 'int') {
    const op = random.pick(['/', '%']);
    return { kind: 'arith', type: 'int', op, left: base, right: literal('int', BigInt(random.pick([0, 2, -3, 7]))) };
  }
  return { kind: 'arith', type: 'double', op: '/', left: base, right: literal('double', random.pick([0, 2, -0.5, 4])) };
}

function likePattern(random, text, fold) {
  const chars = [...text];
  const form = random.int(0, 3);
  let out;
  if (form === 0) out = chars.map((ch) => (random.chance(0.3) ? '_' : ch)).join('');
  else if (form === 1) out = `${chars.slice(0, random.int(0, chars.length)).join('')}%`;
  else if (form === 2) out = `%${chars.slice(random.int(0, chars.length)).join('')}`;
  else out = `%${chars.slice(1, 3).join('')}%`;
  return fold ? [...out].map((ch) => (/[a-z]/.test(ch) && random.chance(0.5) ? ch.toUpperCase() : ch)).join('') : out;
}

function regexPattern(random, text, fold) {
  const chars = [...text].map((ch) => (/[a-zA-Z0-9 ]/.test(ch) || ch.codePointAt(0) > 127 ? ch : '.'));
  const form = random.int(0, 3);
  let out;
  if (form === 0) out = chars.map((ch) => (random.chance(0.3) ? '.' : ch)).join('');
  else if (form === 1) out = `${chars.slice(0, random.int(0, chars.length)).join('')}.*`;
  else if (form === 2) out = `(${chars.join('')}|${random.pick(['p', 'q', 'red', 'naive'])})`;
  else out = `[${random.pick(['a-m', 'n-z', 'A-Z'])}].*`;
  return fold ? [...out].map((ch) => (/[a-z]/.test(ch) && random.chance(0.5) ? ch.toUpperCase() : ch)).join('') : out;
}

// ---- time arithmetic: a time plus or minus a span, a time written from the
// epoch (docs "Operators"), over columns, $timestamp and local times

// Spans in nanoseconds: none, a nanosecond, half a second, a second, half an
// hour, six hours, a day, a week.
const SPANS = [0n, 1n, 500000000n, 1000000000n, 1800000000000n, 21600000000000n, 86400000000000n, 604800000000000n];
export const spanLiteral = (random) => literal('time', random.weighted([[1, SPANS[0]], [1, SPANS[1]], [1, SPANS[2]], ...SPANS.slice(3).map((s) => [3, s])]));
const spanOf = (e) => (e.kind === 'literal' ? e.value.v : 0n);
const plusSpan = (left, right) => ({ kind: 'arith', type: 'time', op: '+', left, right });
const minusSpan = (left, right) => ({ kind: 'arith', type: 'time', op: '-', left, right });

// A time moved by spans: t + s, s + t, t - s, (t + s) - s', or (unless
// `zones` is false) a local time less a span. `shift` is what the spans add
// to the time.
export function drawSpanExpr(random, c, { zones = true } = {}) {
  const base = column(c);
  const [a, b] = [spanLiteral(random), spanLiteral(random)];
  switch (random.weighted([[4, 'plus'], [2, 'swapped'], [4, 'minus'], [1, 'both'], [zones ? 2 : 0, 'zone']])) {
    case 'plus':
      return { expr: plusSpan(base, a), shift: spanOf(a) };
    case 'swapped':
      return { expr: plusSpan(a, base), shift: spanOf(a) };
    case 'minus':
      return { expr: minusSpan(base, a), shift: -spanOf(a) };
    case 'both':
      return { expr: minusSpan(plusSpan(base, a), b), shift: spanOf(a) - spanOf(b) };
    default: {
      const zone = random.pick(ZONES);
      return { expr: minusSpan({ kind: 'zone', type: 'time', zone, of: base }, a), shift: null };
    }
  }
}

// A test of a time moved by spans: against a time where the rows' own times
// moved by the same spans lie (ties included), against another time column,
// or the span between two times against a span; IS NULL, BETWEEN and IN.
export function drawSpanAtom(random, ctx, c, opts = {}) {
  const others = ctx.columns.filter((o) => o !== c && o.type === 'time' && (!ctx.together || ctx.together(c, o)));
  const { expr, shift } = drawSpanExpr(random, c, opts);
  const near = () => {
    const seen = ctx.values(c).filter((v) => v !== null);
    if (!seen.length || shift === null || !random.chance(0.7)) return timeLiteral(random, ctx, c);
    return literal('time', random.pick(seen) + shift + BigInt(random.pick([0, 0, 0, -1, 1])));
  };
  switch (random.weighted([[6, 'compare'], [2, 'columns'], [3, 'between_times'], [1, 'isnull'], [1, 'between'], [1, 'in']])) {
    case 'compare':
      return { kind: 'compare', op: compareOp(random), left: expr, right: near() };
    case 'columns':
      if (others.length) return { kind: 'compare', op: compareOp(random), left: expr, right: column(random.pick(others)) };
      return { kind: 'compare', op: compareOp(random), left: expr, right: near() };
    case 'between_times': {
      // The time between two times, the epoch where the second is later.
      const other = others.length ? column(random.pick(others)) : spanLiteral(random);
      const [left, right] = random.chance(0.5) ? [column(c), other] : [other, column(c)];
      return { kind: 'compare', op: compareOp(random), left: minusSpan(left, right), right: spanLiteral(random) };
    }
    case 'isnull':
      return { kind: 'isnull', of: expr, negated: random.chance(0.5) };
    case 'between': {
      let [low, high] = [near(), near()];
      if (random.chance(0.8) && low.value.v > high.value.v) [low, high] = [high, low];
      return { kind: 'between', of: expr, low, high, negated: random.chance(0.3) };
    }
    default:
      return { kind: 'in', of: expr, list: Array.from({ length: random.int(1, 3) }, near), negated: random.chance(0.4) };
  }
}

export function compareOp(random) {
  return random.pick(['=', '!=', '<', '<=', '>', '>=']);
}

function drawAtom(random, ctx, opts) {
  const columns = ctx.columns;
  const c = random.pick(columns);
  const choices = [[2, 'isnull']];
  if (isNumeric(c.type)) choices.push([8, 'compare'], [2, 'columns'], [2, 'in'], [2, 'between']);
  if (isText(c.type)) choices.push([4, 'compare'], [2, 'in'], [1, 'between'], ...(opts.matches ? [[5, 'match']] : []));
  if (c.type === 'time') choices.push([5, 'compare'], [1, 'between'], [2, 'zone'], [2.5, 'epoch'], ...(opts.spans ? [[8, 'span']] : []));
  if (opts.constants) choices.push([0.4, 'constant']);
  if (opts.edges !== false) choices.push(...edgeAtomChoices(c, opts));
  const kind = random.weighted(choices);
  switch (kind) {
    case 'isnull':
      return { kind: 'isnull', of: column(c), negated: random.chance(0.5) };
    case 'constant':
      return { kind: 'constant', value: random.chance(0.5) };
    case 'compare': {
      const op = compareOp(random);
      if (isNumeric(c.type)) {
        const left = numericExpr(random, c);
        return { kind: 'compare', op, left, right: numberLiteral(random, ctx, c, random.chance(0.8) ? c.type : 'double') };
      }
      if (isText(c.type)) return { kind: 'compare', op, left: column(c), right: textLiteral(random, ctx, c) };
      return { kind: 'compare', op, left: column(c), right: timeLiteral(random, ctx, c) };
    }
    case 'columns': {
      const others = columns.filter((o) => o !== c && isNumeric(o.type) && (!ctx.together || ctx.together(c, o)));
      if (!others.length) return { kind: 'isnull', of: column(c), negated: false };
      const op = compareOp(random);
      return { kind: 'compare', op, left: column(c), right: column(random.pick(others)) };
    }
    case 'in': {
      // An IN list holds literals, and the infinities have none.
      const finite = () => {
        const l = numberLiteral(random, ctx, c, c.type);
        return Number.isFinite(Number(l.value.v)) || l.type === 'int' ? l : literal('double', 0.5);
      };
      const list = Array.from({ length: random.int(1, 4) }, () => (isText(c.type) ? textLiteral(random, ctx, c) : finite()));
      return { kind: 'in', of: isNumeric(c.type) ? numericExpr(random, c) : column(c), list, negated: random.chance(0.4) };
    }
    case 'between': {
      const make = () => (isText(c.type) ? textLiteral(random, ctx, c) : c.type === 'time' ? timeLiteral(random, ctx, c) : numberLiteral(random, ctx, c, c.type));
      let [low, high] = [make(), make()];
      if (random.chance(0.8) && compareValues(low.value, high.value) > 0) [low, high] = [high, low];
      return { kind: 'between', of: isNumeric(c.type) ? numericExpr(random, c) : column(c), low, high, negated: random.chance(0.3) };
    }
    case 'match': {
      const op = random.pick(['LIKE', 'ILIKE', '~', '~*', '!~', '!~*']);
      const text = sampleValue(random, ctx, c) ?? random.pick(TEXTS);
      const fold = op === 'ILIKE' || op.endsWith('*');
      const pattern = op.includes('LIKE') ? likePattern(random, text, fold) : regexPattern(random, text, fold);
      return { kind: 'match', op, of: column(c), pattern };
    }
    case 'zone':
      return { kind: 'compare', op: compareOp(random), left: { kind: 'zone', type: 'time', zone: random.pick(ZONES), of: column(c) }, right: timeLiteral(random, ctx, c) };
    case 'epoch': {
      const unit = random.pick(Object.keys(EPOCH_UNITS));
      // A count some row in the range has, most of the time: a bound off
      // by one shows only at a row on it.
      const t = epochBound(random, ctx, c) ?? timeLiteral(random, ctx, c).value.v;
      return { kind: 'compare', op: compareOp(random), left: { kind: 'epoch', type: 'int', unit, of: column(c) }, right: literal('int', t / EPOCH_UNITS[unit]) };
    }
    case 'span':
      return drawSpanAtom(random, ctx, c);
    default:
      return drawEdgeAtom(kind, random, ctx, c);
  }
}

function compareValues(a, b) {
  if (a.v === null || b.v === null) return 0;
  if (typeof a.v === 'string') return Buffer.compare(Buffer.from(a.v), Buffer.from(b.v));
  return a.v < b.v ? -1 : a.v > b.v ? 1 : 0;
}

// ctx: {columns, values(column) -> the values the rows hold, anchors};
// opts: {depth, matches (the match operators may appear), constants}.
export function drawCondition(random, ctx, opts) {
  const depth = opts.depth ?? 2;
  const form = depth <= 0 ? 'atom' : random.weighted([[5, 'atom'], [2, 'not'], [3, 'and'], [3, 'or']]);
  const sub = { ...opts, depth: depth - 1 };
  // `opts.atom` draws the tests instead, where a clause takes fewer forms.
  if (form === 'atom') return (opts.atom ?? drawAtom)(random, ctx, opts);
  if (form === 'not') {
    return { kind: 'not', of: drawCondition(random, ctx, sub) };
  }
  return { kind: form, left: drawCondition(random, ctx, sub), right: drawCondition(random, ctx, sub) };
}

// ---- texts

const duckOp = (op) => (op === '!=' ? '<>' : op);
const asciiLower = (text) => `ascii_lower(${text})`;

export function oursCondition(c) {
  switch (c.kind) {
    case 'constant':
      return c.value ? 'TRUE' : 'FALSE';
    case 'isnull':
      return `${oursExpr(c.of)} IS ${c.negated ? 'NOT ' : ''}NULL`;
    case 'compare':
      return `${oursExpr(c.left)} ${c.op} ${oursExpr(c.right)}`;
    case 'in':
      return `${oursExpr(c.of)} ${c.negated ? 'NOT ' : ''}IN (${c.list.map(oursExpr).join(', ')})`;
    case 'between':
      return `${oursExpr(c.of)} ${c.negated ? 'NOT ' : ''}BETWEEN ${oursExpr(c.low)} AND ${oursExpr(c.high)}`;
    case 'match':
      return `${oursExpr(c.of)} ${c.op} ${oursLiteral({ type: 'string', v: c.pattern })}`;
    case 'not':
      return `NOT (${oursCondition(c.of)})`;
    case 'and':
    case 'or':
      return `(${oursCondition(c.left)} ${c.kind.toUpperCase()} ${oursCondition(c.right)})`;
  }
  throw new Error(c.kind);
}

export function duckCondition(c) {
  switch (c.kind) {
    case 'constant':
      return c.value ? 'TRUE' : 'FALSE';
    case 'isnull':
      return `${duckExpr(c.of)} IS ${c.negated ? 'NOT ' : ''}NULL`;
    case 'compare':
      return `${duckExpr(c.left)} ${duckOp(c.op)} ${duckExpr(c.right)}`;
    case 'in':
      return `${duckExpr(c.of)} ${c.negated ? 'NOT ' : ''}IN (${c.list.map(duckExpr).join(', ')})`;
    case 'between':
      return `${duckExpr(c.of)} ${c.negated ? 'NOT ' : ''}BETWEEN ${duckExpr(c.low)} AND ${duckExpr(c.high)}`;
    case 'match': {
      // ILIKE and the folding matches fold ASCII letters only (docs "WHERE");
      // DuckDB folds every letter, so both sides are lowered by hand.
      const of = duckExpr(c.of);
      const pattern = `'${c.pattern.replaceAll("'", "''")}'`;
      if (c.op === 'LIKE') return `${of} LIKE ${pattern}`;
      if (c.op === 'ILIKE') return `${asciiLower(of)} LIKE ${asciiLower(pattern)}`;
      const fold = c.op.endsWith('*');
      // Our matches take the whole text, as LIKE does.
      const test = `regexp_full_match(${fold ? asciiLower(of) : of}, ${fold ? asciiLower(pattern) : pattern})`;
      return c.op.startsWith('!') ? `NOT ${test}` : test;
    }
    case 'not':
      return `NOT (${duckCondition(c.of)})`;
    case 'and':
    case 'or':
      return `(${duckCondition(c.left)} ${c.kind.toUpperCase()} ${duckCondition(c.right)})`;
  }
  throw new Error(c.kind);
}

// ---- three-valued logic

const FALSE = { kind: 'constant', value: false };
const isFalse = (c) => c.kind === 'constant' && c.value === false;
const and = (a, b) => (isFalse(a) || isFalse(b) ? FALSE : { kind: 'and', left: a, right: b });
const or = (a, b) => (isFalse(a) ? b : isFalse(b) ? a : { kind: 'or', left: a, right: b });
const not = (a) => ({ kind: 'not', of: a });

// The condition that is true exactly where c is unknown, built from IS NULL
// tests by the rules of three-valued logic: a test is unknown where a value
// it reads is NULL (nullSources); NOT keeps unknown; a AND b is unknown where one side is
// unknown and the other is not false; a OR b where one is unknown and the
// other is not true. The language has no `(c) IS NULL` for a condition.
export function unknown(c) {
  switch (c.kind) {
    case 'constant':
    case 'isnull':
      return FALSE;
    case 'compare':
    case 'in':
    case 'between':
    case 'match': {
      const edge = unknownOfEdge(c, unknown);
      if (edge) return edge;
      const read = [c.left, c.right, c.of].filter(Boolean).flatMap(nullSources);
      const unique = read.filter((e, i) => read.findIndex((o) => oursExpr(o) === oursExpr(e)) === i);
      return unique.map((e) => ({ kind: 'isnull', of: e, negated: false })).reduce(or, FALSE);
    }
    case 'not':
      return unknown(c.of);
    case 'and': {
      const [ua, ub] = [unknown(c.left), unknown(c.right)];
      return or(or(and(ua, ub), and(ua, c.right)), and(c.left, ub));
    }
    case 'or': {
      const [ua, ub] = [unknown(c.left), unknown(c.right)];
      return or(or(and(ua, ub), and(ua, not(c.right))), and(not(c.left), ub));
    }
  }
  throw new Error(c.kind);
}

// Smaller conditions that may still fail the same way, for reducing a
// failure: a side of AND and OR, the inside of NOT, then the same within.
export function shrinkCondition(c) {
  if (c.kind === 'not') return [c.of, ...shrinkCondition(c.of).map((of) => ({ ...c, of }))];
  if (c.kind === 'and' || c.kind === 'or')
    return [c.left, c.right, ...shrinkCondition(c.left).map((left) => ({ ...c, left })), ...shrinkCondition(c.right).map((right) => ({ ...c, right }))];
  return [];
}

// The features of a condition, again after a reduction changed it.
export function conditionFeatures(c, features = new Set()) {
  const walk = (e) => {
    if (!e) return;
    if (e.kind === 'arith') features.add(e.type === 'time' ? 'time_arithmetic' : 'arithmetic');
    if (e.kind === 'zone') features.add('zone');
    if (e.kind === 'epoch') features.add('cast_epoch');
    for (const k of ['left', 'right', 'of']) if (e[k] && typeof e[k] === 'object' && 'type' in e[k]) walk(e[k]);
  };
  const visit = (n) => {
    if (n.kind === 'not') {
      features.add('not');
      visit(n.of);
    } else if (n.kind === 'and' || n.kind === 'or') {
      visit(n.left);
      visit(n.right);
    } else {
      if (n.kind === 'constant') features.add(n.value ? 'true_literal' : 'false_literal');
      for (const k of ['left', 'right', 'of']) walk(n[k]);
      const col = n.of?.column ?? n.left?.column;
      if (col?.type === 'symbol') {
        if (n.kind === 'match') features.add('symbol_match');
        if (n.kind === 'between' || (n.kind === 'compare' && !['=', '!='].includes(n.op))) features.add('symbol_order');
        if (n.kind === 'in') features.add('symbol_in');
        if (n.kind === 'in' || (n.kind === 'compare' && ['=', '!='].includes(n.op))) features.add('symbol_equality');
        if (n.kind === 'in' && n.negated) features.add('symbol_not_in');
      }
      const operands = [n.left, n.right, n.of, n.low, n.high, ...(n.list ?? [])].filter(Boolean);
      edgeFeatures(operands, features);
      const real = operands.some((e) => e.type === 'double');
      const literals = operands.filter((e) => e.kind === 'literal' && e.type === 'double');
      if (literals.some((e) => e.value.v === 2 ** -1022)) features.add('min_normal_literal');
      // An int64 beyond 2^53 against a double: compared exactly, or after
      // rounding the int64 to a double.
      const big = (e) => e.kind === 'literal' && Math.abs(Number(e.value.v)) >= 2 ** 53;
      if ((operands.some((e) => e.type === 'int') && literals.some(big)) || (real && operands.some((e) => e.type === 'int' && big(e))))
        features.add('int_double_extreme');
      if (real && n.kind !== 'isnull') features.add('double_comparison');
      if (n.kind === 'compare' && (n.op === '=' || n.op === '!=') && real) features.add('double_equality');
    }
  };
  visit(c);
  return features;
}
