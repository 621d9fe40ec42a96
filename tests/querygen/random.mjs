// The generator's randomness: one seeded stream per purpose (the tables of a
// seed, each statement of a seed), so that statement K of seed S is drawn the
// same way whether or not the statements before it were drawn.

// splitmix64: small, fast and good enough to draw test data from.
function splitmix(state) {
  let s = state;
  return () => {
    s = (s + 0x9e3779b97f4a7c15n) & 0xffffffffffffffffn;
    let z = s;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & 0xffffffffffffffffn;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & 0xffffffffffffffffn;
    return z ^ (z >> 31n);
  };
}

export class Random {
  // seed: a whole number; stream: a text naming the purpose.
  constructor(seed, stream) {
    let h = BigInt.asUintN(64, BigInt(seed));
    for (const ch of String(stream)) h = BigInt.asUintN(64, (h ^ BigInt(ch.codePointAt(0))) * 0x100000001b3n);
    this.next64 = splitmix(h);
  }
  // A double in [0, 1).
  real() {
    return Number(this.next64() >> 11n) / 2 ** 53;
  }
  // A whole number in [low, high].
  int(low, high) {
    return low + Math.floor(this.real() * (high - low + 1));
  }
  chance(p) {
    return this.real() < p;
  }
  pick(list) {
    return list[Math.floor(this.real() * list.length)];
  }
  // Entries [weight, value]: a value with the chance of its weight.
  weighted(entries) {
    const total = entries.reduce((s, [w]) => s + w, 0);
    let r = this.real() * total;
    for (const [w, v] of entries) if ((r -= w) < 0) return v;
    return entries[entries.length - 1][1];
  }
  shuffle(list) {
    const out = [...list];
    for (let i = out.length - 1; i > 0; --i) {
      const j = this.int(0, i);
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  }
}
