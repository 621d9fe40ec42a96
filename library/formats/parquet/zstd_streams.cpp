#include "formats/parquet/zstd_streams.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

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
// highest first.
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

    std::int64_t left() const noexcept { return left_; }

    // The 57 bits below the next (at least 57 left), in the low bits.
    std::uint64_t window() const noexcept
    {
        const auto from = static_cast<std::uint64_t>(left_) - 57;
        std::uint64_t word;
        std::memcpy(&word, bytes_.data() + (from >> 3), 8);
        return word >> (from & 7);
    }

    // After codes of `taken` bits of a window were taken.
    void took(unsigned taken) noexcept { left_ -= taken; }

  private:
    [[gnu::always_inline]] std::uint64_t load(std::size_t byte) const noexcept
    {
        return load_zstd_le(bytes_.data() + byte, bytes_.size() - byte);
    }

    std::span<const std::uint8_t> bytes_;
    std::int64_t left_ = 0;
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

// The codes of `symbols[s]` symbols from each of `count` streams. Five codes
// of at most 11 bits fit in a window of 57 bits: while every stream has such
// a window, five codes of each are taken in turn, the streams' chains side by
// side; the rest code by code.
bool huffman_streams_exact(std::span<backward_bits> streams, const std::size_t * symbols,
                           const huffman_table & table) noexcept
{
    constexpr std::size_t per_window = 5;
    const unsigned bits = table.max_bits;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const std::uint8_t * length = table.length.data();
    std::size_t taken = 0;
    const auto windows_left = [&] {
        for (std::size_t s = 0; s < streams.size(); ++s)
            if (streams[s].left() < 57 || symbols[s] - taken < per_window) return false;
        return true;
    };
    while (windows_left()) {
        std::uint64_t words[4];
        unsigned held[4];
        for (std::size_t s = 0; s < streams.size(); ++s) {
            words[s] = streams[s].window();
            held[s] = 57;
        }
        for (std::size_t k = 0; k < per_window; ++k)
            for (std::size_t s = 0; s < streams.size(); ++s)
                held[s] -= length[(words[s] >> (held[s] - bits)) & mask];
        for (std::size_t s = 0; s < streams.size(); ++s)
            streams[s].took(57 - held[s]);
        taken += per_window;
    }
    for (std::size_t s = 0; s < streams.size(); ++s) {
        backward_bits & stream = streams[s];
        for (std::size_t i = taken; i < symbols[s]; ++i)
            if (!stream.take(length[stream.peek(bits)])) return false;
        if (stream.left() != 0) return false;
    }
    return true;
}

// What a frame's blocks hand on to the next: the last Huffman table and
// the last FSE table of each kind of code.
struct frame_tables
{
    huffman_table huffman;
    bool has_huffman = false;
    std::array<fse_table, 3> own;
    std::array<const fse_table *, 3> last{};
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
    backward_bits streams[4];
    if (format == 0)
        return streams[0].open(section) && huffman_streams_exact({streams, 1}, &literals, tables.huffman);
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

// The tables the format predefines.
const fse_table & predefined_table(unsigned kind) noexcept
{
    static const std::array<fse_table, 3> tables = [] {
        static constexpr std::int16_t literal_length_counts[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                                                   2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                                                   2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
        static constexpr std::int16_t offset_counts[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                                           1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
        static constexpr std::int16_t match_length_counts[53] = {
            1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
        std::array<fse_table, 3> built;
        build_fse(literal_length_counts, 36, 6, built[0]);
        build_fse(offset_counts, 29, 5, built[1]);
        build_fse(match_length_counts, 53, 6, built[2]);
        return built;
    }();
    return tables[kind];
}

bool sequences_exact(std::span<const std::uint8_t> section, std::size_t literals,
                     frame_tables & tables) noexcept
{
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
    if (count == 0) return at == section.size();
    if (at >= section.size()) return false;
    const unsigned modes = section[at++];
    if ((modes & 3) != 0) return false;
    const code_kind kinds[3] = {literal_lengths, offsets, match_lengths};
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned mode = (modes >> kinds[k].mode_shift) & 3;
        fse_table & own = tables.own[k];
        if (mode == 0) {
            tables.last[k] = &predefined_table(k);
        } else if (mode == 1) {
            if (at >= section.size() || section[at] > kinds[k].max_symbol) return false;
            own.log = 0;
            own.states[0] = {section[at++], 0, 0};
            tables.last[k] = &own;
        } else if (mode == 2) {
            const std::size_t described =
                read_fse_table(section.subspan(at), kinds[k].max_symbol, kinds[k].max_log, own);
            if (described == 0) return false;
            at += described;
            tables.last[k] = &own;
        } else if (tables.last[k] == nullptr) {
            return false;
        }
    }
    const fse_table & ll = *tables.last[0];
    const fse_table & of = *tables.last[1];
    const fse_table & ml = *tables.last[2];
    backward_bits bits;
    if (!bits.open(section.subspan(at))) return false;
    std::uint32_t ll_state = 0;
    std::uint32_t of_state = 0;
    std::uint32_t ml_state = 0;
    if (!bits.read(ll.log, ll_state) || !bits.read(of.log, of_state) || !bits.read(ml.log, ml_state))
        return false;
    std::uint64_t literal_total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const fse_state & l = ll.states[ll_state];
        const fse_state & o = of.states[of_state];
        const fse_state & m = ml.states[ml_state];
        std::uint32_t extra = 0;
        if (!bits.take(o.symbol) || !bits.take(match_length_bits[m.symbol]) ||
            !bits.read(literal_length_bits[l.symbol], extra))
            return false;
        literal_total += literal_length_base[l.symbol] + extra;
        if (i + 1 == count) break;
        std::uint32_t moved = 0;
        if (!bits.read(l.bits, moved)) return false;
        ll_state = l.base + moved;
        if (!bits.read(m.bits, moved)) return false;
        ml_state = m.base + moved;
        if (!bits.read(o.bits, moved)) return false;
        of_state = o.base + moved;
    }
    return literal_total <= literals && bits.left() == 0;
}

bool block_exact(std::span<const std::uint8_t> block, frame_tables & tables) noexcept
{
    std::size_t used = 0;
    std::size_t literals = 0;
    return literals_exact(block, tables, used, literals) &&
           sequences_exact(block.subspan(used), literals, tables);
}

} // namespace

bool zstd_streams_end_exactly(std::span<const std::uint8_t> frames) noexcept
{
    std::size_t at = 0;
    frame_tables tables;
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
        tables.has_huffman = false;
        tables.last = {};
        for (bool last = false; !last;) {
            if (frames.size() - at < 3) return false;
            const std::uint32_t block_header = load_le_bytes(frames.subspan(at), 3);
            at += 3;
            last = (block_header & 1) != 0;
            const unsigned type = (block_header >> 1) & 3;
            const std::size_t size = block_header >> 3;
            const std::size_t stored = type == 1 ? 1 : size;
            if (type == 3 || size > zstd_block_limit || frames.size() - at < stored) return false;
            if (type == 2 && !block_exact(frames.subspan(at, size), tables)) return false;
            at += stored;
        }
        if ((descriptor & 0x04) != 0) {
            if (frames.size() - at < 4) return false;
            at += 4;
        }
    }
    return true;
}

} // namespace yvo::formats::parquet
