// The constructs at the edges of the language's values, drawn beside the
// plain ones of conditions.mjs and statements.mjs: NULL written out on either
// side of a comparison, of IN and of BETWEEN; divisions and remainders by
// zero (0, 0.0 and -0.0, int64 and double, and a division by a column that
// holds zeros) inside conditions; concatenations of SYMBOL and STRING
// columns compared with texts and columns; the int64 NULL that arithmetic
// of constants makes (a result of exactly the smallest int64, a division or
// remainder by zero), beneath more arithmetic, compared with columns and
// tested; and the int64 aggregations whose result leaves 64 bits over the
// extremes the tables hold (docs "Aggregation functions": sum wraps, spread
// and the sums of magnitudes stop at the largest int64).
//
// Where the reference and DuckDB differ, the DuckDB text follows the
// reference: a division or remainder by zero is NULL, never an infinity or
// NaN (nullif and dn); int64 arithmetic wraps, and a result of the smallest
// int64 is NULL (wrap64, conditions.mjs), through every operator after it; a
// comparison with NULL is unknown and so is its NOT (as in DuckDB); spread and the sums of magnitudes of an int64 column stop
// at 9223372036854775807 (DuckDB's BIGINT raises an overflow, so they are
// computed in HUGEINT and bounded by hand).

import { column, compareOp, literal, numberLiteral, textLiteral, timeLiteral } from './conditions.mjs';
import { INT64_MAX, isNumeric, isText } from './values.mjs';

// ---- conditions

// The kinds of atom this file draws, with their weights, for a column of a
// type (conditions.mjs, drawAtom, adds them to its own).
export function edgeAtomChoices(c, opts) {
  const choices = [[2, 'null_compare'], [0.5, 'null_between'], [0.4, 'null_in']];
  if (isNumeric(c.type)) choices.push([3, 'zero_divisor'], [2, 'constant_null']);
  if (isText(c.type) && opts.concat !== false) choices.push([3, 'concat']);
  return choices;
}

const NULL = { kind: 'literal', type: 'null', value: { type: 'null', v: null } };
export const isNullLiteral = (e) => e?.kind === 'literal' && e.value.v === null;
// NULL written out, or made by int64 arithmetic of constants.
const isNullConstant = (e) => isNullLiteral(e) || e?.constantNull === true;

// int64 arithmetic of constants whose value is the int64 NULL: a result of
// exactly the smallest int64 (a sum, a difference or a product that wraps to
// it) or a division or remainder by zero, now and then beneath more
// arithmetic on either side, through which it stays NULL (1 / (9223372036854775807
// + 1) is NULL, never 0).
function constantNull(random) {
  const int = (v) => literal('int', v);
  const arith = (op, left, right) => ({ kind: 'arith', type: 'int', op, left, right });
  const small = () => int(BigInt(random.int(-20, 20)));
  let made = random.pick([
    () => arith('+', int(INT64_MAX), int(1n)),
    () => arith('-', int(-INT64_MAX), int(1n)),
    () => arith('*', int(4611686018427387904n), int(random.pick([2n, -2n]))),
    () => arith('/', small(), int(0n)),
    () => arith('%', small(), int(0n)),
  ])();
  for (let n = random.weighted([[2, 0], [3, 1], [1, 2]]); n > 0; --n) {
    const op = random.pick(['+', '-', '*', '/', '%']);
    made = random.chance(0.5) ? arith(op, made, small()) : arith(op, small(), made);
  }
  return { ...made, constantNull: true };
}

// The zero divisors: an int64 0, a double 0.0 and -0.0.
function zeroLiteral(random, type) {
  return type === 'int' && random.chance(0.4) ? literal('int', 0n) : literal('double', random.pick([0, -0]));
}

// A numeric expression that divides, or takes the remainder, by zero; or
// divides by another numeric column, which the tables fill with 0 and -0.0
// now and then. A double remainder by a column is left out: the nodes take
// C's fmod and the client's evaluator the IEEE remainder (a difference this
// generator does not judge); by zero both are NULL.
function divisionByZero(random, ctx, c) {
  const others = ctx.columns.filter((o) => o !== c && isNumeric(o.type) && o.name !== '$timestamp' && (!ctx.together || ctx.together(c, o)));
  const op = random.chance(0.7) ? '/' : '%';
  const byColumn = op === '/' && others.length && random.chance(0.35);
  const right = byColumn ? column(random.pick(others)) : zeroLiteral(random, c.type);
  const type = c.type === 'int' && right.type === 'int' ? 'int' : 'double';
  return { kind: 'arith', type, op, left: column(c), right };
}

function concatOperand(random, ctx, c) {
  const texts = ctx.columns.filter((o) => isText(o.type) && (!ctx.together || ctx.together(c, o)));
  return texts.length && random.chance(0.6) ? column(random.pick(texts)) : textLiteral(random, ctx, c);
}

// A text made by joining a column with a text or another column.
function concatenation(random, ctx, c) {
  const other = concatOperand(random, ctx, c);
  return random.chance(0.5) ? { kind: 'concat', type: 'string', left: column(c), right: other } : { kind: 'concat', type: 'string', left: other, right: column(c) };
}

// The side a NULL stands against: the column, sometimes with arithmetic.
function operandOf(random, ctx, c) {
  if (c.type === 'int' || c.type === 'double') return random.chance(0.3) ? divisionByZero(random, ctx, c) : column(c);
  return column(c);
}

function literalFor(random, ctx, c, type) {
  if (isNumeric(type)) return numberLiteral(random, ctx, c, type);
  if (isText(type)) return textLiteral(random, ctx, c);
  return timeLiteral(random, ctx, c);
}

export function drawEdgeAtom(kind, random, ctx, c) {
  switch (kind) {
    case 'null_compare': {
      const other = operandOf(random, ctx, c);
      return random.chance(0.5) ? { kind: 'compare', op: compareOp(random), left: NULL, right: other } : { kind: 'compare', op: compareOp(random), left: other, right: NULL };
    }
    case 'null_between': {
      // NULL as the tested value or as one bound: BETWEEN is the two
      // comparisons joined by AND, so a NULL bound leaves the other decide
      // where it is false.
      const make = () => literalFor(random, ctx, c, c.type);
      const place = random.int(0, 2);
      return { kind: 'between', of: place === 0 ? NULL : column(c), low: place === 1 ? NULL : make(), high: place === 2 ? NULL : make(), negated: random.chance(0.4) };
    }
    case 'null_in':
      // NULL tested against a list; a list holds no NULL (the grammar).
      // An IN list holds literals: numbers of the int64 kind (the
      // infinities have none).
      return { kind: 'in', of: NULL, list: Array.from({ length: random.int(1, 3) }, () => (isNumeric(c.type) ? literal('int', BigInt(random.int(-15, 15))) : literalFor(random, ctx, c, c.type))), negated: random.chance(0.4) };
    case 'zero_divisor': {
      const left = divisionByZero(random, ctx, c);
      const test = random.int(0, 3);
      if (test === 0) return { kind: 'isnull', of: left, negated: random.chance(0.5) };
      if (test === 1) {
        const make = () => numberLiteral(random, ctx, c, 'double');
        return { kind: 'between', of: left, low: make(), high: make(), negated: random.chance(0.3) };
      }
      return { kind: 'compare', op: compareOp(random), left, right: numberLiteral(random, ctx, c, left.type) };
    }
    case 'constant_null': {
      // Against the column (or a division of it by zero), either side; the
      // column plus it, tested; or as a bound of BETWEEN.
      const made = constantNull(random);
      const test = random.int(0, 4);
      if (test <= 1) {
        const other = operandOf(random, ctx, c);
        return random.chance(0.5) ? { kind: 'compare', op: compareOp(random), left: other, right: made } : { kind: 'compare', op: compareOp(random), left: made, right: other };
      }
      if (test === 2) {
        const sum = { kind: 'arith', type: c.type === 'int' ? 'int' : 'double', op: random.pick(['+', '-', '*']), left: column(c), right: made };
        return random.chance(0.5) ? { kind: 'isnull', of: sum, negated: random.chance(0.5) } : { kind: 'compare', op: compareOp(random), left: sum, right: numberLiteral(random, ctx, c, c.type) };
      }
      if (test === 3) return { kind: 'isnull', of: made, negated: random.chance(0.5) };
      const bound = () => numberLiteral(random, ctx, c, c.type);
      return random.chance(0.5)
        ? { kind: 'between', of: column(c), low: made, high: bound(), negated: random.chance(0.4) }
        : { kind: 'between', of: column(c), low: bound(), high: made, negated: random.chance(0.4) };
    }
    case 'concat': {
      const joined = concatenation(random, ctx, c);
      const test = random.int(0, 4);
      if (test === 0) return { kind: 'isnull', of: joined, negated: random.chance(0.5) };
      // The symbol (or string) column itself against a text the row makes:
      // no code stands for such a text.
      if (test <= 2) return random.chance(0.5) ? { kind: 'compare', op: random.pick(['=', '!=', '=', '!=', '<', '>=']), left: column(c), right: concatenation(random, ctx, c) } : { kind: 'compare', op: random.pick(['=', '!=', '<', '>']), left: joined, right: column(c) };
      return { kind: 'compare', op: compareOp(random), left: joined, right: textLiteral(random, ctx, c) };
    }
  }
  throw new Error(`no edge atom ${kind}`);
}

// The texts of the expressions this file adds.
export const oursConcat = (e, text) => `(${text(e.left)} || ${text(e.right)})`;
export const duckConcat = (e, text) => `(${text(e.left)} || ${text(e.right)})`;

// A double remainder by zero is NULL in the language; DuckDB's is NaN.
export const duckDoubleRemainder = (left, right) => `dn(${left} % nullif(${right}, 0))`;

// A test is unknown for every row when it reads a NULL written out; a
// BETWEEN with a NULL bound is its two comparisons joined by AND.
export function unknownOfEdge(c, unknown) {
  if (c.kind === 'between' && (isNullConstant(c.low) || isNullConstant(c.high)) && !isNullConstant(c.of)) {
    const both = { kind: 'and', left: { kind: 'compare', op: '>=', left: c.of, right: c.low }, right: { kind: 'compare', op: '<=', left: c.of, right: c.high } };
    return unknown(both);
  }
  if ([c.left, c.right, c.of].some(isNullConstant)) return { kind: 'constant', value: true };
  return null;
}

// The features of an atom, for --skip and the tally of failures.
export function edgeFeatures(operands, features) {
  const walk = (e) => {
    if (!e || typeof e !== 'object') return;
    if (isNullLiteral(e)) features.add('null_literal');
    if (e.constantNull) features.add('constant_null');
    if (e.kind === 'concat') features.add('concat');
    if (e.kind === 'arith' && (e.op === '/' || e.op === '%')) features.add('zero_divisor');
    for (const k of ['left', 'right', 'of']) walk(e[k]);
  };
  for (const e of operands) walk(e);
}

// ---- aggregations

// Beside the plain aggregations, now and then the ones that leave 64 bits
// over the int64 extremes (and their double forms).
export function drawEdgeAggregations(random, numeric) {
  if (!numeric.length || !random.chance(0.45)) return [];
  const ints = numeric.filter((c) => c.type === 'int');
  return random.shuffle(['spread', 'sum_of_abs', 'sum_of_squares']).slice(0, random.int(1, 2)).map((fn) => ({ kind: 'aggregate', fn, column: ints.length && random.chance(0.75) ? random.pick(ints) : random.pick(numeric) }));
}

const INT64_MAX_TEXT = String(INT64_MAX);

// DuckDB's text of an edge aggregation, or null for the plain ones.
export function duckEdgeAggregate(fn, of, type) {
  // (DuckDB's least passes over a NULL: a CASE keeps it.)
  const bounded = (huge) => `CAST(CASE WHEN ${huge} > ${INT64_MAX_TEXT} THEN ${INT64_MAX_TEXT} ELSE ${huge} END AS BIGINT)`;
  const wide = `CAST(${of} AS HUGEINT)`;
  // |x| beyond 3037000500 squares past the largest int64 either way.
  const clamped = `CASE WHEN abs(${wide}) > 3037000500 THEN 3037000500 ELSE abs(${wide}) END`;
  if (type === 'int') {
    if (fn === 'spread') return bounded(`max(${wide}) - min(${wide})`);
    if (fn === 'sum_of_abs') return bounded(`sum(abs(${wide}))`);
    if (fn === 'sum_of_squares') return bounded(`sum(${clamped} * ${clamped})`);
    return null;
  }
  if (fn === 'spread') return `dn(max(${of}) - min(${of}))`;
  if (fn === 'sum_of_abs') return `dn(sum(abs(${of})))`;
  if (fn === 'sum_of_squares') return `dn(sum(${of} * ${of}))`;
  return null;
}

export const isEdgeAggregate = (fn) => ['spread', 'sum_of_abs', 'sum_of_squares'].includes(fn);
// Summed over a double column: the order of addition may absorb a subnormal.
export const sumsDoubles = (fn) => fn === 'sum_of_abs' || fn === 'sum_of_squares';

// The value over the union of the pieces of a partition: the bounded sums
// add up to the bound, a spread is not made of its pieces' (undefined: not
// checked).
export function combineEdge(fn, cells) {
  if (fn === 'spread') return undefined;
  const present = cells.filter((c) => c !== null);
  if (!present.length) return null;
  if (present.every((c) => typeof c === 'number')) return present.reduce((s, c) => s + c, 0);
  const total = present.reduce((s, c) => s + c.value, 0n);
  return { kind: 'i', value: total > INT64_MAX ? INT64_MAX : total };
}

// Values a HAVING compares its aggregations with, so that a test meets its
// bound now and then (NOT (min(v) < 3) where min(v) is 3): a minimum or a
// maximum is one of the column's values, a count a small number.
export function aggregateValues(columnValues) {
  const counts = Array.from({ length: 13 }, (_, i) => BigInt(i));
  return (a) => (a.fn === 'min' || a.fn === 'max' ? columnValues(a.of) : a.fn === 'count' ? counts : []);
}

// A time a row of the statement's range holds (ctx.range, when the plan has
// one; its row times, or the times of a time column within two hours of
// them, as the tables draw them), for an epoch count to meet exactly.
const TWO_HOURS = 7200n * 1000000000n;
export function epochBound(random, ctx, c) {
  if (!random.chance(0.8)) return null;
  const { lo, hi } = ctx.range ?? { lo: -(1n << 62n), hi: 1n << 62n };
  const margin = c.name === '$timestamp' ? 0n : TWO_HOURS;
  const near = ctx.values(c).filter((v) => v !== null && v >= lo - margin && v < hi + margin);
  return near.length ? random.pick(near) : null;
}
