#pragma once

// A check of Zstandard frames that libzstd leaves out. Each compressed block
// holds Huffman-coded literal streams and an FSE-coded stream of sequences,
// each read backward from its end mark; a stream is whole when its codes
// take its bits exactly, from the mark down to its first bit. libzstd 1.5
// decodes a literal stream that ends before its last code (it reads bits
// the stream does not hold) or that leaves bits over, without an error,
// and other decoders fill the missing bits otherwise: a damaged page then
// decompresses to its stated size, into values that differ from reader to
// reader. The check walks every frame's blocks and every code of those
// streams, without writing the output.

#include <cstdint>
#include <span>

namespace yvo::formats::parquet {

// Whether every frame of `frames` (skippable frames aside) parses, and
// every Huffman and FSE stream of its compressed blocks ends exactly with
// its last code. A frame that libzstd refuses may pass: the check is made
// after libzstd has decoded the same bytes.
bool zstd_streams_end_exactly(std::span<const std::uint8_t> frames) noexcept;

} // namespace yvo::formats::parquet
