// DuckDB as the outside judge of query results (see CMakeLists.txt).
// Usage: node query_check.mjs <yvo-query-probe> <work dir> [--case NAME]... [--cases FILE] [--show]
// The probe pushes its tables into a test cluster of three nodes and writes
// the same rows as CSV; this script runs every case of query_cases.txt (the
// format is described at its top): our statement through the probe, the
// DuckDB statement over the CSV files, and compares the two results cell by
// cell: integers, times and strings exactly, doubles within a relative
// tolerance, rows in order where the case says so and as multisets
// otherwise. --case (repeatable, '*' matches any text) runs only the cases
// named; --show prints both tables of every case run.
// Exit 0: every case agrees; 1: a disagreement, printed; 77: skipped (node
// or the package is not installed).

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { duckdb } from './duckdb_package.mjs';
import { canonical, duckCell, ourCell, sameCell, show1, table } from './results.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const [probe, dir] = args;
const option = (name) => args.flatMap((a, i) => (a === name && i + 1 < args.length ? [args[i + 1]] : []));
const patterns = option('--case');
const casesFile = option('--cases')[0] ?? path.join(here, 'query_cases.txt');
const show = args.includes('--show');
if (!probe || !dir) {
  console.log('usage: node query_check.mjs <yvo-query-probe> <work dir> [--case NAME]... [--cases FILE] [--show]');
  process.exit(2);
}


const started = performance.now();

// The cases file: "[name]" opens a case, "key = value" sets a key, a line
// that begins with white space continues the value before it, "#" starts a
// comment line. Keys that may repeat collect into lists.
function readCases(file) {
  const cases = [];
  const lists = new Set(['setup', 'duckdb_setup']);
  let current = null;
  let last = null;
  readFileSync(file, 'utf8').split('\n').forEach((line, index) => {
    const where = `${path.basename(file)}:${index + 1}`;
    if (/^\s*(#.*)?$/.test(line)) return;
    const header = line.match(/^\[([A-Za-z0-9_]+)\]\s*$/);
    if (header) {
      if (cases.some((c) => c.name === header[1])) throw new Error(`${where}: case ${header[1]} is named twice`);
      current = { name: header[1], setup: [], duckdb_setup: [] };
      cases.push(current);
      last = null;
      return;
    }
    if (/^\s/.test(line)) {
      if (!last) throw new Error(`${where}: a continuation line without a key before it`);
      last.append(line.trim());
      return;
    }
    const pair = line.match(/^([a-z_]+)\s*=\s*(.*)$/);
    if (!pair || !current) throw new Error(`${where}: expected "[name]" or "key = value"`);
    const [, key, value] = pair;
    if (lists.has(key)) {
      const list = current[key];
      list.push(value.trim());
      last = { append: (more) => (list[list.length - 1] += ` ${more}`) };
    } else {
      if (key in current) throw new Error(`${where}: ${key} is set twice in ${current.name}`);
      current[key] = value.trim();
      last = { append: (more) => (current[key] += ` ${more}`) };
    }
  });
  for (const c of cases) {
    if (c.name === 'prelude') continue;
    const known = ['name', 'ours', 'duckdb', 'order', 'tolerance', 'refuse', 'setup', 'duckdb_setup', 'note', 'zone'];
    const unknown = Object.keys(c).filter((k) => !known.includes(k));
    if (unknown.length) throw new Error(`case ${c.name}: unknown key ${unknown.join(', ')}`);
    if (!c.ours) throw new Error(`case ${c.name}: no "ours" statement`);
    if (!c.refuse && !c.duckdb) throw new Error(`case ${c.name}: neither "duckdb" nor "refuse"`);
    if (c.order && !['rows', 'any'].includes(c.order)) throw new Error(`case ${c.name}: order is "rows" or "any"`);
  }
  return cases;
}

const glob = (pattern) => new RegExp(`^${pattern.split('*').map((p) => p.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*')}$`);
const allCases = readCases(casesFile);
const prelude = allCases.find((c) => c.name === 'prelude') ?? { duckdb_setup: [] };
const candidates = allCases.filter((c) => c !== prelude);
const cases = patterns.length ? candidates.filter((c) => patterns.some((p) => glob(p).test(c.name))) : candidates;
if (!cases.length) {
  console.log(`no case matches ${patterns.join(', ')}`);
  process.exit(1);
}

// Our side: every statement on one line of the probe's input, in order.
const oneLine = (text) => text.replace(/[\r\n]+/g, ' ');
// A case with a zone runs its statement on a handle of that time zone.
const zoned = (c, line) => (c.zone ? [`${c.name}#zone\t!timezone ${c.zone}`, line, `${c.name}#unzone\t!timezone Etc/UTC`] : [line]);
const input = cases
  .flatMap((c) => [...c.setup.map((s, i) => `${c.name}#setup${i + 1}\t${oneLine(s)}`), ...zoned(c, `${c.name}\t${oneLine(c.ours)}`)])
  .join('\n');
const probeStarted = performance.now();
let output;
let probeFailure = '';
try {
  output = execFileSync(probe, [dir], { input: `${input}\n`, encoding: 'utf8', maxBuffer: 1 << 30, timeout: 600000 });
} catch (e) {
  // The cases it answered before it stopped are still compared; the
  // others fail with what the probe said.
  output = e.stdout ?? '';
  probeFailure = `the probe stopped (${e.signal ?? `exit ${e.status}`}) before answering: ${String(e.stderr ?? '').trim().slice(-2000)}`;
  console.log(`FAIL ${probeFailure}`);
}
const probeMs = performance.now() - probeStarted;
const replies = new Map();
let setupMs = null;
for (const line of output.split('\n').filter(Boolean)) {
  let reply;
  try {
    reply = JSON.parse(line);
  } catch (e) {
    // Only the last line of a probe that stopped mid-way may be cut short.
    if (probeFailure) continue;
    throw e;
  }
  if ('setup_ms' in reply) setupMs = reply.setup_ms;
  else replies.set(reply.name, reply);
}
if (setupMs === null) {
  console.log('FAIL the probe did not get its tables into the cluster; nothing to compare');
  process.exit(1);
}

// DuckDB's side: the same tables from the CSV files.
const instance = await duckdb.DuckDBInstance.create(':memory:');
const db = await instance.connect();
const quote = (text) => `'${text.replaceAll("'", "''")}'`;
const ident = (text) => `"${text.replaceAll('"', '""')}"`;
const duckType = { DOUBLE: 'DOUBLE', INT64: 'BIGINT', STRING: 'VARCHAR', TIMESTAMP: 'BIGINT' };
const duckStarted = performance.now();
for (const table of JSON.parse(readFileSync(path.join(dir, 'tables.json'), 'utf8'))) {
  const columns = [{ name: '$timestamp', type: 'TIMESTAMP' }, ...table.columns];
  const declared = columns.map((c) => `${quote(c.name)}: '${duckType[c.type]}'`).join(', ');
  const select = columns
    .map((c) => (c.type === 'TIMESTAMP' ? `make_timestamp_ns(${ident(c.name)}) AS ${ident(c.name)}` : ident(c.name)))
    .join(', ');
  await db.run(`CREATE TABLE ${ident(table.name)} AS SELECT ${select} FROM read_csv(${quote(path.join(dir, table.file))},
    header = true, auto_detect = false, quote = '"', escape = '"', columns = {${declared}})`);
}
for (const s of prelude.duckdb_setup) await db.run(s);

const failures = [];
for (const c of cases) {
  const problems = [];
  const setupFailures = c.setup
    .map((s, i) => replies.get(`${c.name}#setup${i + 1}`))
    .filter((r) => !r || r.code !== '0x00000000');
  for (const r of setupFailures) problems.push(`setup ${r ? `${r.name}: ${r.code} ${r.message}` : 'gave no reply'}`);
  const zoneReply = c.zone ? replies.get(`${c.name}#zone`) : null;
  if (c.zone && (!zoneReply || zoneReply.code !== '0x00000000')) problems.push(`the handle took no time zone ${c.zone}`);
  const ours = replies.get(c.name);
  let theirs = null;
  if (!ours) problems.push(probeFailure || 'the probe gave no reply');
  else if (c.refuse) {
    if (ours.code !== c.refuse.toUpperCase().replace('0X', '0x'))
      problems.push(`expected the refusal ${c.refuse}, got ${ours.code} ${JSON.stringify(ours.message)}`);
  } else if (ours.code !== '0x00000000') {
    problems.push(`ours failed: ${ours.code} ${JSON.stringify(ours.message)}`);
  }
  if (ours && !c.refuse) {
    try {
      for (const s of c.duckdb_setup) await db.run(s);
      const reader = await db.runAndReadAll(c.duckdb);
      const types = reader.columnTypes().map(String);
      theirs = { columns: reader.columnNames(), rows: reader.getRows().map((row) => row.map((v, i) => duckCell(v, types[i]))) };
    } catch (e) {
      problems.push(`DuckDB failed: ${e.message}`);
    }
  }
  const mine = ours ? { columns: ours.columns, rows: ours.rows.map((row) => row.map(ourCell)) } : null;
  if (mine && theirs && ours.code === '0x00000000') {
    const tolerance = Number(c.tolerance ?? 1e-9);
    const [a, b] = c.order === 'rows' ? [mine.rows, theirs.rows] : [canonical(mine.rows), canonical(theirs.rows)];
    if (mine.columns.length !== theirs.columns.length)
      problems.push(`${mine.columns.length} columns here (${mine.columns.join(', ')}), ${theirs.columns.length} in DuckDB (${theirs.columns.join(', ')})`);
    if (a.length !== b.length) problems.push(`${a.length} rows here, ${b.length} in DuckDB`);
    let shown = 0;
    for (let r = 0; r < Math.min(a.length, b.length) && shown < 5; ++r) {
      const columns = Math.min(a[r].length, b[r].length);
      for (let k = 0; k < columns; ++k) {
        if (sameCell(a[r][k], b[r][k], tolerance)) continue;
        problems.push(`row ${r} column ${mine.columns[k] ?? k}: ${show1(a[r][k])} here, ${show1(b[r][k])} in DuckDB`);
        if (++shown >= 5) break;
      }
    }
  }
  const ms = ours ? ` (${ours.ms} ms)` : '';
  if (problems.length) {
    failures.push(c.name);
    console.log(`FAIL ${c.name}${ms}\n  ours:   ${oneLine(c.ours)}${c.duckdb ? `\n  duckdb: ${oneLine(c.duckdb)}` : ''}`);
    for (const p of problems) console.log(`  - ${p}`);
  } else {
    console.log(`ok   ${c.name}${ms}`);
  }
  if (show || (problems.length && patterns.length)) {
    if (mine) console.log(`  ours (${ours.code}${ours.message ? ` ${JSON.stringify(ours.message)}` : ''}):\n${table(mine.columns, mine.rows)}`);
    if (theirs) console.log(`  DuckDB:\n${table(theirs.columns, theirs.rows)}`);
  }
}

const duckMs = performance.now() - duckStarted;
const seconds = (ms) => (ms / 1000).toFixed(2);
console.log(
  `${cases.length - failures.length} of ${cases.length} cases agree with DuckDB; run time ${seconds(performance.now() - started)} s ` +
    `(probe ${seconds(probeMs)} s, of which pushing ${seconds(setupMs)} s; DuckDB and comparison ${seconds(duckMs)} s)`,
);
if (failures.length) {
  console.log(`disagreeing: ${failures.join(' ')}`);
  process.exit(1);
}
