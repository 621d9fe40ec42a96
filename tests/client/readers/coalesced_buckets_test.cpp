// The small buckets a bulk read holds are copied out of their replies: the
// rows, their order, times and values read the same as from the replies,
// runs break where the columns or their kinds change, at a large bucket and
// where the times leave 64 bits of offsets, and once the reply is gone the
// copies still read (the sanitizers catch a view left behind).

#include "client/readers/coalesced_buckets.hpp"

#include "time/row_time.hpp"
#include "util/shared_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using client::detail::coalesce_small_buckets;
using client::detail::coalesced_bucket_rows;
using client::detail::coalesced_run_rows;
using protocol::ts::bulk_reply::bucket_result;
using protocol::ts::bulk_reply::column_values;
using protocol::ts::bulk_reply::decoded_bucket;

// Column kinds by the wire's alternatives.
enum kind : std::uint8_t
{
    bytes = 0,
    doubles = 1,
    integers = 2,
    timespecs = 3
};

struct column_spec
{
    std::int64_t index;
    kind alternative;
};

struct bucket_shape
{
    std::int64_t base_ms;
    std::size_t rows;
    std::vector<column_spec> columns;
    // The first row's offset (ns); each next row one second and 7 ns later.
    std::int64_t first_offset = 0;
};

// Texts of every length, with and without a terminating zero, empty ones
// (no address) and texts longer than a one-byte length.
std::vector<std::uint8_t> text_of(std::int64_t seed)
{
    const auto u = static_cast<std::uint64_t>(seed);
    const std::size_t length = u % 7 == 0 ? 0 : u % 13 == 0 ? 200 : u % 19;
    std::vector<std::uint8_t> text(length);
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<std::uint8_t>('a' + (u + i) % 26);
    if (length != 0 && u % 3 == 0) text.back() = 0;
    return text;
}

struct made_reply
{
    std::vector<std::vector<std::uint8_t>> texts;
    std::string payload;
};

made_reply encode(const std::vector<bucket_shape> & shapes)
{
    made_reply out;
    std::vector<bucket_result> buckets;
    std::size_t text_count = 0;
    for (const auto & shape : shapes)
        for (const auto & column : shape.columns)
            text_count += column.alternative == bytes ? shape.rows : 0;
    // Kept in place: the byte values of the encoder's input point at them.
    out.texts.reserve(text_count);
    for (const auto & shape : shapes) {
        auto & bucket = buckets.emplace_back();
        bucket.base_time = shape.base_ms;
        for (std::size_t r = 0; r < shape.rows; ++r)
            bucket.time_offsets.push_back(shape.first_offset + static_cast<std::int64_t>(r) * 1'000'000'007);
        for (const auto & column : shape.columns) {
            const std::int64_t seed = shape.base_ms * 31 + column.index;
            column_values values;
            switch (column.alternative) {
            case bytes: {
                auto & texts = values.emplace<0>();
                for (std::size_t r = 0; r < shape.rows; ++r) {
                    const auto & text = out.texts.emplace_back(text_of(seed + static_cast<std::int64_t>(r)));
                    texts.push_back(slice{text.data(), text.data() + text.size()});
                }
                break;
            }
            case doubles: {
                auto & numbers = values.emplace<1>();
                for (std::size_t r = 0; r < shape.rows; ++r)
                    numbers.push_back(r % 5 == 4   ? std::numeric_limits<double>::quiet_NaN()
                                      : r % 5 == 3 ? -0.0
                                                   : static_cast<double>(seed) / 3 + static_cast<double>(r));
                break;
            }
            case integers: {
                auto & numbers = values.emplace<2>();
                for (std::size_t r = 0; r < shape.rows; ++r)
                    numbers.push_back(r % 4 == 3 ? std::numeric_limits<std::int64_t>::min()
                                                 : seed * 1000 + static_cast<std::int64_t>(r));
                break;
            }
            case timespecs: {
                auto & times = values.emplace<3>();
                for (std::size_t r = 0; r < shape.rows; ++r)
                    times.push_back({seed + static_cast<std::int64_t>(r), static_cast<std::int64_t>(r) * 11});
                break;
            }
            }
            bucket.columns.emplace(column.index, std::move(values));
        }
    }
    out.payload = protocol::ts::encode_bulk_reader_reply(buckets);
    return out;
}

// Every row as one text: its time, then each column's index, kind and
// value, bit for bit (a double's bits, a byte value's bytes and whether it
// has an address).
std::vector<std::string> rows_of(const std::vector<decoded_bucket> & buckets)
{
    std::vector<std::string> rows;
    for (const auto & bucket : buckets)
        for (std::size_t r = 0; r < bucket.time_offsets.size(); ++r) {
            const auto t = time::row_time(bucket.base_time, bucket.time_offsets[r]);
            std::string row = std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
            for (const auto & [index, values] : bucket.columns) {
                row += " " + std::to_string(index) + ":" + std::to_string(values.index()) + "=";
                if (const auto * texts = std::get_if<0>(&values)) {
                    const auto & value = (*texts)[r];
                    if (value.data == nullptr) {
                        row += "(none)";
                    } else {
                        row.append(reinterpret_cast<const char *>(value.data), value.size);
                        EXPECT_TRUE(bucket.owner->contains(slice{value.data, value.data + value.size}));
                    }
                } else if (const auto * numbers = std::get_if<1>(&values)) {
                    std::uint64_t bits = 0;
                    const double number = (*numbers)[r];
                    std::memcpy(&bits, &number, sizeof bits);
                    row += std::to_string(bits);
                } else if (const auto * integers = std::get_if<2>(&values)) {
                    row += std::to_string((*integers)[r]);
                } else {
                    const auto value = std::get<3>(values)[r];
                    row += std::to_string(value.tv_sec) + "/" + std::to_string(value.tv_nsec);
                }
            }
            rows.push_back(std::move(row));
        }
    return rows;
}

struct coalesce_case
{
    const char * name;
    std::vector<bucket_shape> buckets;
    // The rows of each bucket after coalescing.
    std::vector<std::size_t> expected_rows;
    // How many of them still view the reply (the large ones).
    std::size_t viewing_reply = 0;
};

const std::vector<column_spec> every_kind = {
    {0, integers}, {1, bytes}, {2, doubles}, {3, timespecs}, {5, bytes}};
const std::vector<column_spec> one_integer = {{0, integers}};

std::vector<bucket_shape> hourly(std::size_t count, std::size_t rows,
                                 const std::vector<column_spec> & columns,
                                 std::int64_t first_ms = 1'704'067'200'000)
{
    std::vector<bucket_shape> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({first_ms + static_cast<std::int64_t>(i) * 3'600'000, rows, columns});
    return out;
}

template <typename... Parts> std::vector<bucket_shape> joined(Parts &&... parts)
{
    std::vector<bucket_shape> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(coalesced_buckets, small_buckets_read_the_same_from_their_own_memory)
{
    constexpr std::int64_t far_ms = 9'300'000'000'000; // 9.3e18 ns after the epoch: past 64 bits from 0
    const std::vector<coalesce_case> cases = {
        {"one-row shards of every kind of column", hourly(300, 1, every_kind), {300}},
        {"shards of a few rows each", hourly(40, 5, every_kind), {200}},
        {"a shard of no rows among others",
         joined(hourly(2, 3, one_integer), hourly(1, 0, one_integer, 1'800'000'000'000),
                hourly(2, 3, one_integer, 1'900'000'000'000)),
         {12}},
        {"a column that only some shards carry breaks the run",
         joined(hourly(3, 1, one_integer), hourly(2, 1, every_kind, 1'800'000'000'000),
                hourly(3, 1, one_integer, 1'900'000'000'000)),
         {3, 2, 3}},
        {"one index of two kinds breaks the run",
         joined(hourly(2, 2, {{4, integers}}), hourly(2, 2, {{4, doubles}}, 1'800'000'000'000)),
         {4, 4}},
        {"a large shard stays where it was, viewing its reply",
         joined(hourly(3, 1, every_kind), hourly(1, coalesced_bucket_rows, every_kind, 1'800'000'000'000),
                hourly(2, coalesced_bucket_rows - 1, every_kind, 1'900'000'000'000)),
         {3, coalesced_bucket_rows, 2 * (coalesced_bucket_rows - 1)},
         1},
        {"times before 1970 and negative offsets",
         [] {
             auto shapes = hourly(4, 3, one_integer, -7'200'000'001);
             for (auto & shape : shapes)
                 shape.first_offset = -5'000'000'000;
             return shapes;
         }(),
         {12}},
        {"times too far apart for one run's offsets",
         joined(hourly(2, 1, one_integer, 0), hourly(2, 1, one_integer, far_ms)),
         {2, 2}},
        {"a run holds at most its limit of rows",
         hourly(coalesced_run_rows / 32 + 3, 32, one_integer),
         {coalesced_run_rows, 96}},
        {"buckets without columns", hourly(5, 2, {}), {10}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        const made_reply reply = encode(c.buckets);
        auto frame = make_shared_buffer(slice{std::string_view{reply.payload}});
        std::vector<decoded_bucket> buckets;
        ASSERT_FALSE(protocol::ts::decode_bulk_reader_reply(frame->view(), buckets));
        for (auto & bucket : buckets)
            bucket.owner = frame;
        const auto expected = rows_of(buckets);

        coalesce_small_buckets(buckets);
        std::vector<std::size_t> sizes;
        std::size_t viewing = 0;
        for (const auto & bucket : buckets) {
            sizes.push_back(bucket.time_offsets.size());
            viewing += bucket.owner == frame ? 1 : 0;
        }
        EXPECT_EQ(sizes, c.expected_rows);
        EXPECT_EQ(viewing, c.viewing_reply);

        // The reply is let go of once no bucket views it; the copies read on.
        const std::weak_ptr<const buffer> reply_memory = frame;
        frame.reset();
        EXPECT_EQ(reply_memory.expired(), c.viewing_reply == 0);
        EXPECT_EQ(rows_of(buckets), expected);
    }
}

// A copied bucket's byte values are laid out as the flat interface's
// records, which a block of that one bucket hands out as they are.
TEST(coalesced_buckets, copied_byte_values_are_aligned_for_the_flat_records)
{
    const made_reply reply = encode(hourly(9, 1, {{1, bytes}, {2, integers}, {3, bytes}}));
    std::vector<decoded_bucket> buckets;
    ASSERT_FALSE(protocol::ts::decode_bulk_reader_reply(slice{std::string_view{reply.payload}}, buckets));
    coalesce_small_buckets(buckets);
    ASSERT_EQ(buckets.size(), 1u);
    for (const auto & [index, values] : buckets.front().columns) {
        if (const auto * texts = std::get_if<0>(&values)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(texts->data()) %
                          alignof(protocol::ts::bulk_reply::byte_value),
                      0u)
                << index;
        }
    }
}

} // namespace YVO_FILE_ID
