#include "serialization/protocol/ts/bulk_reader.hpp"

#include "errors/serialization_error.hpp"
#include "log/emit.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/protocol/ts/payload_cursor.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace yvo::protocol::ts {

namespace {

using serialization::error;

std::size_t checked_size(std::size_t count, std::size_t per, std::size_t fixed)
{
    if (count > (std::numeric_limits<std::size_t>::max() - fixed) / per)
        throw std::length_error("vector::reserve");
    return per * count + fixed;
}

boost::system::error_code fail(error code)
{
    return serialization::make_error_code(code);
}

// `count` fixed-width values viewed where they lie.
template <typename T> bool packed(payload_cursor & r, bulk_reply::packed_values<T> & out, std::uint64_t count)
{
    if (count > r.in.size() / sizeof(T)) return false;
    out = {r.in.data(), static_cast<std::size_t>(count)};
    r.in.advance(static_cast<std::size_t>(count) * sizeof(T));
    return true;
}

// A column this long, whose first length is one byte, is first read as if
// every value had that length (values of one length in a row are common:
// codes, identifiers, padded texts). Each value then lies at a known place,
// so pieces of the column are checked and viewed side by side instead of
// each value found only once the one before it is read (at least two pieces
// of rows, or the hand-off costs more than it saves).
struct uniform_run
{
    std::size_t rows = 0;
    // The bytes those rows take in the payload, and their values' sizes.
    std::size_t read = 0;
    std::size_t total = 0;
    std::size_t zero_ended = 0;
};

// The values from `at` on that have the first one's length, up to the first
// piece that finds another length (its rows before that one included), and
// at most `count`; every value taken lies before `end`. What this takes is
// what reading value after value gives for those rows; the rest is left to
// that.
uniform_run take_uniform_values(const std::uint8_t * at, const std::uint8_t * end, std::size_t count,
                                bulk_reply::byte_value * out)
{
    if (count < 2 * util::column_piece_rows || at == end || *at >= 0x80) return {};
    const std::size_t length = *at;
    const std::size_t step = length + 1;
    if (count > static_cast<std::size_t>(end - at) / step) return {};
    // Per piece: the rows it took from its first, and how many of them end
    // in a zero.
    const auto taken = util::read_row_pieces<std::array<std::size_t, 2>>(
        count, [&](std::size_t first, std::size_t last) -> std::array<std::size_t, 2> {
            std::size_t row = first;
            std::size_t zeros = 0;
            for (; row < last; ++row) {
                const std::uint8_t * value = at + row * step;
                if (*value != length) break;
                out[row] = {length == 0 ? nullptr : value + 1, length};
                zeros += length != 0 && value[length] == 0 ? 1 : 0;
            }
            return {row - first, zeros};
        });
    uniform_run run;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        run.rows += taken[k][0];
        run.zero_ended += taken[k][1];
        if (run.rows != std::min(count, (k + 1) * util::column_piece_rows)) break;
    }
    run.read = run.rows * step;
    run.total = run.rows * length;
    return run;
}

boost::system::error_code decode_values(payload_cursor & r, std::uint8_t alternative,
                                        bulk_reply::decoded_values & values, std::uint64_t rows)
{
    std::uint64_t count = 0;
    if (!r.varint(count)) return fail(error::truncated_input);
    switch (alternative) {
    case 0: {
        if (count > 10 * static_cast<std::uint64_t>(r.in.size())) return fail(error::truncated_input);
        if (count != rows) return fail(error::inconsistent_result);
        auto & out = values.emplace<0>();
        auto written = util::make_large_array<bulk_reply::byte_value>(static_cast<std::size_t>(count));
        const std::uint8_t * at = r.in.data();
        const std::uint8_t * const end = at + r.in.size();
        const uniform_run uniform =
            take_uniform_values(at, end, static_cast<std::size_t>(count), written.get());
        at += uniform.read;
        std::size_t total = uniform.total;
        std::size_t zero_ended = uniform.zero_ended;
        for (std::size_t i = uniform.rows; i < count; ++i) {
            // A length below 128 is one byte: the common case read inline.
            std::uint64_t length = 0;
            if (at != end && *at < 0x80) {
                length = *at++;
            } else {
                serialization::read_view rest{at, end};
                if (serialization::codec<std::uint64_t>::decode(rest, length))
                    return fail(error::truncated_input);
                at = rest.data();
            }
            if (length > static_cast<std::uint64_t>(end - at)) return fail(error::truncated_input);
            written[i] = {length == 0 ? nullptr : at, static_cast<std::size_t>(length)};
            // The last byte lies just before the next length, which is read
            // next: noting a zero there costs no extra memory access.
            zero_ended += length != 0 && at[length - 1] == 0 ? 1 : 0;
            at += length;
            total += static_cast<std::size_t>(length);
        }
        out.values = std::move(written);
        out.count = static_cast<std::size_t>(count);
        out.bytes = total;
        out.zero_ended = zero_ended;
        r.in.advance(static_cast<std::size_t>(at - r.in.data()));
        return {};
    }
    case 1:
        if (!packed(r, values.emplace<1>(), count)) return fail(error::truncated_input);
        break;
    case 2:
        if (!packed(r, values.emplace<2>(), count)) return fail(error::truncated_input);
        break;
    default: {
        static_assert(sizeof(yvo::timespec) == 16);
        if (!packed(r, values.emplace<3>(), count)) return fail(error::truncated_input);
        break;
    }
    }
    if (count != rows) return fail(error::inconsistent_result);
    return {};
}

boost::system::error_code decode_bucket(payload_cursor & r, bulk_reply::decoded_bucket & bucket)
{
    std::uint64_t count = 0;
    if (!r.svarint(bucket.base_time) || !r.varint(count) || !packed(r, bucket.time_offsets, count))
        return fail(error::truncated_input);
    const std::uint64_t rows = count;
    if (!r.varint(count) || count > 10 * static_cast<std::uint64_t>(r.in.size()))
        return fail(error::truncated_input);
    // A column takes three bytes at least (index, kind, value count): room
    // is kept for no more than the bytes left can hold, so a count the
    // reply cannot back asks for no memory beyond a small multiple of them.
    bucket.columns.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.in.size() / 3 + 1)));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t index = 0;
        std::uint8_t alternative = 0;
        if (!r.svarint(index) || !r.byte(alternative)) return fail(error::truncated_input);
        if (alternative > 3) {
            log::emit(log::level::error, "cannot deserialize variant: index {} is undefined", alternative);
            return fail(error::inconsistent_result);
        }
        bulk_reply::decoded_values values;
        if (const auto failed = decode_values(r, alternative, values, rows)) return failed;
        bucket.columns.add(index, std::move(values));
    }
    bucket.columns.seal();
    return {};
}

void put_varint(std::string & out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

template <typename T> void put_fixed(std::string & out, const std::vector<T> & values)
{
    put_varint(out, values.size());
    out.append(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}

} // namespace

namespace bulk_reply {

namespace {

bool ordered_by_column_index(const bucket_columns::value_type & a,
                             const bucket_columns::value_type & b) noexcept
{
    return a.first < b.first;
}

bool same_column_index(const bucket_columns::value_type & a, const bucket_columns::value_type & b) noexcept
{
    return a.first == b.first;
}

} // namespace

void bucket_columns::seal()
{
    if (std::is_sorted(entries_.begin(), entries_.end(), ordered_by_column_index) &&
        std::adjacent_find(entries_.begin(), entries_.end(), same_column_index) == entries_.end())
        return;
    // Stable, so that the first of several columns of one index leads its
    // run and is the one kept.
    std::stable_sort(entries_.begin(), entries_.end(), ordered_by_column_index);
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same_column_index), entries_.end());
}

bucket_columns::const_iterator bucket_columns::find(std::int64_t index) const noexcept
{
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), index,
                                        [](const value_type & a, std::int64_t b) { return a.first < b; });
    return found != entries_.end() && found->first == index ? found : entries_.end();
}

const decoded_values & bucket_columns::at(std::int64_t index) const
{
    const auto found = find(index);
    if (found == entries_.end()) throw std::out_of_range("bucket_columns::at");
    return found->second;
}

} // namespace bulk_reply

serialized_payload serialize_as_payload(const bulk_reader & message)
{
    using namespace serialization;
    const std::size_t columns = message.columns.size();
    const std::size_t ranges = message.ranges.size();
    const std::size_t scratch = checked_size(ranges, 40, checked_size(columns, 11, 53));
    const std::size_t pieces = checked_size(ranges, 4, checked_size(columns, 2, 8));
    return protocol::detail::build_payload(
        bulk_reader::kind, scratch, pieces, [&](auto & list, scratch_view & s) {
            encode(list, s, payload_header{bulk_reader::number, bulk_reader::format});
            encode(list, s, message.table);
            encode_signed_leb128(list, s, message.shard_size);
            encode(list, s, std::uint64_t{columns});
            for (const auto & column : message.columns) {
                encode(list, s, column.type);
                encode_signed_leb128(list, s, column.index);
            }
            encode(list, s, std::uint64_t{ranges});
            for (const auto & range : message.ranges)
                encode(list, s, range);
            encode(list, s, message.reserved);
        });
}

boost::system::error_code decode_bulk_reader(serialization::read_view payload, decoded_bulk_reader & message)
{
    payload_cursor r{payload};
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    std::uint8_t format = 0;
    if (!r.byte(low) || !r.byte(high) || !r.byte(format)) return fail(error::truncated_input);
    if ((low | (high << 8)) != bulk_reader::number || format != bulk_reader::format)
        return fail(error::unexpected_byte);
    if (!r.string(message.table)) return fail(error::truncated_input);
    if (!message.table.empty() && message.table.back() == '\0') message.table.pop_back();
    std::uint64_t count = 0;
    if (!r.svarint(message.shard_size) || !r.varint(count) || count > r.in.size())
        return fail(error::truncated_input);
    message.columns.resize(static_cast<std::size_t>(count));
    for (auto & column : message.columns)
        if (!r.byte(column.type) || !r.svarint(column.index)) return fail(error::truncated_input);
    if (!r.varint(count) || count > r.in.size()) return fail(error::truncated_input);
    message.ranges.resize(static_cast<std::size_t>(count));
    for (auto & range : message.ranges)
        if (!r.svarint(range.begin.tv_sec) || !r.svarint(range.begin.tv_nsec) ||
            !r.svarint(range.end.tv_sec) || !r.svarint(range.end.tv_nsec))
            return fail(error::truncated_input);
    if (!r.varint(message.reserved)) return fail(error::truncated_input);
    return {};
}

boost::system::error_code decode_bulk_reader_reply(serialization::read_view payload,
                                                   std::vector<bulk_reply::decoded_bucket> & buckets)
{
    payload_cursor r{payload};
    std::uint64_t count = 0;
    if (!r.varint(count) || count > 10 * static_cast<std::uint64_t>(r.in.size()))
        return fail(error::truncated_input);
    buckets.clear();
    // A bucket takes three bytes at least (base time, offset and column
    // counts): room is kept for no more than the bytes left can hold, and
    // the one that finds them short.
    buckets.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.in.size() / 3 + 1)));
    for (std::uint64_t i = 0; i < count; ++i)
        if (const auto failed = decode_bucket(r, buckets.emplace_back())) return failed;
    return {};
}

std::string encode_bulk_reader_reply(const std::vector<bulk_reply::bucket_result> & buckets)
{
    std::string out;
    put_varint(out, buckets.size());
    for (const auto & bucket : buckets) {
        put_varint(out, static_cast<std::uint64_t>(bucket.base_time));
        put_fixed(out, bucket.time_offsets);
        put_varint(out, bucket.columns.size());
        for (const auto & [index, values] : bucket.columns) {
            put_varint(out, static_cast<std::uint64_t>(index));
            out.push_back(static_cast<char>(values.index()));
            if (const auto * bytes = std::get_if<0>(&values)) {
                put_varint(out, bytes->size());
                for (const auto & value : *bytes) {
                    put_varint(out, value.size());
                    out.append(reinterpret_cast<const char *>(value.data()), value.size());
                }
            } else {
                std::visit([&](const auto & v) { put_fixed(out, v); }, values);
            }
        }
    }
    return out;
}

} // namespace yvo::protocol::ts
