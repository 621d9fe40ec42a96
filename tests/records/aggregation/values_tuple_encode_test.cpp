#include "records/aggregation/values_tuple.hpp"
#include "records/tables/memory_arena.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace YVO_FILE_ID {

using yvo::aggregation::key_value;
using yvo::aggregation::key_values;
using yvo::aggregation::values_tuple;
using status = values_tuple::encode_status;

std::vector<std::uint8_t> bytes_of(const values_tuple & tuple)
{
    return {tuple.data(), tuple.data() + tuple.length()};
}

values_tuple encode(yvo::memory_arena & arena, const key_values & values)
{
    values_tuple tuple;
    EXPECT_EQ(tuple.set_values(arena, values), status::ok);
    return tuple;
}

TEST(values_tuple_encode, int_double_and_timestamp_lay_out_as_written_by_hand)
{
    yvo::memory_arena arena;
    key_values values;
    values.emplace_back(std::int64_t{7});
    values.emplace_back(1.5);
    values.emplace_back(yvo::timespec{1, 2});
    const values_tuple tuple = encode(arena, values);
    ASSERT_EQ(tuple.length(), 40u);
    const std::vector<std::uint8_t> expected{0x28, 0, 0, 0, 3,                   // length 40, three values
                                             2,    7, 0, 0, 0, 0, 0, 0,    0,    // int64 7
                                             3,    0, 0, 0, 0, 0, 0, 0xF8, 0x3F, // 1.5
                                             5,    1, 0, 0, 0, 0, 0, 0,    0,
                                             2,    0, 0, 0, 0, 0, 0, 0}; // {1 s, 2 ns}
    EXPECT_EQ(bytes_of(tuple), expected);
    key_values back;
    ASSERT_TRUE(tuple.get(back));
    EXPECT_EQ(back, values);
}

TEST(values_tuple_encode, buffers_with_and_without_bytes)
{
    yvo::memory_arena arena;
    const std::uint8_t ab[] = {'a', 'b'};
    key_values values;
    values.emplace_back(yvo::make_shared_buffer(yvo::slice{ab, ab + 2}));
    EXPECT_EQ(bytes_of(encode(arena, values)),
              (std::vector<std::uint8_t>{0x0C, 0, 0, 0, 1, 4, 2, 0, 0, 0, 'a', 'b'}));

    // No buffer, a buffer without a block and an empty one all encode alike.
    const std::vector<std::uint8_t> empty_blob{0x0A, 0, 0, 0, 1, 4, 0, 0, 0, 0};
    for (const yvo::shared_buffer & none : {yvo::shared_buffer{}, std::make_shared<const yvo::buffer>(),
                                            yvo::make_shared_buffer(yvo::slice{})}) {
        key_values one;
        one.emplace_back(none);
        EXPECT_EQ(bytes_of(encode(arena, one)), empty_blob);
    }
}

TEST(values_tuple_encode, no_values_still_writes_the_header)
{
    yvo::memory_arena arena;
    const values_tuple tuple = encode(arena, {});
    ASSERT_FALSE(tuple.empty());
    EXPECT_EQ(bytes_of(tuple), (std::vector<std::uint8_t>{5, 0, 0, 0, 0}));
}

TEST(values_tuple_encode, doubles_compare_by_bit_pattern)
{
    yvo::memory_arena arena;
    auto one = [&](double d) {
        key_values v;
        v.emplace_back(d);
        return encode(arena, v);
    };
    EXPECT_FALSE(one(0.0) == one(-0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(one(nan) == one(nan));
    EXPECT_TRUE(one(2.5) == one(2.5));
}

TEST(values_tuple_encode, refusals_leave_the_tuple_unchanged)
{
    yvo::memory_arena arena;
    key_values first;
    first.emplace_back(std::int64_t{1});
    values_tuple tuple = encode(arena, first);
    const std::uint8_t * before = tuple.data();

    key_values too_many(256, key_value{std::int64_t{0}});
    EXPECT_EQ(tuple.set_values(arena, too_many), status::too_many_values);
    key_values array;
    array.emplace_back(std::make_shared<const std::vector<double, tbb::scalable_allocator<double>>>());
    EXPECT_EQ(tuple.set_values(arena, array), status::unencodable_value);
    EXPECT_EQ(tuple.data(), before);

    key_values most(255, key_value{std::int64_t{0}});
    EXPECT_EQ(tuple.set_values(arena, most), status::ok);
    EXPECT_EQ(tuple.count(), 255);
    EXPECT_EQ(tuple.length(), 5u + 255u * 9u);
}

// 255 values sharing one buffer of 20 MiB sum to more than 2^32 bytes while
// the test holds only the one buffer.
TEST(values_tuple_encode, a_length_past_32_bits_is_refused_not_wrapped)
{
    yvo::memory_arena arena;
    const std::size_t each = (std::size_t{1} << 24) + (std::size_t{1} << 22);
    auto big = std::make_shared<yvo::buffer>();
    big->resize(each);
    key_values values(255, key_value{yvo::shared_buffer{big}});
    values_tuple tuple;
    EXPECT_EQ(tuple.set_values(arena, values), status::too_long);
    EXPECT_TRUE(tuple.empty());
    EXPECT_EQ(arena.blocks(), nullptr);
}

} // namespace YVO_FILE_ID
