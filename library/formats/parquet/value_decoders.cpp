#include "formats/parquet/value_decoders.hpp"

#include "formats/parquet/metadata.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace yvo::formats::parquet {

namespace {

std::uint64_t read_page_uleb(std::span<const std::uint8_t> bytes, std::size_t & position)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (position >= bytes.size()) fail("Parquet varint runs past the end of its page");
        const std::uint8_t byte = bytes[position++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    fail("Parquet varint longer than 10 bytes");
}

// `bit_width` (at most 32) bits from bit `bit` on of the bytes in
// [data, end), least significant bit first; bits past the end read as 0.
std::uint32_t read_packed_bits(const std::uint8_t * data, const std::uint8_t * end, std::uint64_t bit,
                               int bit_width) noexcept
{
    if (bit_width == 0) return 0;
    const std::uint8_t * p = data + (bit >> 3);
    std::uint64_t word = 0;
    if (end - p >= 8)
        std::memcpy(&word, p, 8);
    else
        std::memcpy(&word, p, static_cast<std::size_t>(end - p));
    word >>= bit & 7;
    return static_cast<std::uint32_t>(word & ((std::uint64_t{1} << bit_width) - 1));
}

std::uint64_t read_packed_bits64(const std::uint8_t * data, const std::uint8_t * end, std::uint64_t bit,
                                 int bit_width) noexcept
{
    if (bit_width <= 32) return read_packed_bits(data, end, bit, bit_width);
    return read_packed_bits(data, end, bit, 32) |
           std::uint64_t{read_packed_bits(data, end, bit + 32, bit_width - 32)} << 32;
}

// A DELTA_BINARY_PACKED stream of at most `max_count` values into `out`;
// returns the bytes it took. The sums wrap in 64 bits, and the callers keep
// the low bits their type holds: a writer that takes the deltas of int32
// values in 64 bits (DuckDB does) needs 33 bits for the full range, and the
// values come out the same modulo 2^32. Widths up to 64 are therefore read
// for every type.
std::size_t decode_delta_stream(std::span<const std::uint8_t> bytes, std::size_t max_count,
                                std::vector<std::uint64_t> & out)
{
    std::size_t position = 0;
    const std::uint64_t block_size = read_page_uleb(bytes, position);
    const std::uint64_t miniblocks = read_page_uleb(bytes, position);
    const std::uint64_t total = read_page_uleb(bytes, position);
    const std::uint64_t first = read_page_uleb(bytes, position);
    if (block_size == 0 || block_size % 128 != 0 || block_size > (1u << 20) || miniblocks == 0 ||
        block_size % miniblocks != 0 || (block_size / miniblocks) % 32 != 0)
        fail("Parquet DELTA_BINARY_PACKED header is not valid");
    if (total > max_count) fail("Parquet DELTA_BINARY_PACKED stream holds more values than its page");
    out.clear();
    if (total == 0) return position;
    out.reserve(total);
    const std::uint64_t per_miniblock = block_size / miniblocks;
    std::uint64_t last = (first >> 1) ^ (~(first & 1) + 1);
    out.push_back(last);
    std::uint64_t left = total - 1;
    const std::uint8_t * end = bytes.data() + bytes.size();
    while (left > 0) {
        const std::uint64_t zz = read_page_uleb(bytes, position);
        const std::uint64_t min_delta = (zz >> 1) ^ (~(zz & 1) + 1);
        if (bytes.size() - position < miniblocks)
            fail("Parquet DELTA_BINARY_PACKED block runs past its page");
        const std::uint8_t * widths = bytes.data() + position;
        position += miniblocks;
        for (std::uint64_t m = 0; m < miniblocks && left > 0; ++m) {
            const int width = widths[m];
            if (width > 64) fail("Parquet DELTA_BINARY_PACKED bit width exceeds 64");
            const std::uint64_t length = per_miniblock * static_cast<std::uint64_t>(width) / 8;
            if (bytes.size() - position < length)
                fail("Parquet DELTA_BINARY_PACKED miniblock runs past its page");
            const std::uint8_t * data = bytes.data() + position;
            const std::uint8_t * data_end = std::min(end, data + length);
            for (std::uint64_t i = 0; i < per_miniblock && left > 0; ++i, --left) {
                last += min_delta +
                        read_packed_bits64(data, data_end, i * static_cast<std::uint64_t>(width), width);
                out.push_back(last);
            }
            position += length;
        }
    }
    return position;
}

std::uint32_t load_page_le32(const std::uint8_t * p) noexcept
{
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Checks a decoded length list against the bytes there are; returns the
// bytes the values take.
std::size_t check_byte_array_lengths(const std::vector<std::uint64_t> & lengths, std::size_t available)
{
    std::uint64_t sum = 0;
    for (std::uint64_t length : lengths) {
        if (length > available) fail("Parquet byte-array lengths run past their page");
        sum += length;
        if (sum > available) fail("Parquet byte-array lengths run past their page");
    }
    return static_cast<std::size_t>(sum);
}

// Values decode to exactly their page's bytes: bytes left over mean that
// the page's sizes, counts or levels are not the page's.
void check_values_fill(std::size_t used, std::size_t size)
{
    if (used != size)
        fail("Parquet page holds " + std::to_string(size - used) +
             " bytes past its values: its sizes, counts or levels are damaged");
}

} // namespace

rle_hybrid_decoder::rle_hybrid_decoder(std::span<const std::uint8_t> bytes, int bit_width)
    : bytes_{bytes}, _bit_width{bit_width}
{
    if (bit_width < 0 || bit_width > 32)
        fail("Parquet RLE bit width " + std::to_string(bit_width) + " is not valid");
}

bool rle_hybrid_decoder::next_run()
{
    if (position_ >= bytes_.size()) return false;
    const std::uint64_t header = read_page_uleb(bytes_, position_);
    if ((header & 1) == 0) {
        const std::size_t value_bytes = (static_cast<std::size_t>(_bit_width) + 7) / 8;
        if (bytes_.size() - position_ < value_bytes) fail("Parquet RLE run runs past its bytes");
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < value_bytes; ++i)
            value |= std::uint32_t{bytes_[position_ + i]} << (8 * i);
        position_ += value_bytes;
        if (_bit_width < 32 && (value >> _bit_width) != 0)
            fail("Parquet RLE run value exceeds its bit width");
        repeat_value_ = value;
        repeat_left_ = header >> 1;
        return true;
    }
    // A last bit-packed run may stop short of its stated groups: take what
    // is there.
    const std::uint64_t groups = header >> 1;
    const std::uint64_t stated = groups * static_cast<std::uint64_t>(_bit_width);
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(stated, bytes_.size() - position_));
    packed_ = bytes_.data() + position_;
    packed_bit_ = 0;
    packed_left_ =
        _bit_width == 0
            ? groups * 8
            : std::min<std::uint64_t>(groups * 8, length * 8 / static_cast<std::uint64_t>(_bit_width));
    position_ += length;
    return true;
}

void rle_hybrid_decoder::decode(std::uint32_t * out, std::size_t count)
{
    while (count > 0) {
        if (repeat_left_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(repeat_left_, count));
            std::fill_n(out, n, repeat_value_);
            out += n;
            count -= n;
            repeat_left_ -= n;
        } else if (packed_left_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(packed_left_, count));
            const std::uint8_t * end = bytes_.data() + position_;
            for (std::size_t i = 0; i < n; ++i, packed_bit_ += static_cast<std::uint64_t>(_bit_width))
                out[i] = read_packed_bits(packed_, end, packed_bit_, _bit_width);
            out += n;
            count -= n;
            packed_left_ -= n;
        } else if (!next_run()) {
            fail("Parquet RLE runs end before their values");
        }
    }
}

void rle_hybrid_decoder::expect_end() const
{
    // The run of the last value may hold more (writers pad a last
    // bit-packed run to their run length), but no run comes after it.
    if (position_ != bytes_.size()) fail("Parquet RLE runs go on past the values their page states");
}

std::size_t decode_bit_packed_levels(std::span<const std::uint8_t> bytes, int bit_width, std::uint32_t * out,
                                     std::size_t count)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(bit_width);
    const std::size_t length = static_cast<std::size_t>((bits + 7) / 8);
    if (length > bytes.size()) fail("Parquet BIT_PACKED levels run past their page");
    std::uint64_t bit = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (int b = 0; b < bit_width; ++b, ++bit)
            value = value << 1 | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1u);
        out[i] = value;
    }
    return length;
}

void decode_plain(std::span<const std::uint8_t> bytes, std::int32_t physical, std::size_t count,
                  column_values & out)
{
    if (physical == boolean) {
        if (count > bytes.size() * 8) fail("Parquet PLAIN booleans run past their page");
        check_values_fill((count + 7) / 8, bytes.size());
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t value = (bytes[i >> 3] >> (i & 7)) & 1;
            out.append_fixed(&value, 1);
        }
        return;
    }
    if (physical == byte_array) {
        // Each value has its 4-byte length before it. The lengths are checked
        // first, value by value and failing where appending one by one
        // would; then the room of all is made at once and filled.
        std::size_t position = 0;
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes.size() - position < 4) fail("Parquet PLAIN byte array runs past its page");
            const std::uint32_t length = load_page_le32(bytes.data() + position);
            position += 4;
            if (bytes.size() - position < length) fail("Parquet PLAIN byte array runs past its page");
            total += length;
            out.check_room_for_byte_values(i + 1, total);
            position += length;
        }
        check_values_fill(position, bytes.size());
        auto end = static_cast<std::uint32_t>(out.bytes().size());
        const auto [to, ends] = out.extend_byte_values(count, total);
        std::uint8_t * at = to;
        position = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t length = load_page_le32(bytes.data() + position);
            if (length != 0) std::memcpy(at, bytes.data() + position + 4, length);
            at += length;
            end += length;
            ends[i] = end;
            position += 4 + std::size_t{length};
        }
        return;
    }
    const std::size_t width = out.width();
    if (width == 0 || count > bytes.size() / width) fail("Parquet PLAIN values run past their page");
    check_values_fill(count * width, bytes.size());
    out.append_fixed(bytes.data(), count);
}

void decode_rle_booleans(std::span<const std::uint8_t> bytes, std::size_t count, column_values & out)
{
    if (bytes.size() < 4) fail("Parquet RLE booleans lack their length");
    const std::uint32_t length = load_page_le32(bytes.data());
    if (length > bytes.size() - 4) fail("Parquet RLE booleans run past their page");
    check_values_fill(4 + std::size_t{length}, bytes.size());
    rle_hybrid_decoder decoder{bytes.subspan(4, length), 1};
    std::vector<std::uint32_t> values(count);
    decoder.decode(values.data(), count);
    decoder.expect_end();
    out.reserve(count);
    for (std::uint32_t v : values) {
        const std::uint8_t value = static_cast<std::uint8_t>(v);
        out.append_fixed(&value, 1);
    }
}

void decode_dictionary_indices(std::span<const std::uint8_t> bytes, const column_values & dictionary,
                               std::size_t count, column_values & out)
{
    if (count == 0) return;
    if (bytes.empty()) fail("Parquet dictionary indices lack their bit width");
    rle_hybrid_decoder decoder{bytes.subspan(1), bytes[0]};
    const std::size_t entries = dictionary.count();
    std::uint32_t indices[1024];
    out.reserve(count);
    while (count > 0) {
        const std::size_t n = std::min<std::size_t>(count, std::size(indices));
        decoder.decode(indices, n);
        for (std::size_t i = 0; i < n; ++i) {
            if (indices[i] >= entries) fail("Parquet dictionary index out of range");
            out.append_from(dictionary, indices[i]);
        }
        count -= n;
    }
    decoder.expect_end();
}

void decode_delta_binary_packed(std::span<const std::uint8_t> bytes, std::int32_t physical, std::size_t count,
                                column_values & out)
{
    if (physical != int32 && physical != int64)
        fail("Parquet DELTA_BINARY_PACKED on a type other than INT32 or INT64");
    std::vector<std::uint64_t> values;
    check_values_fill(decode_delta_stream(bytes, count, values), bytes.size());
    if (values.size() != count) fail("Parquet DELTA_BINARY_PACKED stream holds fewer values than its page");
    out.reserve(count);
    for (std::uint64_t v : values) {
        if (physical == int32) {
            const auto narrow = static_cast<std::uint32_t>(v);
            out.append_fixed(&narrow, 1);
        } else {
            out.append_fixed(&v, 1);
        }
    }
}

void decode_delta_length_byte_array(std::span<const std::uint8_t> bytes, std::size_t count,
                                    column_values & out)
{
    std::vector<std::uint64_t> lengths;
    std::size_t position = decode_delta_stream(bytes, count, lengths);
    if (lengths.size() != count) fail("Parquet DELTA_LENGTH_BYTE_ARRAY holds fewer lengths than its page");
    check_values_fill(position + check_byte_array_lengths(lengths, bytes.size() - position), bytes.size());
    out.reserve(count);
    for (std::uint64_t length : lengths) {
        out.append_bytes(bytes.data() + position, length);
        position += length;
    }
}

void decode_delta_byte_array(std::span<const std::uint8_t> bytes, std::size_t count, column_values & out)
{
    std::vector<std::uint64_t> prefixes;
    std::size_t position = decode_delta_stream(bytes, count, prefixes);
    if (prefixes.size() != count) fail("Parquet DELTA_BYTE_ARRAY holds fewer prefixes than its page");
    std::vector<std::uint64_t> lengths;
    const auto suffixes = bytes.subspan(position);
    std::size_t suffix_position = decode_delta_stream(suffixes, count, lengths);
    if (lengths.size() != count) fail("Parquet DELTA_BYTE_ARRAY holds fewer suffixes than its page");
    check_values_fill(suffix_position + check_byte_array_lengths(lengths, suffixes.size() - suffix_position),
                      suffixes.size());
    std::vector<std::uint8_t> value;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (prefixes[i] > value.size())
            fail("Parquet DELTA_BYTE_ARRAY prefix longer than the previous value");
        value.resize(prefixes[i]);
        value.insert(value.end(), suffixes.data() + suffix_position,
                     suffixes.data() + suffix_position + lengths[i]);
        suffix_position += lengths[i];
        if (out.width() == 0)
            out.append_bytes(value.data(), value.size());
        else if (value.size() == out.width())
            out.append_fixed(value.data(), 1);
        else
            fail("Parquet DELTA_BYTE_ARRAY value does not have its fixed length");
    }
}

void decode_byte_stream_split(std::span<const std::uint8_t> bytes, std::size_t count, column_values & out)
{
    const std::size_t width = out.width();
    if (width == 0) fail("Parquet BYTE_STREAM_SPLIT on a byte-array column");
    if (bytes.size() % width != 0) fail("Parquet BYTE_STREAM_SPLIT page is not a whole number of values");
    const std::size_t streams = bytes.size() / width;
    if (count > streams) fail("Parquet BYTE_STREAM_SPLIT values run past their page");
    check_values_fill(count * width, bytes.size());
    std::vector<std::uint8_t> value(width);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t s = 0; s < width; ++s)
            value[s] = bytes[s * streams + i];
        out.append_fixed(value.data(), 1);
    }
}

} // namespace yvo::formats::parquet
