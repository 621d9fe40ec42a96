#include "formats/parquet/zstd_streams.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

// The layout is RFC 8878's: frames of blocks; a compressed block holds a
// literals section (raw, one byte repeated, or Huffman-coded in one or four
// streams) and a sequences section (literal length, offset and match length
// codes from three FSE tables, with their extra bits, in one stream).

namespace yvo::formats::parquet {

namespace {

constexpr std::size_t zstd_block_limit = std::size_t{128} * 1024;

// In line: the checks read a few bits at a time, millions of times a file.
[[gnu::always_inline]] inline std::uint64_t load_zstd_le(const std::uint8_t * p,
                                                         std::size_t available) noexcept
{
    std::uint64_t word = 0;
    if (available >= 8) [[likely]]
        std::memcpy(&word, p, 8);
    else
        std::memcpy(&word, p, available);
    return word;
}

// A stream read backward: the stream is one little-endian number whose
// highest set bit marks its end, and reads take the bits below that mark,
// highest first. This one stops at the stream's first bit, as the Huffman
// weights' two states need; the long streams go through backward_word.
class backward_bits
{
  public:
    // False when the last byte holds no end mark.
    bool open(std::span<const std::uint8_t> bytes) noexcept
    {
        if (bytes.empty() || bytes.back() == 0) return false;
        bytes_ = bytes;
        left_ = static_cast<std::int64_t>(bytes.size() * 8 - 8) + std::bit_width(bytes.back()) - 1;
        return true;
    }

    // The next `count` bits (at most 56); bits before the stream's first
    // read as 0, as a last code may need them to be looked up.
    [[gnu::always_inline]] std::uint64_t peek(unsigned count) const noexcept
    {
        const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
        if (left_ >= static_cast<std::int64_t>(count)) [[likely]] {
            const auto from = static_cast<std::uint64_t>(left_) - count;
            return (load(static_cast<std::size_t>(from >> 3)) >> (from & 7)) & mask;
        }
        const auto held = static_cast<unsigned>(left_);
        return (load(0) & ((std::uint64_t{1} << held) - 1)) << (count - held);
    }

    // Takes `count` bits; false when the stream holds fewer.
    bool take(unsigned count) noexcept
    {
        left_ -= count;
        return left_ >= 0;
    }

    [[gnu::always_inline]] bool read(unsigned count, std::uint32_t & value) noexcept
    {
        value = static_cast<std::uint32_t>(peek(count));
        return take(count);
    }

  private:
    [[gnu::always_inline]] std::uint64_t load(std::size_t byte) const noexcept
    {
        return load_zstd_le(bytes_.data() + byte, bytes_.size() - byte);
    }

    std::span<const std::uint8_t> bytes_;
    std::int64_t left_ = 0;
};

// The same stream read through a register of 64 bits, as the codes of the
// literals and the sequences are read: a read is two shifts, and memory is
// read only when refill() moves the register down by the whole bytes taken.
// Bits before the stream's first read as 0 while the register holds them and
// as any value after; a read past the first bit leaves left() negative, and
// left() only falls, so that the walks check it once at their end.
class backward_word
{
  public:
    // False when the last byte holds no end mark.
    bool open(std::span<const std::uint8_t> bytes) noexcept
    {
        if (bytes.empty() || bytes.back() == 0) return false;
        first_ = bytes.data();
        used_ = static_cast<std::uint64_t>(9 - std::bit_width(bytes.back()));
        if (bytes.size() >= 8) {
            at_ = first_ + bytes.size() - 8;
            std::memcpy(&word_, at_, 8);
            fill_ = 0;
        } else {
            // Held whole from the start: the low bits of the register are
            // none of the stream's.
            at_ = first_;
            word_ = load_zstd_le(first_, bytes.size()) << (64 - 8 * bytes.size());
            fill_ = 64 - 8 * bytes.size();
        }
        return true;
    }

    // The next `count` bits (0 to 56 since the last refill), highest first.
    [[gnu::always_inline]] std::uint64_t read(unsigned count) noexcept
    {
        const std::uint64_t value = ((word_ << (used_ & 63)) >> 1) >> (63 - count);
        used_ += count;
        return value;
    }

    // The next `count` bits (1 to 56 since the last refill), not taken.
    [[gnu::always_inline]] std::uint64_t peek(unsigned count) const noexcept
    {
        return (word_ << (used_ & 63)) >> (64 - count);
    }

    [[gnu::always_inline]] void skip(std::uint64_t count) noexcept { used_ += count; }

    // Takes the whole bytes read out of the register, as far down as the
    // stream goes: at most 7 bits of it are then used when deep() held.
    [[gnu::always_inline]] void refill() noexcept
    {
        if (at_ == first_) return;
        const std::size_t step =
            std::min(static_cast<std::size_t>(used_ >> 3), static_cast<std::size_t>(at_ - first_));
        at_ -= step;
        used_ -= 8 * step;
        std::memcpy(&word_, at_, 8);
    }

    // A refill only when fewer than `count` bits are left in the register:
    // where the codes take few bits, most take none.
    [[gnu::always_inline]] void refill_for(unsigned count) noexcept
    {
        if (used_ > 64 - count) refill();
    }

    bool deep() const noexcept { return at_ - first_ >= 8; }

    // The bits not read yet; negative once reads went past the first bit.
    std::int64_t left() const noexcept
    {
        return (at_ - first_) * 8 + 64 - static_cast<std::int64_t>(used_) - fill_;
    }

  private:
    const std::uint8_t * first_ = nullptr;
    const std::uint8_t * at_ = nullptr;
    std::uint64_t word_ = 0;
    std::uint64_t used_ = 0;
    std::int64_t fill_ = 0;
};

// A stream read forward, least significant bit first (the FSE table
// descriptions).
class forward_bits
{
  public:
    explicit forward_bits(std::span<const std::uint8_t> bytes) noexcept : bytes_{bytes} {}

    std::uint32_t peek(unsigned count) const noexcept
    {
        const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
        if (byte >= bytes_.size()) return 0;
        const std::uint64_t word = load_zstd_le(bytes_.data() + byte, bytes_.size() - byte);
        return static_cast<std::uint32_t>((word >> (position_ & 7)) & ((std::uint64_t{1} << count) - 1));
    }

    bool take(unsigned count) noexcept
    {
        position_ += count;
        return position_ <= std::uint64_t{bytes_.size()} * 8;
    }

    std::size_t bytes_used() const noexcept { return static_cast<std::size_t>((position_ + 7) / 8); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

struct fse_state
{
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;
    std::uint16_t base = 0;
};

struct fse_table
{
    std::array<fse_state, 512> states{};
    unsigned log = 0;
};

// A state of a table of sequence codes, as the walk of the sequences reads
// it: where the next state starts and its bits, and the extra bits of the
// code (with, for literal lengths, the length they add to).
struct sequence_code
{
    std::uint16_t next = 0;
    std::uint8_t bits = 0;
    std::uint8_t extra = 0;
    std::uint32_t base = 0;
};

struct sequence_table
{
    std::array<sequence_code, 512> codes{};
    unsigned log = 0;
};

// The decoding table of normalized counts (a count of -1 is a symbol of
// less than one state), laid out as the format spreads them.
void build_fse(const std::int16_t * counts, unsigned symbols, unsigned log, fse_table & table) noexcept
{
    const unsigned size = 1u << log;
    unsigned high = size - 1;
    std::array<std::uint16_t, 256> next{};
    std::array<std::uint8_t, 512> symbol_at{};
    for (unsigned s = 0; s < symbols; ++s) {
        if (counts[s] == -1) {
            symbol_at[high--] = static_cast<std::uint8_t>(s);
            next[s] = 1;
        } else {
            next[s] = static_cast<std::uint16_t>(counts[s]);
        }
    }
    const unsigned step = (size >> 1) + (size >> 3) + 3;
    unsigned position = 0;
    for (unsigned s = 0; s < symbols; ++s)
        for (int i = 0; i < counts[s]; ++i) {
            symbol_at[position] = static_cast<std::uint8_t>(s);
            do
                position = (position + step) & (size - 1);
            while (position > high);
        }
    table.log = log;
    for (unsigned state = 0; state < size; ++state) {
        const std::uint8_t s = symbol_at[state];
        const unsigned n = next[s]++;
        const unsigned bits = log - static_cast<unsigned>(std::bit_width(n) - 1);
        table.states[state] = {s, static_cast<std::uint8_t>(bits),
                               static_cast<std::uint16_t>((n << bits) - size)};
    }
}

// Reads an FSE table description from the front of `bytes` into `table`;
// returns the bytes it took, 0 when it is not a valid description.
std::size_t read_fse_table(std::span<const std::uint8_t> bytes, unsigned max_symbol, unsigned max_log,
                           fse_table & table) noexcept
{
    forward_bits bits{bytes};
    const unsigned log = bits.peek(4) + 5;
    if (!bits.take(4) || log > max_log) return 0;
    std::array<std::int16_t, 256> counts{};
    int remaining = (1 << log) + 1;
    int threshold = 1 << log;
    unsigned width = log + 1;
    unsigned symbols = 0;
    bool after_zero = false;
    while (remaining > 1) {
        if (symbols > max_symbol) return 0;
        if (after_zero) {
            // Runs of symbols of count 0, two bits at a time.
            for (;;) {
                const unsigned repeat = bits.peek(2);
                if (!bits.take(2) || symbols + repeat > max_symbol + 1) return 0;
                symbols += repeat; // counts[] is zero already
                if (repeat != 3) break;
            }
            after_zero = false;
            continue;
        }
        const int most = (2 * threshold - 1) - remaining;
        int value = static_cast<int>(bits.peek(width - 1));
        if (value < most) {
            if (!bits.take(width - 1)) return 0;
        } else {
            value = static_cast<int>(bits.peek(width));
            if (value >= threshold) value -= most;
            if (!bits.take(width)) return 0;
        }
        const int count = value - 1;
        remaining -= std::abs(count);
        if (remaining < 1) return 0;
        counts[symbols++] = static_cast<std::int16_t>(count);
        after_zero = count == 0;
        while (remaining < threshold) {
            --width;
            threshold >>= 1;
        }
    }
    if (remaining != 1 || symbols > max_symbol + 1) return 0;
    build_fse(counts.data(), symbols, log, table);
    return bits.bytes_used();
}

// Huffman codes of the literals: the code length of every value of the
// next `max_bits` bits.
struct huffman_table
{
    std::array<std::uint8_t, 2048> length{};
    unsigned max_bits = 0;
};

bool build_huffman(std::array<std::uint8_t, 256> & weights, unsigned count, huffman_table & table) noexcept
{
    if (count > 255) return false;
    std::uint32_t total = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (weights[i] > 12) return false;
        if (weights[i] != 0) total += std::uint32_t{1} << (weights[i] - 1);
    }
    if (total == 0) return false;
    const auto max_bits = static_cast<unsigned>(std::bit_width(total));
    if (max_bits > 11) return false;
    const std::uint32_t rest = (std::uint32_t{1} << max_bits) - total;
    if ((rest & (rest - 1)) != 0) return false;
    // The last symbol's weight is what makes the lengths a whole code.
    weights[count++] = static_cast<std::uint8_t>(std::bit_width(rest));
    std::array<std::uint32_t, 13> start{};
    {
        std::array<std::uint32_t, 13> ranks{};
        for (unsigned i = 0; i < count; ++i)
            ++ranks[weights[i]];
        std::uint32_t next = 0;
        for (unsigned w = 1; w <= 12; ++w) {
            start[w] = next;
            next += ranks[w] << (w - 1);
        }
    }
    table.max_bits = max_bits;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned w = weights[i];
        if (w == 0) continue;
        const std::uint32_t span = std::uint32_t{1} << (w - 1);
        std::fill_n(table.length.begin() + start[w], span, static_cast<std::uint8_t>(max_bits + 1 - w));
        start[w] += span;
    }
    return true;
}

// The Huffman tree description at the front of `bytes`: its weights, given
// directly or FSE-coded by two states in turn; returns the bytes it took,
// 0 when it is not valid.
std::size_t read_huffman_table(std::span<const std::uint8_t> bytes, huffman_table & table) noexcept
{
    if (bytes.empty()) return 0;
    const unsigned header = bytes[0];
    std::array<std::uint8_t, 256> weights{};
    unsigned count = 0;
    std::size_t used = 0;
    if (header >= 128) {
        count = header - 127;
        used = 1 + (count + 1) / 2;
        if (used > bytes.size()) return 0;
        for (unsigned i = 0; i < count; ++i)
            weights[i] = i % 2 == 0 ? bytes[1 + i / 2] >> 4 : bytes[1 + i / 2] & 15;
    } else {
        used = 1 + header;
        if (used > bytes.size()) return 0;
        const auto coded = bytes.subspan(1, header);
        fse_table fse;
        const std::size_t described = read_fse_table(coded, 255, 6, fse);
        backward_bits bits;
        if (described == 0 || !bits.open(coded.subspan(described))) return 0;
        std::uint32_t states[2];
        if (!bits.read(fse.log, states[0]) || !bits.read(fse.log, states[1])) return 0;
        // Each state gives its symbol and moves on; once a move runs past
        // the stream's first bit, the other state gives the last symbol.
        for (unsigned turn = 0;; turn ^= 1) {
            if (count >= 255) return 0;
            const fse_state & state = fse.states[states[turn]];
            weights[count++] = state.symbol;
            states[turn] = state.base + static_cast<std::uint32_t>(bits.peek(state.bits));
            if (!bits.take(state.bits)) {
                weights[count++] = fse.states[states[turn ^ 1]].symbol;
                break;
            }
        }
    }
    return build_huffman(weights, count, table) ? used : 0;
}

// The codes of `symbols[s]` symbols from each of the streams. Five codes of
// at most 11 bits fit in a register refilled to at most 7 bits used: while
// every stream has 8 bytes below its register, five codes of each are taken
// in turn, the streams' chains side by side; the rest code by code.
template <std::size_t count>
bool huffman_streams_exact(std::array<backward_word, count> & streams, const std::size_t (&symbols)[count],
                           const huffman_table & table) noexcept
{
    constexpr std::size_t per_refill = 5;
    const unsigned bits = table.max_bits;
    const std::uint8_t * length = table.length.data();
    const std::size_t fewest = *std::min_element(std::begin(symbols), std::end(symbols));
    const auto deep = [&] {
        bool all = true;
        for (const backward_word & stream : streams)
            all &= stream.deep();
        return all;
    };
    std::size_t taken = 0;
    for (; taken + per_refill <= fewest && deep(); taken += per_refill) {
#pragma GCC unroll 4
        for (backward_word & stream : streams)
            stream.refill();
#pragma GCC unroll 5
        for (std::size_t k = 0; k < per_refill; ++k)
#pragma GCC unroll 4
            for (backward_word & stream : streams)
                stream.skip(length[stream.peek(bits)]);
    }
    for (std::size_t s = 0; s < count; ++s) {
        backward_word & stream = streams[s];
        for (std::size_t i = taken; i < symbols[s]; ++i) {
            stream.refill();
            stream.skip(length[stream.peek(bits)]);
        }
        if (stream.left() != 0) return false;
    }
    return true;
}

// What a frame's blocks hand on to the next: the last Huffman table and
// the last FSE table of each kind of code. The sequences of two blocks are
// walked together (walk_sequences): the tables a block describes go into
// the slot of its walk, and a block that repeats a table of the other slot
// takes a copy, which the block walked beside it may replace.
struct frame_tables
{
    huffman_table huffman;
    bool has_huffman = false;
    std::array<std::array<sequence_table, 3>, 2> own;
    std::array<const sequence_table *, 3> last{};
};

std::uint32_t load_le_bytes(std::span<const std::uint8_t> bytes, std::size_t count) noexcept
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

// The literals section at the front of a block: `used` gets its size and
// `literals` the literals it regenerates.
bool literals_exact(std::span<const std::uint8_t> block, frame_tables & tables, std::size_t & used,
                    std::size_t & literals) noexcept
{
    if (block.empty()) return false;
    const unsigned type = block[0] & 3;
    const unsigned format = (block[0] >> 2) & 3;
    if (type <= 1) {
        const std::size_t header = format == 1 ? 2 : format == 3 ? 3 : 1;
        if (block.size() < header) return false;
        literals = header == 1 ? block[0] >> 3 : load_le_bytes(block, header) >> 4;
        used = header + (type == 0 ? literals : 1);
        return used <= block.size() && literals <= zstd_block_limit;
    }
    const std::size_t header = format <= 1 ? 3 : format == 2 ? 4 : 5;
    if (block.size() < header) return false;
    std::uint64_t sizes = 0;
    for (std::size_t i = 0; i < header; ++i)
        sizes |= std::uint64_t{block[i]} << (8 * i);
    const unsigned size_bits = format <= 1 ? 10 : format == 2 ? 14 : 18;
    const std::uint64_t mask = (std::uint64_t{1} << size_bits) - 1;
    literals = static_cast<std::size_t>((sizes >> 4) & mask);
    const auto packed = static_cast<std::size_t>((sizes >> (4 + size_bits)) & mask);
    if (packed > block.size() - header || literals > zstd_block_limit) return false;
    used = header + packed;
    auto section = block.subspan(header, packed);
    if (type == 2) {
        const std::size_t described = read_huffman_table(section, tables.huffman);
        if (described == 0) return false;
        tables.has_huffman = true;
        section = section.subspan(described);
    } else if (!tables.has_huffman) {
        return false;
    }
    if (format == 0) {
        std::array<backward_word, 1> stream;
        const std::size_t symbols[1] = {literals};
        return stream[0].open(section) && huffman_streams_exact(stream, symbols, tables.huffman);
    }
    // Four streams, the sizes of the first three in a jump table.
    if (section.size() < 6) return false;
    std::size_t stream_sizes[4];
    std::size_t taken = 6;
    for (int i = 0; i < 3; ++i) {
        stream_sizes[i] = load_le_bytes(section.subspan(2 * i), 2);
        taken += stream_sizes[i];
    }
    if (taken >= section.size()) return false;
    stream_sizes[3] = section.size() - taken;
    const std::size_t segment = (literals + 3) / 4;
    if (3 * segment > literals) return false;
    const std::size_t symbols[4] = {segment, segment, segment, literals - 3 * segment};
    std::array<backward_word, 4> streams;
    std::size_t at = 6;
    for (int i = 0; i < 4; ++i) {
        if (!streams[i].open(section.subspan(at, stream_sizes[i]))) return false;
        at += stream_sizes[i];
    }
    return huffman_streams_exact(streams, symbols, tables.huffman);
}

// The codes of the sequences: literal lengths, offsets, match lengths.
struct code_kind
{
    unsigned mode_shift;
    unsigned max_symbol;
    unsigned max_log;
};
constexpr code_kind literal_lengths{6, 35, 9};
constexpr code_kind offsets{4, 31, 8};
constexpr code_kind match_lengths{2, 52, 9};

constexpr std::uint8_t literal_length_bits[36] = {0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,
                                                  0, 0, 0, 0, 1, 1,  1,  1,  2,  2,  3,  3,
                                                  4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint32_t literal_length_base[36] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,   12,   13,   14,   15,    16,    18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr std::uint8_t match_length_bits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1, 1,
                                                2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The sequence codes of symbol `symbol` of kind `kind` (0 literal lengths,
// 1 offsets, 2 match lengths): an offset code is its count of extra bits.
sequence_code sequence_code_of(unsigned kind, unsigned symbol, const fse_state & state) noexcept
{
    sequence_code code{state.base, state.bits, 0, 0};
    if (kind == 0) {
        code.extra = literal_length_bits[symbol];
        code.base = literal_length_base[symbol];
    } else {
        code.extra = kind == 1 ? static_cast<std::uint8_t>(symbol) : match_length_bits[symbol];
    }
    return code;
}

void build_sequence_table(unsigned kind, const fse_table & fse, sequence_table & table) noexcept
{
    table.log = fse.log;
    for (std::size_t state = 0; state < (std::size_t{1} << fse.log); ++state)
        table.codes[state] = sequence_code_of(kind, fse.states[state].symbol, fse.states[state]);
}

// The tables the format predefines.
const sequence_table & predefined_table(unsigned kind) noexcept
{
    static const std::array<sequence_table, 3> tables = [] {
        static constexpr std::int16_t literal_length_counts[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                                                   2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                                                   2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
        static constexpr std::int16_t offset_counts[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                                           1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
        static constexpr std::int16_t match_length_counts[53] = {
            1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
        std::array<fse_table, 3> fse;
        build_fse(literal_length_counts, 36, 6, fse[0]);
        build_fse(offset_counts, 29, 5, fse[1]);
        build_fse(match_length_counts, 53, 6, fse[2]);
        std::array<sequence_table, 3> built;
        for (unsigned kind = 0; kind < 3; ++kind)
            build_sequence_table(kind, fse[kind], built[kind]);
        return built;
    }();
    return tables[kind];
}

// The walk of a block's sequences: its stream, its tables and the states
// in them, and the literals its sequences add up to beside those the
// block's literals section holds.
struct sequence_walk
{
    backward_word bits;
    const sequence_code * tables[3] = {};
    std::uint32_t states[3] = {};
    std::size_t count = 0;
    std::uint64_t literal_total = 0;
    std::size_t literals = 0;

    // One sequence but the last: a refill leaves at most 7 bits used; a
    // sequence then reads at most 16 extra bits of literal length and 26
    // bits of states (the extra bits of its offset and match length are
    // passed over before the refill).
    [[gnu::always_inline]] void step() noexcept
    {
        const sequence_code l = tables[0][states[0]];
        const sequence_code o = tables[1][states[1]];
        const sequence_code m = tables[2][states[2]];
        bits.skip(o.extra + m.extra);
        bits.refill_for(42);
        literal_total += l.base + bits.read(l.extra);
        states[0] = l.next + static_cast<std::uint32_t>(bits.read(l.bits));
        states[2] = m.next + static_cast<std::uint32_t>(bits.read(m.bits));
        states[1] = o.next + static_cast<std::uint32_t>(bits.read(o.bits));
    }

    // The last sequence and the end of the stream.
    bool end() noexcept
    {
        const sequence_code l = tables[0][states[0]];
        bits.skip(tables[1][states[1]].extra + tables[2][states[2]].extra);
        bits.refill_for(42);
        literal_total += l.base + bits.read(l.extra);
        return literal_total <= literals && bits.left() == 0;
    }
};

// The sequences section of a block: its header and tables read into
// `walk` (its tables into slot `slot`), its stream opened; false when they
// are not valid. `done` when the check of the section needs no walk,
// `exact` its outcome then.
bool open_sequences(std::span<const std::uint8_t> section, std::size_t literals, frame_tables & tables,
                    std::size_t slot, sequence_walk & walk, bool & done, bool & exact) noexcept
{
    done = true;
    exact = false;
    if (section.empty()) return false;
    std::size_t at = 1;
    std::size_t count = section[0];
    if (count >= 128) {
        if (count == 255) {
            if (section.size() < 3) return false;
            count = section[1] + (std::size_t{section[2]} << 8) + 0x7F00;
            at = 3;
        } else {
            if (section.size() < 2) return false;
            count = ((count - 128) << 8) + section[1];
            at = 2;
        }
    }
    if (count == 0) {
        exact = at == section.size();
        return true;
    }
    if (at >= section.size()) return false;
    const unsigned modes = section[at++];
    if ((modes & 3) != 0) return false;
    const code_kind kinds[3] = {literal_lengths, offsets, match_lengths};
    std::array<sequence_table, 3> & own = tables.own[slot];
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned mode = (modes >> kinds[k].mode_shift) & 3;
        if (mode == 0) {
            tables.last[k] = &predefined_table(k);
        } else if (mode == 1) {
            if (at >= section.size() || section[at] > kinds[k].max_symbol) return false;
            own[k].log = 0;
            own[k].codes[0] = sequence_code_of(k, section[at++], {});
            tables.last[k] = &own[k];
        } else if (mode == 2) {
            fse_table fse;
            const std::size_t described =
                read_fse_table(section.subspan(at), kinds[k].max_symbol, kinds[k].max_log, fse);
            if (described == 0) return false;
            at += described;
            build_sequence_table(k, fse, own[k]);
            tables.last[k] = &own[k];
        } else if (tables.last[k] == nullptr) {
            return false;
        } else if (tables.last[k] == &tables.own[slot ^ 1][k]) {
            own[k].log = tables.last[k]->log;
            std::copy_n(tables.last[k]->codes.begin(), std::size_t{1} << own[k].log, own[k].codes.begin());
            tables.last[k] = &own[k];
        }
    }
    backward_word & bits = walk.bits;
    if (!bits.open(section.subspan(at))) return false;
    // At most 8 bits used and 26 read: no refill before.
    for (unsigned k = 0; k < 3; ++k) {
        walk.tables[k] = tables.last[k]->codes.data();
        walk.states[k] = static_cast<std::uint32_t>(bits.read(tables.last[k]->log));
    }
    walk.count = count;
    walk.literals = literals;
    walk.literal_total = 0;
    const sequence_code & l = walk.tables[0][0];
    if ((tables.last[0]->log | tables.last[1]->log | tables.last[2]->log) == 0 && l.extra == 0) {
        // One code of each kind and no extra bits of literal length: every
        // sequence takes the same bits and adds the same literals.
        bits.skip((std::uint64_t{walk.tables[1][0].extra} + walk.tables[2][0].extra) * count);
        exact = std::uint64_t{l.base} * count <= literals && bits.left() == 0;
        return true;
    }
    done = false;
    return true;
}

// Walks the sequences of one block, or of two side by side: the chain of
// states of a block's sequences is read one step after the other, and the
// steps of another block fill the time each step waits for its codes.
bool walk_sequences(std::span<sequence_walk> walks) noexcept
{
    if (walks.size() == 2) {
        sequence_walk first = walks[0];
        sequence_walk second = walks[1];
        const std::size_t together = std::min(first.count, second.count);
        for (std::size_t i = 1; i < together; ++i) {
            first.step();
            second.step();
        }
        first.count -= together - 1;
        second.count -= together - 1;
        walks[0] = first;
        walks[1] = second;
    }
    for (sequence_walk & walk : walks) {
        sequence_walk alone = walk;
        for (std::size_t i = 1; i < alone.count; ++i)
            alone.step();
        if (!alone.end()) return false;
    }
    return true;
}

// The blocks of a frame: the sequences of a block wait for the next one's,
// to be walked beside them.
class frame_blocks
{
  public:
    bool add(std::span<const std::uint8_t> block) noexcept
    {
        std::size_t used = 0;
        std::size_t literals = 0;
        if (!literals_exact(block, tables_, used, literals)) return false;
        bool done = false;
        bool exact = false;
        if (!open_sequences(block.subspan(used), literals, tables_, waiting_, walks_[waiting_], done, exact))
            return false;
        if (done) return exact;
        if (++waiting_ < 2) return true;
        waiting_ = 0;
        return walk_sequences(walks_);
    }

    // After the frame's last block.
    bool end() noexcept
    {
        const std::size_t waiting = std::exchange(waiting_, 0);
        tables_.has_huffman = false;
        tables_.last = {};
        return walk_sequences({walks_.data(), waiting});
    }

  private:
    frame_tables tables_;
    std::array<sequence_walk, 2> walks_;
    std::size_t waiting_ = 0;
};

} // namespace

bool zstd_streams_end_exactly(std::span<const std::uint8_t> frames) noexcept
{
    std::size_t at = 0;
    frame_blocks blocks;
    while (at < frames.size()) {
        if (frames.size() - at < 4) return false;
        const std::uint32_t magic = load_le_bytes(frames.subspan(at), 4);
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            if (frames.size() - at < 8) return false;
            const std::uint32_t length = load_le_bytes(frames.subspan(at + 4), 4);
            if (length > frames.size() - at - 8) return false;
            at += 8 + std::size_t{length};
            continue;
        }
        if (magic != 0xFD2FB528u || frames.size() - at < 5) return false;
        at += 4;
        const unsigned descriptor = frames[at];
        if ((descriptor & 0x08) != 0) return false;
        const bool single_segment = (descriptor & 0x20) != 0;
        static constexpr std::size_t dictionary_id_sizes[4] = {0, 1, 2, 4};
        static constexpr std::size_t content_size_sizes[4] = {0, 2, 4, 8};
        const std::size_t content_size_size =
            (descriptor >> 6) == 0 && single_segment ? 1 : content_size_sizes[descriptor >> 6];
        const std::size_t header =
            1 + (single_segment ? 0 : 1) + dictionary_id_sizes[descriptor & 3] + content_size_size;
        if (frames.size() - at < header) return false;
        at += header;
        for (bool last = false; !last;) {
            if (frames.size() - at < 3) return false;
            const std::uint32_t block_header = load_le_bytes(frames.subspan(at), 3);
            at += 3;
            last = (block_header & 1) != 0;
            const unsigned type = (block_header >> 1) & 3;
            const std::size_t size = block_header >> 3;
            const std::size_t stored = type == 1 ? 1 : size;
            if (type == 3 || size > zstd_block_limit || frames.size() - at < stored) return false;
            if (type == 2 && !blocks.add(frames.subspan(at, size))) return false;
            at += stored;
        }
        if (!blocks.end()) return false;
        if ((descriptor & 0x04) != 0) {
            if (frames.size() - at < 4) return false;
            at += 4;
        }
    }
    return true;
}

} // namespace yvo::formats::parquet
