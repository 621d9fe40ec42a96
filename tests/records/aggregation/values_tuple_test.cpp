#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/tables/memory_arena.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::aggregation::key_value;
using yvo::aggregation::key_values;
using yvo::aggregation::partial_result;
using yvo::aggregation::values_tuple;

// Writes tuples byte by byte; the length field is filled in by bytes().
class tuple_writer
{
  public:
    explicit tuple_writer(std::uint8_t count) : bytes_{0, 0, 0, 0, count} {}

    tuple_writer & none() { return tag(0); }
    tuple_writer & interval(std::int64_t s1, std::int64_t ns1, std::int64_t s2, std::int64_t ns2)
    {
        return tag(1).word(s1).word(ns1).word(s2).word(ns2);
    }
    tuple_writer & int64(std::int64_t value) { return tag(2).word(value); }
    tuple_writer & float64(double value) { return tag(3).word(std::bit_cast<std::int64_t>(value)); }
    tuple_writer & text(std::string_view value)
    {
        tag(4).raw(static_cast<std::uint32_t>(value.size()), 4);
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    tuple_writer & timestamp(std::int64_t s, std::int64_t ns) { return tag(5).word(s).word(ns); }
    tuple_writer & tag(std::uint8_t value)
    {
        bytes_.push_back(value);
        return *this;
    }
    tuple_writer & raw(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }

    // The bytes with the length field set to their size, or to `length`.
    std::vector<std::uint8_t> bytes(std::optional<std::uint32_t> length = {}) const
    {
        auto out = bytes_;
        const std::uint32_t value = length.value_or(static_cast<std::uint32_t>(out.size()));
        std::memcpy(out.data(), &value, 4);
        return out;
    }

  private:
    tuple_writer & word(std::int64_t value) { return raw(static_cast<std::uint64_t>(value), 8); }

    std::vector<std::uint8_t> bytes_;
};

yvo::slice view(const std::vector<std::uint8_t> & bytes)
{
    return {bytes.data(), bytes.size()};
}

values_tuple adopted(const std::vector<std::uint8_t> & bytes)
{
    values_tuple tuple;
    EXPECT_TRUE(tuple.adopt(view(bytes)));
    return tuple;
}

TEST(values_tuple, tuple_of_no_values)
{
    const auto bytes = tuple_writer{0}.bytes();
    ASSERT_EQ(bytes.size(), 5u);
    const values_tuple tuple = adopted(bytes);
    EXPECT_TRUE(tuple.empty());
    EXPECT_EQ(tuple.to_string(), "()");
    EXPECT_TRUE(tuple.valid());

    yvo::memory_arena arena;
    values_tuple copied;
    ASSERT_TRUE(copied.adopt(arena, view(bytes)));
    EXPECT_FALSE(copied.empty());
    EXPECT_NE(copied.data(), bytes.data());
    EXPECT_EQ(copied.to_string(), "()");
    key_values values{key_value{1.0}};
    EXPECT_TRUE(copied.get(values));
    EXPECT_TRUE(values.empty());
}

TEST(values_tuple, one_integer)
{
    const auto bytes = tuple_writer{1}.int64(42).bytes();
    ASSERT_EQ(bytes.size(), 14u);
    const values_tuple tuple = adopted(bytes);
    EXPECT_EQ(tuple.data(), bytes.data());
    EXPECT_EQ(tuple.to_string(), "(42)");
    EXPECT_TRUE(tuple.valid());

    const auto with_extra_byte = tuple_writer{1}.int64(42).tag(0).bytes();
    values_tuple refused = tuple;
    EXPECT_FALSE(refused.adopt(view(with_extra_byte)));
    EXPECT_EQ(refused.data(), tuple.data()) << "unchanged on failure";
}

TEST(values_tuple, adoption_refuses_wrong_lengths_and_null_pointers)
{
    const auto bytes = tuple_writer{1}.int64(42).bytes();
    values_tuple tuple;
    EXPECT_FALSE(tuple.adopt(view(tuple_writer{1}.int64(42).bytes(13))));
    EXPECT_FALSE(tuple.adopt(view(tuple_writer{1}.int64(42).bytes(15))));
    EXPECT_FALSE(tuple.adopt(yvo::slice{bytes.data(), std::size_t{4}}));
    EXPECT_FALSE(tuple.adopt(yvo::slice{}));
    EXPECT_FALSE(tuple.adopt(yvo::slice{bytes.data(), static_cast<const std::uint8_t *>(nullptr)}));
    EXPECT_FALSE(tuple.adopt(yvo::slice{bytes.data() + 5, bytes.data()}));
    yvo::memory_arena arena;
    EXPECT_FALSE(tuple.adopt(arena, yvo::slice{}));
    EXPECT_EQ(arena.blocks(), nullptr);
    EXPECT_TRUE(tuple.empty());
}

TEST(values_tuple, unknown_tag_fails_everywhere)
{
    const auto bytes = tuple_writer{1}.tag(6).bytes();
    values_tuple tuple;
    EXPECT_FALSE(tuple.adopt(view(bytes)));

    const std::uint8_t * cursor = bytes.data() + 5;
    std::uint32_t left = 1;
    EXPECT_FALSE(values_tuple::check_next(cursor, left));
    EXPECT_EQ(cursor, bytes.data() + 6) << "stops after the tag";
    EXPECT_EQ(left, 0u);

    key_value value{std::int64_t{3}};
    cursor = bytes.data() + 5, left = 1;
    EXPECT_FALSE(values_tuple::deserialize_next(value, cursor, left));
    EXPECT_EQ(value, key_value{std::int64_t{3}});
    partial_result result;
    cursor = bytes.data() + 5, left = 1;
    EXPECT_FALSE(values_tuple::deserialize_next(result, cursor, left));
    EXPECT_EQ(result.index(), 0u);
    key_values values;
    cursor = bytes.data() + 5, left = 1;
    EXPECT_FALSE(values_tuple::deserialize_next(values, cursor, left));
    EXPECT_TRUE(values.empty());

    // Inside an adopted tuple whose bytes changed afterwards.
    auto changed = tuple_writer{2}.int64(1).int64(2).bytes();
    ASSERT_TRUE(tuple.adopt(view(changed)));
    changed[14] = 6;
    EXPECT_FALSE(tuple.valid());
    EXPECT_FALSE(tuple.get(values));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(tuple.to_string(), "(1, )");
}

TEST(values_tuple, byte_values_and_their_lengths)
{
    EXPECT_FALSE(values_tuple{}.adopt(view(tuple_writer{1}.tag(4).raw(3, 4).tag('a').bytes())));
    EXPECT_FALSE(values_tuple{}.adopt(view(tuple_writer{1}.tag(4).raw(0, 3).bytes())));

    const auto bytes = tuple_writer{1}.text("").bytes();
    const values_tuple tuple = adopted(bytes);
    key_values values;
    ASSERT_TRUE(tuple.get(values));
    ASSERT_EQ(values.size(), 1u);
    const auto & buffer = std::get<yvo::shared_buffer>(values[0]);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer->data(), nullptr);
    EXPECT_EQ(tuple.to_string(), "('')");
}

TEST(values_tuple, bare_tags_adopt_and_decode_but_are_not_valid)
{
    const auto bytes = tuple_writer{2}.none().none().bytes();
    ASSERT_EQ(bytes.size(), 7u);
    const values_tuple tuple = adopted(bytes);
    key_values values;
    EXPECT_TRUE(tuple.get(values));
    EXPECT_EQ(values.size(), 2u);
    EXPECT_FALSE(tuple.valid());
    EXPECT_EQ(tuple.to_string(), "(, )");
}

TEST(values_tuple, text_forms)
{
    const struct
    {
        std::vector<std::uint8_t> bytes;
        const char * text;
    } cases[] = {
        {tuple_writer{1}.text(std::string_view{"abc\0", 4}).bytes(), "('abc')"},
        {tuple_writer{1}.text("\x61\x01").bytes(), "('0x610x01')"},
        {tuple_writer{1}.text("\x01\xFF").bytes(), "('0x010xff')"},
        {tuple_writer{1}.text(std::string_view{"\x01\0", 2}).bytes(), "('0x010x00')"},
        {tuple_writer{1}.text(std::string_view{"\0", 1}).bytes(), "('')"},
        {tuple_writer{1}.text("a\tb\r\n").bytes(), "('a\tb\r\n')"},
        {tuple_writer{1}.interval(10, 0, 20, 500).bytes(), "([10.0, 20.500))"},
        {tuple_writer{1}.timestamp(1, 5).bytes(), "(1.5)"},
        {tuple_writer{1}.timestamp(-3, -7).bytes(), "(-3.-7)"},
        {tuple_writer{3}.float64(0.1).float64(2.0).float64(-1e300).bytes(), "(0.1, 2, -1e+300)"},
        {tuple_writer{3}.int64(-9).none().text("x").bytes(), "(-9, , 'x')"},
    };
    for (const auto & c : cases)
        EXPECT_EQ(adopted(c.bytes).to_string(), c.text);
}

TEST(values_tuple, decodes_into_key_values)
{
    const auto bytes = tuple_writer{6}
                           .none()
                           .interval(10, 0, 20, 500)
                           .int64(-7)
                           .float64(2.5)
                           .text("ab")
                           .timestamp(3, 4)
                           .bytes();
    key_values values{key_value{9.0}};
    ASSERT_TRUE(adopted(bytes).get(values));
    ASSERT_EQ(values.size(), 6u);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].index(), i);
    EXPECT_EQ(std::get<1>(values[1]), (yvo::time::interval{{10, 0}, {20, 500}}));
    EXPECT_EQ(std::get<2>(values[2]), -7);
    EXPECT_EQ(std::get<3>(values[3]), 2.5);
    EXPECT_EQ(std::get<4>(values[4])->view().as_string_view(), "ab");
    EXPECT_EQ(std::get<5>(values[5]), (yvo::timespec{3, 4}));
}

TEST(values_tuple, get_keeps_the_values_before_a_malformed_one)
{
    // The third value announces 9 bytes and has 1.
    const auto bytes = tuple_writer{3}.int64(1).int64(2).tag(4).raw(9, 4).tag('x').bytes();
    values_tuple tuple;
    ASSERT_FALSE(tuple.adopt(view(bytes)));
    auto changed = tuple_writer{3}.int64(1).int64(2).text("x").bytes();
    ASSERT_TRUE(tuple.adopt(view(changed)));
    changed[24] = 9; // the length field of the third value
    key_values values;
    EXPECT_FALSE(tuple.get(values));
    EXPECT_EQ(values.size(), 2u);
}

TEST(values_tuple, single_point_decoder)
{
    const auto bytes =
        tuple_writer{6}.interval(1, 2, 3, 4).int64(7).float64(1.5).text("ab").timestamp(8, 9).none().bytes();
    const std::uint8_t * cursor = bytes.data() + 5;
    std::uint32_t left = static_cast<std::uint32_t>(bytes.size() - 5);
    partial_result result;

    ASSERT_TRUE(values_tuple::deserialize_next(result, cursor, left));
    EXPECT_TRUE(std::holds_alternative<yvo::aggregation::invalid_result>(result));
    EXPECT_EQ(cursor, bytes.data() + 6) << "the interval's payload is not read";
    cursor += 32, left -= 32;

    ASSERT_TRUE(values_tuple::deserialize_next(result, cursor, left));
    ASSERT_EQ(result.index(), 5u);
    const auto & integer = std::get<yvo::data_point<std::int64_t>>(result);
    EXPECT_EQ(integer.value, 7);
    EXPECT_EQ(integer.count, 1u);
    EXPECT_TRUE(integer.timestamp.is_null());

    ASSERT_TRUE(values_tuple::deserialize_next(result, cursor, left));
    ASSERT_EQ(result.index(), 4u);
    EXPECT_EQ(std::get<yvo::data_point<double>>(result).value, 1.5);

    ASSERT_TRUE(values_tuple::deserialize_next(result, cursor, left));
    ASSERT_EQ(result.index(), 3u);
    EXPECT_EQ(std::get<yvo::data_point<yvo::shared_buffer>>(result).value->view().as_string_view(), "ab");

    ASSERT_TRUE(values_tuple::deserialize_next(result, cursor, left));
    ASSERT_EQ(result.index(), 6u);
    EXPECT_EQ(std::get<yvo::data_point<yvo::timespec>>(result).value, (yvo::timespec{8, 9}));

    ASSERT_TRUE(values_tuple::deserialize_next(result, cursor, left));
    EXPECT_EQ(result.index(), 0u);
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(values_tuple::deserialize_next(result, cursor, left));

    std::uint32_t short_left = 5;
    const auto truncated = tuple_writer{1}.int64(7).bytes();
    cursor = truncated.data() + 5;
    result = yvo::aggregation::invalid_result{};
    EXPECT_FALSE(values_tuple::deserialize_next(result, cursor, short_left));
    EXPECT_EQ(result.index(), 2u) << "unchanged on failure";
}

TEST(values_tuple, clones_go_to_the_arena)
{
    yvo::memory_arena arena;
    EXPECT_TRUE(clone_values_tuple(arena, values_tuple{}).empty());
    EXPECT_EQ(arena.blocks(), nullptr);

    const auto large = tuple_writer{1}.text(std::string(3000 - 10, 'x')).bytes();
    ASSERT_EQ(large.size(), 3000u);
    const values_tuple copy = clone_values_tuple(arena, adopted(large));
    ASSERT_NE(arena.blocks(), nullptr);
    ASSERT_EQ(arena.blocks()->size(), 1u);
    EXPECT_EQ(arena.blocks()->back()->size(), 3000u);
    EXPECT_EQ(copy.data(), arena.blocks()->back()->data());
    EXPECT_EQ(copy.to_string(), adopted(large).to_string());

    const auto small = tuple_writer{1}.text(std::string(10, 'y')).bytes();
    ASSERT_EQ(small.size(), 20u);
    values_tuple second;
    ASSERT_TRUE(second.adopt(arena, view(small)));
    ASSERT_EQ(arena.blocks()->size(), 2u);
    EXPECT_EQ(arena.blocks()->back()->size(), 6000u);
    EXPECT_EQ(second.to_string(), "('yyyyyyyyyy')");
}

} // namespace YVO_FILE_ID
