#include "serialization/protocol/ts/batch_push.hpp"

#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/payload_cursor.hpp"
#include "serialization/wire_words.hpp"
#include "util/buffer.hpp"
#include "util/row_pieces.hpp"

#include <boost/asio/buffer.hpp>
#include <tbb/scalable_allocator.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace yvo::protocol::ts {

namespace {

// The payload is measured exactly first, then written once into a buffer of
// that size: bulk values are copied straight from the caller's arrays.

// Seven bits a byte: one byte for 0 to 127, ten for the widest.
inline std::size_t varint_size(std::uint64_t value) noexcept
{
    return (static_cast<std::size_t>(std::bit_width(value | 1)) + 6) / 7;
}

inline std::size_t add(std::size_t a, std::size_t b)
{
    if (a > std::numeric_limits<std::size_t>::max() - b) throw std::length_error("batch push payload size");
    return a + b;
}

std::size_t times(std::size_t a, std::size_t b)
{
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b)
        throw std::length_error("batch push payload size");
    return a * b;
}

std::size_t string_size(std::size_t length)
{
    return add(varint_size(length), length);
}

std::size_t words_size(std::size_t count, std::size_t width)
{
    return add(varint_size(count), times(count, width));
}

// The table description's wire form as one run of bytes, from the codec the
// other table requests use.
std::vector<std::uint8_t> encode_table_description(const query::ast::table_info & info)
{
    // The column count and the three numbers take ten bytes at most each.
    constexpr std::size_t counts_scratch = 40;
    std::vector<std::uint8_t> scratch(counts_scratch +
                                      table_description_scratch_per_column * info.columns.size());
    serialization::scratch_view area{scratch.data(), scratch.size()};
    serialization::growable_buffer_list pieces;
    serialization::encode(pieces, area, info);
    std::vector<std::uint8_t> bytes;
    for (const auto & piece : pieces) {
        const auto * first = static_cast<const std::uint8_t *>(piece.data());
        bytes.insert(bytes.end(), first, first + piece.size());
    }
    return bytes;
}

// The measures of the pieces of a buffer column of many values: those its
// view carries, or taken here. Empty for any other column.
std::vector<buffer_measure> measure_in_pieces(const column_view & column)
{
    if (column.kind != column_kind::buffer || util::row_piece_count(column.count) == 1) return {};
    if (column.pieces.size() == util::row_piece_count(column.count)) return column.pieces;
    return measure_buffer_pieces(static_cast<const byte_range *>(column.data), column.count);
}

buffer_measure measure_of(const column_view & column, std::span<const buffer_measure> pieces)
{
    if (column.measure) return *column.measure;
    if (pieces.empty()) return measure_buffers(static_cast<const byte_range *>(column.data), column.count);
    return whole_measure(pieces);
}

std::size_t column_size(const column_view & column, std::span<const buffer_measure> pieces)
{
    std::size_t size = 1;
    switch (column.kind) {
    case column_kind::int64:
    case column_kind::double_:
        return add(size, words_size(column.count, 8));
    case column_kind::timespec:
        return add(size, words_size(column.count, 16));
    case column_kind::buffer: {
        size = add(size, varint_size(column.count));
        const buffer_measure measure = measure_of(column, pieces);
        if (measure.overflow) throw std::length_error("batch push payload size");
        return add(add(size, static_cast<std::size_t>(measure.prefixes)),
                   static_cast<std::size_t>(measure.lengths));
    }
    }
    return size;
}

// What the three messages share: everything after their own leading bytes,
// without the duplicates or ranges. The table description is encoded once by
// its shared codec, then measured and copied like any other field.
struct common_part
{
    explicit common_part(const batch_push_data & pushed)
        : data{pushed}, description{encode_table_description(pushed.table_info)}
    {
        pieces.reserve(pushed.column_data.size());
        for (const auto & column : pushed.column_data)
            pieces.push_back(measure_in_pieces(column));
    }

    const batch_push_data & data;
    std::vector<std::uint8_t> description;
    // Per column, as measure_in_pieces() gives them.
    std::vector<std::vector<buffer_measure>> pieces;
};

std::size_t common_size(const common_part & common)
{
    const batch_push_data & data = common.data;
    std::size_t size = string_size(data.table.size());
    size = add(size, common.description.size());
    size = add(size, string_size(data.shard.size()));
    size = add(size, varint_size(static_cast<std::uint64_t>(data.shard_start)));
    size = add(size, words_size(data.timestamps.size(), 8));
    size = add(size, varint_size(data.columns.size()));
    for (const auto & name : data.columns)
        size = add(size, string_size(name.size()));
    size = add(size, words_size(data.column_indexes.size(), 8));
    size = add(size, varint_size(data.column_data.size()));
    for (std::size_t c = 0; c < data.column_data.size(); ++c)
        size = add(size, column_size(data.column_data[c], common.pieces[c]));
    return size;
}

bool viewed(std::size_t count, std::size_t width) noexcept
{
    return count * width >= viewed_run_bytes;
}

using run = boost::asio::const_buffer;

// Writes the payload's own bytes at `out`. With a run table it leaves long
// word runs where they lie: the table gets the bytes written so far, then the
// viewed run, and writing goes on in a new run.
class writer
{
  public:
    writer(std::uint8_t * out, std::uint8_t * end, run * runs = nullptr) noexcept
        : out_{out}, end_{end}, run_start_{out}, runs_{runs}
    {
    }

    void byte(std::uint8_t value) noexcept { *out_++ = value; }

    void varint(std::uint64_t value) noexcept
    {
        while (value >= 0x80) {
            *out_++ = static_cast<std::uint8_t>(value | 0x80);
            value >>= 7;
        }
        *out_++ = static_cast<std::uint8_t>(value);
    }

    void bytes(const void * data, std::size_t count) noexcept
    {
        if (count == 0) return;
        std::memcpy(out_, data, count);
        out_ += count;
    }

    // A short value (most texts of a row) as two overlapping fixed-size
    // moves, which compile to plain loads and stores, instead of a call per
    // value; never reads outside the value.
    void short_bytes(const void * data, std::size_t count) noexcept
    {
        const auto * from = static_cast<const std::uint8_t *>(data);
        if (count >= 8 && count <= 16) {
            std::memcpy(out_, from, 8);
            std::memcpy(out_ + count - 8, from + count - 8, 8);
        } else if (count >= 4 && count < 8) {
            std::memcpy(out_, from, 4);
            std::memcpy(out_ + count - 4, from + count - 4, 4);
        } else if (count > 16) {
            std::memcpy(out_, from, count);
        } else {
            for (std::size_t i = 0; i < count; ++i)
                out_[i] = from[i];
        }
        out_ += count;
    }

    void string(std::string_view text) noexcept
    {
        varint(text.size());
        bytes(text.data(), text.size());
    }

    // Little-endian words as they lie in memory (this platform is little-endian).
    void words(const void * data, std::size_t count, std::size_t width) noexcept
    {
        varint(count);
        if (runs_ == nullptr || !viewed(count, width)) return bytes(data, count * width);
        end_run();
        runs_[run_count_++] = run{data, count * width};
    }

    // Closes the run being written (when it holds any byte).
    void end_run() noexcept
    {
        if (runs_ == nullptr || out_ == run_start_) return;
        runs_[run_count_++] = run{run_start_, static_cast<std::size_t>(out_ - run_start_)};
        run_start_ = out_;
    }

    std::size_t run_count() const noexcept { return run_count_; }

    void header(std::uint16_t number, std::uint8_t format) noexcept
    {
        byte(static_cast<std::uint8_t>(number & 0xFF));
        byte(static_cast<std::uint8_t>(number >> 8));
        byte(format);
    }

    std::uint8_t * position() const noexcept { return out_; }
    std::size_t room() const noexcept { return static_cast<std::size_t>(end_ - out_); }

    // Past `count` bytes written by others.
    void skip(std::size_t count) noexcept { out_ += count; }

  private:
    std::uint8_t * out_;
    std::uint8_t * end_;
    std::uint8_t * run_start_;
    run * runs_;
    std::size_t run_count_ = 0;
};

// The bytes of `data` the payloads in runs leave where they lie, and the
// most runs they take (each viewed run ends a written one).
struct viewed_part
{
    std::size_t bytes = 0;
    std::size_t runs = 1;

    void add(std::size_t count, std::size_t width) noexcept
    {
        if (!viewed(count, width)) return;
        bytes += count * width;
        runs += 2;
    }
};

viewed_part viewed_of(const batch_push_data & data) noexcept
{
    viewed_part part;
    part.add(data.timestamps.size(), 8);
    part.add(data.column_indexes.size(), 8);
    for (const auto & column : data.column_data) {
        if (column.kind == column_kind::int64 || column.kind == column_kind::double_)
            part.add(column.count, 8);
        if (column.kind == column_kind::timespec) part.add(column.count, 16);
    }
    part.add(data.where_duplicate.size(), 8);
    return part;
}

// The wire form of `count` values, each its length and bytes.
void write_values_here(writer & out, const byte_range * values, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        out.varint(values[i].size);
        out.short_bytes(values[i].data, values[i].size);
    }
}

[[noreturn]] void throw_size_mismatch()
{
    throw std::logic_error("batch push payload size mismatch");
}

// Many values are written in pieces of rows side by side: the pieces'
// measures (`measured`, one per piece) say where each piece's bytes start.
// Values that no longer take the room the payload was sized by (`sized`,
// when it was taken before), or a piece whose values changed since it was
// measured (by the caller, meanwhile), refuse the payload before anything is
// written past its room or into another piece.
void write_values(writer & out, const byte_range * values, std::size_t count,
                  const std::optional<buffer_measure> & sized, std::span<const buffer_measure> measured)
{
    if (util::row_piece_count(count) == 1) return write_values_here(out, values, count);
    std::vector<std::size_t> starts(measured.size() + 1, 0);
    for (std::size_t k = 0; k < measured.size(); ++k) {
        const auto & measure = measured[k];
        // Within the room, each of these sums is far below the largest size.
        if (measure.overflow || measure.lengths > out.room() || measure.prefixes > out.room())
            throw_size_mismatch();
        starts[k + 1] = starts[k] + static_cast<std::size_t>(measure.lengths + measure.prefixes);
        if (starts[k + 1] > out.room()) throw_size_mismatch();
    }
    if (sized && starts.back() != sized->lengths + sized->prefixes) throw_size_mismatch();
    std::uint8_t * const first = out.position();
    std::atomic<bool> moved{false};
    util::for_each_row_piece(count, [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::uint8_t * const piece_end = first + starts[k + 1];
        writer piece{first + starts[k], piece_end};
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t size = values[i].size;
            if (piece.room() < size || piece.room() - size < varint_size(size)) {
                moved.store(true, std::memory_order_relaxed);
                return;
            }
            piece.varint(size);
            piece.short_bytes(values[i].data, size);
        }
        if (piece.position() != piece_end) moved.store(true, std::memory_order_relaxed);
    });
    if (moved.load()) throw_size_mismatch();
    out.skip(starts.back());
}

void write_common(writer & out, const common_part & common)
{
    const batch_push_data & data = common.data;
    out.string(data.table);
    out.bytes(common.description.data(), common.description.size());
    out.string(data.shard);
    out.varint(static_cast<std::uint64_t>(data.shard_start));
    out.words(data.timestamps.data(), data.timestamps.size(), 8);
    out.varint(data.columns.size());
    for (const auto & name : data.columns)
        out.string(name);
    out.words(data.column_indexes.data(), data.column_indexes.size(), 8);
    out.varint(data.column_data.size());
    for (std::size_t c = 0; c < data.column_data.size(); ++c) {
        const auto & column = data.column_data[c];
        out.byte(static_cast<std::uint8_t>(column.kind));
        switch (column.kind) {
        case column_kind::int64:
        case column_kind::double_:
            out.words(column.data, column.count, 8);
            break;
        case column_kind::timespec:
            out.words(column.data, column.count, 16);
            break;
        case column_kind::buffer:
            out.varint(column.count);
            write_values(out, static_cast<const byte_range *>(column.data), column.count, column.measure,
                         common.pieces[c]);
            break;
        }
    }
}

// The payload of `size` bytes in one buffer, or, `in_runs`, its own bytes
// in a buffer that starts with the run table.
template <typename Message, typename Write>
serialized_payload build(const Message & message, std::size_t size, bool in_runs, Write && write)
{
    const viewed_part part = in_runs ? viewed_of(message.data) : viewed_part{};
    const std::size_t own = size - part.bytes;
    const std::size_t table = in_runs ? part.runs * sizeof(run) : 0;
    // Large blocks come back from the allocator's cache of freed ones (see
    // keep_large_blocks), already mapped, so a payload is not written into
    // fresh pages push after push.
    auto owner = std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, add(table, own));
    run * runs = nullptr;
    if (in_runs) {
        // The block is aligned as malloc's are, enough for the table.
        runs = reinterpret_cast<run *>(owner->data());
        for (std::size_t r = 0; r < part.runs; ++r)
            new (runs + r) run{};
    }
    std::uint8_t * const start = owner->data() + table;
    writer out{start, start + own, runs};
    out.header(Message::number, Message::format);
    write(out);
    out.end_run();
    if (static_cast<std::size_t>(out.position() - start) != own || out.run_count() > part.runs)
        throw_size_mismatch();
    opaque_payload payload{Message::kind, start, size};
    if (in_runs) {
        payload.runs = runs;
        payload.run_count = out.run_count();
    }
    return {boost::system::error_code{}, payload, std::move(owner)};
}

serialized_payload serialize(const batch_push & message, bool in_runs)
{
    const auto & data = message.data;
    const common_part common{data};
    const std::size_t size = add(add(5, common_size(common)), words_size(data.where_duplicate.size(), 8));
    return build(message, size, in_runs, [&](writer & out) {
        out.byte(message.fast);
        out.byte(message.deduplication_mode);
        write_common(out, common);
        out.words(data.where_duplicate.data(), data.where_duplicate.size(), 8);
    });
}

serialized_payload serialize(const batch_push_async & message, bool in_runs)
{
    const auto & data = message.data;
    const common_part common{data};
    const std::size_t size = add(add(4, common_size(common)), words_size(data.where_duplicate.size(), 8));
    return build(message, size, in_runs, [&](writer & out) {
        out.byte(message.deduplication_mode);
        write_common(out, common);
        out.words(data.where_duplicate.data(), data.where_duplicate.size(), 8);
    });
}

serialized_payload serialize(const batch_push_truncate & message, bool in_runs)
{
    std::size_t ranges = varint_size(message.truncate_ranges.size());
    for (const auto & range : message.truncate_ranges)
        ranges = add(ranges, varint_size(static_cast<std::uint64_t>(range.begin.tv_sec)) +
                                 varint_size(static_cast<std::uint64_t>(range.begin.tv_nsec)) +
                                 varint_size(static_cast<std::uint64_t>(range.end.tv_sec)) +
                                 varint_size(static_cast<std::uint64_t>(range.end.tv_nsec)));
    const common_part common{message.data};
    const std::size_t size = add(add(3, common_size(common)), ranges);
    return build(message, size, in_runs, [&](writer & out) {
        write_common(out, common);
        out.varint(message.truncate_ranges.size());
        for (const auto & range : message.truncate_ranges) {
            out.varint(static_cast<std::uint64_t>(range.begin.tv_sec));
            out.varint(static_cast<std::uint64_t>(range.begin.tv_nsec));
            out.varint(static_cast<std::uint64_t>(range.end.tv_sec));
            out.varint(static_cast<std::uint64_t>(range.end.tv_nsec));
        }
    });
}

} // namespace

serialized_payload serialize_as_payload(const batch_push & message)
{
    return serialize(message, false);
}

serialized_payload serialize_as_payload(const batch_push_truncate & message)
{
    return serialize(message, false);
}

serialized_payload serialize_as_payload(const batch_push_async & message)
{
    return serialize(message, false);
}

serialized_payload serialize_in_runs(const batch_push & message)
{
    return serialize(message, true);
}

serialized_payload serialize_in_runs(const batch_push_truncate & message)
{
    return serialize(message, true);
}

serialized_payload serialize_in_runs(const batch_push_async & message)
{
    return serialize(message, true);
}

buffer_measure measure_buffers(const byte_range * values, std::size_t count) noexcept
{
    buffer_measure measure;
    for (std::size_t i = 0; i < count; ++i)
        measure.add(values[i].size);
    return measure;
}

std::vector<buffer_measure> measure_buffer_pieces(const byte_range * values, std::size_t count)
{
    return util::read_row_pieces<buffer_measure>(count, [values](std::size_t begin, std::size_t end) {
        return measure_buffers(values + begin, end - begin);
    });
}

buffer_measure whole_measure(std::span<const buffer_measure> pieces) noexcept
{
    buffer_measure whole;
    for (const auto & piece : pieces)
        whole.add(piece);
    return whole;
}

// Decoding, for the nodes that store pushes.
namespace {

using serialization::error;

// A LEB128 count of items, then the items, each `per_item` words: copied
// into room sized once, without zeroing it first.
template <typename T> bool read_words(payload_cursor & r, std::vector<T> & values, std::size_t per_item = 1)
{
    static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
    std::uint64_t count = 0;
    if (!r.varint(count) || count > r.in.size() / (8 * per_item)) return false;
    const auto words = static_cast<std::size_t>(count) * per_item;
    values.clear();
    util::reserve_large(values, words);
    const serialization::wire_words<T> first{r.in.data()};
    values.insert(values.end(), first, serialization::wire_words<T>{first.at + words * 8});
    r.in.advance(words * 8);
    return true;
}

// Truncation, or an unknown column kind byte (told apart, since a node
// answers a kind it does not know as a protocol fault).
boost::system::error_code read_common(payload_cursor & r, decoded_batch_push & m)
{
    const auto truncated = serialization::make_error_code(error::truncated_input);
    if (!r.string(m.table) || serialization::decode(r.in, m.table_info) || !r.string(m.shard) ||
        !r.varint(m.shard_start) || !read_words(r, m.timestamps))
        return truncated;
    std::uint64_t count = 0;
    if (!r.varint(count) || count > r.in.size()) return truncated;
    m.columns.resize(static_cast<std::size_t>(count));
    for (auto & name : m.columns)
        if (!r.string(name)) return truncated;
    if (!read_words(r, m.column_indexes)) return truncated;
    if (!r.varint(count) || count > r.in.size()) return truncated;
    m.column_data.resize(static_cast<std::size_t>(count));
    for (auto & column : m.column_data) {
        std::uint8_t kind = 0;
        if (!r.byte(kind)) return truncated;
        if (kind > 3) return serialization::make_error_code(error::unexpected_byte);
        column.kind = static_cast<column_kind>(kind);
        if (column.kind == column_kind::buffer) {
            std::uint64_t values = 0;
            if (!r.varint(values) || values > r.in.size()) return truncated;
            // Appended as read: the views are written once, not zeroed first.
            column.buffers.clear();
            column.buffers.reserve(static_cast<std::size_t>(values));
            for (std::uint64_t i = 0; i < values; ++i) {
                std::string_view value;
                if (!r.view(value)) return truncated;
                column.buffers.push_back(value);
            }
        } else if (!read_words(r, column.words, column.kind == column_kind::timespec ? 2 : 1)) {
            return truncated;
        }
    }
    return {};
}

} // namespace

boost::system::error_code decode_batch_push(serialization::read_view input, decoded_batch_push & message)
{
    payload_cursor r{input};
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    std::uint8_t format = 0;
    const auto truncated = serialization::make_error_code(error::truncated_input);
    if (!r.byte(low) || !r.byte(high) || !r.byte(format)) return truncated;
    message.number = static_cast<std::uint16_t>(low | (high << 8));
    if (format != 1) return serialization::make_error_code(error::unexpected_byte);
    switch (message.number) {
    case batch_push::number:
        if (!r.byte(message.fast) || !r.byte(message.deduplication_mode)) return truncated;
        break;
    case batch_push_async::number:
        if (!r.byte(message.deduplication_mode)) return truncated;
        break;
    case batch_push_truncate::number:
        break;
    default:
        return serialization::make_error_code(error::unexpected_byte);
    }
    if (const auto failed = read_common(r, message)) return failed;
    if (message.number == batch_push_truncate::number) {
        std::uint64_t count = 0;
        if (!r.varint(count) || count > input.size() / 4) return truncated;
        message.truncate_ranges.clear();
        message.truncate_ranges.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t words[4];
            for (auto & word : words)
                if (!r.varint(word)) return truncated;
            auto & range = message.truncate_ranges.emplace_back();
            range.begin = {static_cast<std::int64_t>(words[0]), static_cast<std::int64_t>(words[1])};
            range.end = {static_cast<std::int64_t>(words[2]), static_cast<std::int64_t>(words[3])};
        }
    } else if (!read_words(r, message.where_duplicate)) {
        return truncated;
    }
    if (!input.empty()) return serialization::make_error_code(error::unexpected_byte);
    return {};
}

} // namespace yvo::protocol::ts
