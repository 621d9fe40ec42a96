// What IMPORT reads from a delimited file, written from the reference
// (docs/query-language.md, IMPORT) apart from the library's code: the records
// and cells of CSV and TSV text, and the value a cell's text is in a column
// of each kind. The file generator (filegen.mjs) computes with it what a file
// it wrote by hand must import as; DuckDB reads the same files, and the
// generator holds the records it reads against this model's.

// The cells of the probe's form (../duckdb/results.mjs): null, a number, or
// {kind, value}. A bad cell is BAD.
export const BAD = Symbol('bad cell');

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

export const trimBlanks = (text) => text.replace(/^[ \t]+|[ \t]+$/g, '');

// A word that stands for no value, with the marks that may stand around it.
const NONE_WORDS = new Set(['blank', 'inf', 'missing', 'n/a', 'na', 'nan', 'nil', 'none', 'null', '(void)']);
export function isNone(text) {
  if (text === '') return true;
  let begin = 0;
  while (begin < text.length && '#$+-_@'.includes(text[begin])) begin += 1;
  if (begin === text.length) begin = 0;
  let end = text.length;
  while (end > begin && '!-.'.includes(text[end - 1])) end -= 1;
  if (end === begin) end = text.length;
  const rest = text.slice(begin, end);
  return rest.length <= 7 && NONE_WORDS.has(rest.toLowerCase());
}

// An optional '-' and decimal digits, the whole text; the smallest int64 is
// the NULL.
export function readInt64(text) {
  if (text === '') return null;
  if (!/^-?\d+$/.test(text)) return BAD;
  const digits = text.replace(/^-?0*/, '');
  if (digits.length > 19) return BAD;
  const value = BigInt(text);
  if (value > INT64_MAX || value < INT64_MIN) return BAD;
  return value === INT64_MIN ? null : { kind: 'i', value };
}

// Fixed or scientific notation with an optional '-', or an infinity (any
// case, either sign), the whole text; NaN is the NULL, a number past the
// range the infinity of its sign.
export function readDouble(text) {
  if (text === '') return null;
  if (/^[-+]?inf(inity)?$/i.test(text)) return text.startsWith('-') ? -Infinity : Infinity;
  if (/^-?nan$/i.test(text)) return null;
  if (!/^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text)) return BAD;
  return Number(text);
}

const daysInMonth = (year, month) => [31, (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, as
// a BigInt.
export function daysFromCivil(year, month, day) {
  const y = BigInt(month <= 2 ? year - 1 : year);
  const era = (y >= 0n ? y : y - 399n) / 400n;
  const yoe = y - era * 400n;
  const doy = BigInt(Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1);
  const doe = yoe * 365n + yoe / 4n - yoe / 100n + doy;
  return era * 146097n + doe - 719468n;
}

// YYYY, YYYY-MM-DD, or YYYY-MM-DD{T| }hh[:mm[:ss[.fraction]]][Z|±hh|±hhmm|±hh:mm]:
// nanoseconds since 1970, on the calendar and the clock only. With a date,
// the year may be one before 0 or after 9999, as COPY writes it: a '-'
// before four digits or more, or more than four digits.
export function readTime(text) {
  if (text === '') return null;
  const m = /^(-?\d{4,12})(?:-(\d{2})-(\d{2})(?:[T ](\d{2})(?::(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?)?)?$/.exec(text);
  if (!m || (m[2] === undefined && !/^\d{4}$/.test(m[1]))) return BAD;
  const year = Number(m[1]);
  const month = m[2] === undefined ? 1 : Number(m[2]);
  const day = m[3] === undefined ? 1 : Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return BAD;
  const [hour, minute, second] = [m[4], m[5], m[6]].map((f) => (f === undefined ? 0 : Number(f)));
  if (hour > 23 || minute > 59 || second > 59) return BAD;
  const nanos = m[7] === undefined ? 0n : BigInt(m[7].slice(0, 9).padEnd(9, '0'));
  let offset = 0;
  if (m[8] && m[8] !== 'Z') {
    const z = /^([+-])(\d{2}):?(\d{2})?$/.exec(m[8]);
    const [h, mm] = [Number(z[2]), z[3] === undefined ? 0 : Number(z[3])];
    if (h > 23 || mm > 59) return BAD;
    offset = (z[1] === '-' ? -1 : 1) * (h * 3600 + mm * 60);
  }
  const seconds = daysFromCivil(year, month, day) * 86400n + BigInt(hour * 3600 + minute * 60 + second - offset);
  if (seconds > 2n ** 63n - 1n || seconds < -(2n ** 63n)) return BAD;
  return { kind: 't', value: seconds * 1000000000n + nanos };
}

// A blob's text form: each \x and two hex digits one byte, every other
// character its UTF-8 bytes.
export function readBlobText(text) {
  const bytes = [];
  const raw = Buffer.from(text, 'utf8');
  for (let i = 0; i < raw.length; i += 1) {
    if (raw[i] === 0x5c && raw[i + 1] === 0x78 && /^[0-9a-fA-F]{2}$/.test(String.fromCharCode(raw[i + 2] ?? 0, raw[i + 3] ?? 0))) {
      bytes.push(parseInt(String.fromCharCode(raw[i + 2], raw[i + 3]), 16));
      i += 3;
    } else bytes.push(raw[i]);
  }
  return bytes.length ? { kind: 'b', value: Buffer.from(bytes).toString('hex') } : null;
}

// The value of a cell's text in a column of `kind`: a text keeps what the
// reader gave it; a number or a time is read from the trimmed text, and a
// text that is no value of the kind is NULL when it stands for none, else
// BAD.
export function readCell(kind, text) {
  if (kind === 'string') return text === '' ? null : { kind: 's', value: text };
  if (kind === 'blob') return readBlobText(text);
  const trimmed = trimBlanks(text);
  const value = kind === 'int64' ? readInt64(trimmed) : kind === 'double' ? readDouble(trimmed) : readTime(trimmed);
  return value === BAD && isNone(trimmed) ? null : value;
}

// The records of delimited text as IMPORT's reader reads them: a leading
// byte-order mark skipped; a quote opens a quoted cell only at a cell's
// start, a doubled quote inside is one, and what follows the closing quote up
// to the cell's end is kept; an unquoted cell loses its spaces and tabs at
// both ends; CR, LF and CRLF end records outside quotes; an empty line is no
// record. Records are numbered from 1, the header and empty lines counted.
// The failure of a quote that the text never closes ends the records there.
export function readRecords(text, delimiter, quote) {
  const records = [];
  let at = text.startsWith('\uFEFF') ? 1 : 0;
  let number = 0;
  while (at < text.length) {
    const cells = [];
    let rawEmpty = true;
    for (;;) {
      if (text[at] === quote) {
        rawEmpty = false;
        let value = '';
        at += 1;
        for (;;) {
          if (at >= text.length) return { records, failure: { row: number + 1, column: cells.length + 1 } };
          if (text[at] === quote) {
            if (text[at + 1] === quote) {
              value += quote;
              at += 2;
              continue;
            }
            at += 1;
            break;
          }
          value += text[at];
          at += 1;
        }
        while (at < text.length && text[at] !== delimiter && text[at] !== '\n' && text[at] !== '\r') value += text[at++];
        cells.push(value);
      } else {
        let end = at;
        while (end < text.length && text[end] !== delimiter && text[end] !== '\n' && text[end] !== '\r') end += 1;
        if (end > at) rawEmpty = false;
        cells.push(trimBlanks(text.slice(at, end)));
        at = end;
      }
      if (at >= text.length) break;
      if (text[at] === delimiter) {
        rawEmpty = false;
        at += 1;
        continue;
      }
      at += text[at] === '\r' && text[at + 1] === '\n' ? 2 : 1;
      break;
    }
    number += 1;
    if (!(cells.length === 1 && rawEmpty)) records.push({ number, cells });
  }
  return { records, failure: null };
}

// A text cell as a writer of the dialect writes it: quoted when it must be
// (the delimiter, the quote, CR or LF inside, blanks at its ends, or when
// asked), each quote inside doubled.
export function writeTextCell(text, delimiter, quote, force = false) {
  const needs = force || text.includes(delimiter) || text.includes(quote) || /[\r\n]/.test(text) || /^[ \t]|[ \t]$/.test(text) || text === '';
  return needs ? quote + text.split(quote).join(quote + quote) + quote : text;
}

// The \x text form of bytes: printable ASCII other than \, ' and " as it
// is, every other byte as \x and two hex digits.
export function blobText(hex) {
  let out = '';
  for (let i = 0; i < hex.length; i += 2) {
    const b = parseInt(hex.slice(i, i + 2), 16);
    out += b >= 0x20 && b < 0x7f && b !== 0x5c && b !== 0x27 && b !== 0x22 ? String.fromCharCode(b) : `\\x${hex.slice(i, i + 2).toUpperCase()}`;
  }
  return out;
}

const pad = (n, width) => String(n).padStart(width, '0');

// A time in one of the forms IMPORT reads, drawn: the date and time apart by
// T or a space, a fraction of as many digits as the time needs or more, a
// zone of any form. `ns` is a BigInt.
export function writeTime(ns, random) {
  const second = ns / 1000000000n - (ns % 1000000000n < 0n ? 1n : 0n);
  const fraction = ns - second * 1000000000n;
  const zone = random.pick([0, 0, 0, 60, -150, 330, -600, 825, 23 * 60 + 59]);
  const local = Number(second) + zone * 60;
  const days = Math.floor(local / 86400);
  let rest = local - days * 86400;
  // civil from days
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const hour = Math.floor(rest / 3600);
  rest -= hour * 3600;
  const minute = Math.floor(rest / 60);
  const sec = rest - minute * 60;
  let digits = pad(fraction, 9).replace(/0+$/, '');
  if (digits && random.chance(0.3)) digits = digits.padEnd(9, '0') + (random.chance(0.5) ? '' : '123');
  const date = `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
  const whole = zone === 0 && hour === 0 && minute === 0 && sec === 0 && !digits;
  if (whole && random.chance(0.5)) return month === 1 && day === 1 && random.chance(0.5) ? pad(year, 4) : date;
  let clock = `${pad(hour, 2)}`;
  if (minute || sec || digits || random.chance(0.7)) clock += `:${pad(minute, 2)}`;
  if (sec || digits || (clock.length > 2 && random.chance(0.7))) clock += `:${pad(sec, 2)}`;
  if (digits) clock += `.${digits}`;
  if (clock.length === 2 && clock !== pad(hour, 2)) clock = pad(hour, 2);
  const sign = zone < 0 ? '-' : '+';
  const h = pad(Math.floor(Math.abs(zone) / 60), 2);
  const mm = pad(Math.abs(zone) % 60, 2);
  const zoneText = zone === 0 ? random.pick(['', '', 'Z', '+00', '+00:00', '-0000']) : random.pick([`${sign}${h}:${mm}`, `${sign}${h}${mm}`, ...(mm === '00' ? [`${sign}${h}`] : [])]);
  return `${date}${random.pick(['T', ' '])}${clock}${zoneText}`;
}
