// Where the pages of a Parquet file lie, read from its footer and its page
// headers by the Thrift compact protocol (../shared/reference/parquet-format.md),
// so that the generator can damage the bytes of one page's body: the
// compressed stream of any codec, the levels of a page of version 2.

// A compact-protocol struct from `bytes` at `at`: { fields: Map id -> value,
// end }. Lists are arrays, structs nested maps; binaries are left as their
// [start, end) range.
function readStruct(bytes, at) {
  let p = at;
  const byte = () => {
    if (p >= bytes.length) throw new Error('the struct runs past the bytes');
    return bytes[p++];
  };
  const varint = () => {
    let value = 0n;
    for (let shift = 0n; ; shift += 7n) {
      const b = byte();
      value |= BigInt(b & 0x7f) << shift;
      if (!(b & 0x80)) return value;
    }
  };
  const zigzag = () => {
    const v = varint();
    return Number((v >> 1n) ^ -(v & 1n));
  };
  const value = (type) => {
    switch (type) {
      case 1: return true;
      case 2: return false;
      case 3: return byte();
      case 4: case 5: case 6: return zigzag();
      case 7: p += 8; return null;
      case 8: { const n = Number(varint()); const range = [p, p + n]; p += n; return range; }
      case 9: case 10: {
        const header = byte();
        let n = header >> 4;
        if (n === 15) n = Number(varint());
        const element = header & 15;
        return Array.from({ length: n }, () => (element === 1 || element === 2 ? byte() === 1 : value(element)));
      }
      case 11: {
        const n = Number(varint());
        if (n === 0) return [];
        const kinds = byte();
        return Array.from({ length: n }, () => [value(kinds >> 4), value(kinds & 15)]);
      }
      case 12: return struct();
      default: throw new Error(`compact type ${type}`);
    }
  };
  const struct = () => {
    const fields = new Map();
    let last = 0;
    for (;;) {
      const header = byte();
      if (header === 0) return fields;
      const delta = header >> 4;
      const id = delta ? last + delta : zigzag();
      fields.set(id, value(header & 15));
      last = id;
    }
  };
  const fields = struct();
  return { fields, end: p };
}

// The pages of every column chunk: { column, codec, type, body: [start,
// end), values: [start, end) } (`values` is the part of a page of version
// 2 after its levels, the whole body otherwise). Throws on a file whose
// footer or page headers do not parse.
export function parquetPages(bytes) {
  const footerLength = bytes.readUInt32LE(bytes.length - 8);
  const { fields: footer } = readStruct(bytes, bytes.length - 8 - footerLength);
  const pages = [];
  for (const group of footer.get(4) ?? []) {
    (group.get(1) ?? []).forEach((chunk, column) => {
      const meta = chunk.get(3);
      const dictionary = meta.get(11);
      let at = dictionary > 0 ? Math.min(dictionary, meta.get(9)) : meta.get(9);
      const end = at + meta.get(7);
      while (at < end) {
        const { fields: header, end: bodyStart } = readStruct(bytes, at);
        const bodyEnd = bodyStart + header.get(3);
        const v2 = header.get(8);
        const levels = v2 ? (v2.get(5) ?? 0) + (v2.get(6) ?? 0) : 0;
        pages.push({ column, codec: meta.get(4), type: header.get(1), body: [bodyStart, bodyEnd], values: [bodyStart + levels, bodyEnd] });
        at = bodyEnd;
      }
    });
  }
  return pages;
}
