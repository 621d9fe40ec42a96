// Our side of the generator: yvo-query-probe --bare, an in-process cluster of
// three test nodes, kept running for a whole seed and sent one statement a
// line; each answer is one JSON line (tests/duckdb/query_probe.cpp). With
// users, the nodes check each user's privileges.

import { spawn } from 'node:child_process';
import readline from 'node:readline';

const ANSWER_MS = 120000;

export class Probe {
  // `users`: the nodes log users in, these made by CREATE USER beside the
  // administrator (a line "!as NAME" runs the next statements as NAME).
  constructor(program, users = []) {
    this.program = program;
    this.users = users;
    this.count = 0;
  }

  async start() {
    const args = this.users.length ? ['--bare', '--users', this.users.join(',')] : ['--bare'];
    this.child = spawn(this.program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stderr.on('data', (d) => (this.stderr = (this.stderr + d).slice(-4000)));
    this.waiting = new Map();
    this.exited = false;
    const lines = readline.createInterface({ input: this.child.stdout });
    let ready;
    const started = new Promise((resolve) => (ready = resolve));
    lines.on('line', (line) => {
      const reply = JSON.parse(line);
      if ('setup_ms' in reply) return ready();
      const waiter = this.waiting.get(reply.name);
      this.waiting.delete(reply.name);
      waiter?.resolve(reply);
    });
    this.child.on('exit', (code, signal) => {
      this.exited = true;
      const why = `the probe stopped (${signal ?? `exit ${code}`}): ${this.stderr.trim().slice(-2000)}`;
      for (const w of this.waiting.values()) w.reject(new Error(why));
      this.waiting.clear();
      ready();
    });
    await started;
    if (this.exited) throw new Error(`the probe did not start: ${this.stderr}`);
  }

  // The probe's reply {code, message, columns, rows}; rejects when the probe
  // stops or gives no answer in time.
  run(text) {
    if (this.exited) return Promise.reject(new Error(`the probe stopped: ${this.stderr.trim().slice(-2000)}`));
    const name = `s${++this.count}`;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(name);
        reject(new Error(`no answer within ${ANSWER_MS / 1000} s`));
      }, ANSWER_MS);
      this.waiting.set(name, {
        resolve: (r) => (clearTimeout(timer), resolve(r)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      this.child.stdin.write(`${name}\t${text.replace(/[\r\n]+/g, ' ')}\n`);
    });
  }

  stop() {
    if (!this.exited) this.child.stdin.end();
    return new Promise((resolve) => (this.exited ? resolve() : this.child.on('exit', resolve)));
  }
}
