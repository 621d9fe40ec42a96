#include "errors/query_error.hpp"
#include "log_capture.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/query/condition_codec.hpp"
#include "support/small_stack.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::aggregation_type;
using yvo::test::bytes;
using yvo::test::concat;
using condition_codec = yvo::serialization::codec<conditional_expression>;
namespace serialization = yvo::serialization;

bytes text(std::string_view value)
{
    bytes out{static_cast<std::uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

const bytes timestamp_column = concat({{0x07, 0x00}, text("$timestamp")});

conditional_expression column(std::string name)
{
    return identifier{std::move(name)};
}

template <typename T> conditional_expression set_of(std::vector<T> values)
{
    return condition_set<T>{ordered_set<T>::from(std::move(values))};
}

find_request sample_find()
{
    find_request request;
    request.criteria.emplace_back(find_request::tag{{std::string{"x"}}});
    request.criteria.emplace_back(find_request::negation<find_request::tag>{{{identifier{"$table"}}}});
    request.criteria.emplace_back(find_request::entry_type{yvo::kernel::entry_type::ts});
    request.criteria.emplace_back(find_request::prefix{"p"});
    request.criteria.emplace_back(find_request::suffix{"s"});
    request.recursive = true;
    return request;
}

identifier json_column()
{
    identifier value{"t", "c"};
    value.json_path = {std::string{"k"}, std::int32_t{3}};
    return value;
}

struct golden
{
    const char * what;
    conditional_expression value;
    bytes wire;
};

// Every alternative's wire form, written out from the layout: the index
// byte, then the body; operands follow their operation, left first.
std::vector<golden> goldens()
{
    return {
        {"null", null_value{}, {0x00}},
        {"int64 -1", std::int64_t{-1}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"double 1.5", 1.5, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
        {"true", true, {0x03, 0x80}},
        {"false", false, {0x03, 0x04}},
        {"timestamp before the epoch",
         yvo::timespec{-1, 5},
         {0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05}},
        {"string", std::string{"ab"}, {0x05, 0x02, 0x61, 0x62}},
        {"case-insensitive pattern", regex{false, "a.*"}, {0x06, 0x04, 0x03, 0x61, 0x2E, 0x2A}},
        {"plain column", column("$timestamp"), timestamp_column},
        {"qualified column with a JSON path",
         json_column(),
         {0x07, 0x01, 0x74, 0x01, 0x63, 0xFF, 0xFE, 0x02, 0x00, 0x01, 0x6B, 0x01, 0x03, 0x00, 0x00, 0x00}},
        {"FIND request", sample_find(),
         concat({{0x08, 0x05},
                 {0x00, 0x01, 0x00, 0x01, 0x78},
                 {0x01, 0x01, 0x01, 0x00},
                 text("$table"),
                 {0x02, 0x12},
                 {0x03, 0x01, 0x70},
                 {0x04, 0x01, 0x73},
                 {0x80}})},
        {"integer set",
         set_of<std::int64_t>({2, 1, 2}),
         {0x09, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"double set", set_of<double>({2.5}), {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0x04, 0x40}},
        {"timestamp set",
         set_of<yvo::timespec>({{1, 2}}),
         {0x0B, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"string set", set_of<std::string>({"bc", "a"}), {0x0C, 0x02, 0x01, 0x61, 0x02, 0x62, 0x63}},
        {"$timestamp > 10", make_condition(greater{}, column("$timestamp"), std::int64_t{10}),
         concat({{0x13}, timestamp_column, {0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0}})},
        {"a = 1 AND b < 2",
         make_condition(and_{}, make_condition(equal{}, column("a"), std::int64_t{1}),
                        make_condition(less{}, column("b"), std::int64_t{2})),
         {0x0D, 0x0F, 0x07, 0x00, 0x01, 0x61, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0,
          0x11, 0x07, 0x00, 0x01, 0x62, 0x01, 0x02, 0,    0, 0, 0, 0, 0, 0}},
        {"NOT false", make_condition(not_{}, false), {0x15, 0x03, 0x04}},
        {"cast to milliseconds", make_condition(cast{cast_type::epoch_ms}, column("$timestamp")),
         concat({{0x16, 0x03}, timestamp_column})},
        {"sum(x)",
         make_condition(aggregation_op{aggregation_type::sum}, column("x")),
         {0x17, 0x09, 0x00, 0x07, 0x00, 0x01, 0x78}},
        {"x IN (1, 2)",
         make_condition(in_{}, column("x"), set_of<std::int64_t>({1, 2})),
         {0x24, 0x07, 0x00, 0x01, 0x78, 0x09, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"x IS NULL", make_condition(is_null{}, column("x")), {0x26, 0x07, 0x00, 0x01, 0x78}},
        {"AT TIME ZONE", make_condition(at_time_zone{"UTC"}, column("$timestamp")),
         concat({{0x27, 0x03, 0x55, 0x54, 0x43}, timestamp_column})},
        {"text match",
         make_condition(insensitive_match{}, column("s"), regex{false, "x"}),
         {0x22, 0x07, 0x00, 0x01, 0x73, 0x06, 0x04, 0x01, 0x78}},
    };
}

// Encodes into a scratch area of exactly the codec's byte bound and a list
// reserved to its piece bound: the bounds must hold for every form.
bytes encode_within_bounds(const conditional_expression & value)
{
    std::size_t pieces = 0;
    std::size_t scratch_bytes = 0;
    condition_codec::required(pieces, scratch_bytes, value);
    std::vector<std::uint8_t> area(scratch_bytes);
    serialization::scratch_view scratch{area.data(), area.size()};
    serialization::growable_buffer_list list;
    condition_codec::encode(list, scratch, value);
    EXPECT_LE(list.size(), pieces);
    bytes out;
    for (const auto & piece : list) {
        const auto * p = static_cast<const std::uint8_t *>(piece.data());
        out.insert(out.end(), p, p + piece.size());
    }
    return out;
}

TEST(condition_codec, wire_forms_of_every_alternative)
{
    for (const auto & c : goldens()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode_within_bounds(c.value), c.wire);

        conditional_expression decoded{std::string{"stale"}};
        std::size_t consumed = 0;
        EXPECT_FALSE(yvo::test::decode_from(c.wire, decoded, &consumed));
        EXPECT_EQ(consumed, c.wire.size());
        EXPECT_EQ(decoded, c.value);
        EXPECT_EQ(decoded.index(), c.value.index());
    }
}

TEST(condition_codec, decoded_values_are_whole)
{
    conditional_expression decoded;
    ASSERT_FALSE(yvo::test::decode_from(bytes{0x07, 0x01, 0x74, 0x01, 0x63}, decoded));
    const auto & qualified = std::get<identifier>(decoded.base());
    EXPECT_EQ(qualified.qualifier_id, yvo::compute_alias_id("t"));

    ASSERT_FALSE(yvo::test::decode_from(bytes{0x06, 0x04, 0x03, 0x61, 0x2E, 0x2A}, decoded));
    const auto & pattern = std::get<regex>(decoded.base());
    EXPECT_TRUE(pattern.compiled());
    EXPECT_TRUE(pattern.match("ABC"));

    // An identifier ends after its name unless the marker follows.
    ASSERT_FALSE(yvo::test::decode_from(bytes{0x07, 0x00, 0x01, 0x63, 0xFF}, decoded));
    EXPECT_TRUE(std::get<identifier>(decoded.base()).json_path.empty());
}

TEST(condition_codec, bounds_follow_the_tree)
{
    const struct
    {
        const char * what;
        conditional_expression value;
        std::size_t pieces;
        std::size_t bytes;
    } cases[] = {
        {"$timestamp > 10", make_condition(greater{}, column("$timestamp"), std::int64_t{10}), 8, 31},
        {"null", null_value{}, 1, 1},
        {"JSON path of two steps", json_column(), 1 + 6 + 6, 1 + 32 + 22},
        {"sum(x)", make_condition(aggregation_op{aggregation_type::sum}, column("x")), 1 + 2 + 5,
         1 + 11 + 21},
        {"cast", make_condition(cast{}, std::int64_t{1}), 1 + 1 + 2, 1 + 1 + 9},
        {"AT TIME ZONE", make_condition(at_time_zone{"UTC"}, std::int64_t{1}), 1 + 2 + 2, 1 + 10 + 9},
        {"integer set of 3", set_of<std::int64_t>({1, 2, 3}), 3, 1 + 10 + 24},
        {"FIND with one plain tag", find_request{{find_request::tag{{std::string{"x"}}}}, false},
         1 + 3 + 1 + 2 + 1 + 2, 1 + 21 + 1 + 20 + 1 + 10},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t pieces = 100;
        std::size_t bytes = 1000;
        condition_codec::required(pieces, bytes, c.value);
        EXPECT_EQ(pieces - 100, c.pieces);
        EXPECT_EQ(bytes - 1000, c.bytes);
    }
}

TEST(condition_codec, every_truncation_is_refused_and_changes_nothing)
{
    for (const auto & c : goldens()) {
        for (std::size_t length = 0; length < c.wire.size(); ++length) {
            // An identifier ends after its name unless the whole marker
            // follows: those two prefixes are complete values.
            if (std::string_view{c.what} == "qualified column with a JSON path" &&
                (length == 5 || length == 6))
                continue;
            SCOPED_TRACE(std::string{c.what} + " cut at " + std::to_string(length));
            const bytes cut(c.wire.begin(), c.wire.begin() + static_cast<std::ptrdiff_t>(length));
            conditional_expression decoded{std::string{"kept"}};
            const auto ec = yvo::test::decode_from(cut, decoded);
            EXPECT_EQ(ec, serialization::make_error_code(serialization::error::truncated_input));
            EXPECT_EQ(decoded, conditional_expression{std::string{"kept"}});
        }
    }
}

TEST(condition_codec, hostile_input_is_refused)
{
    using serialization::error;
    const bytes nan_bits{0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    const struct
    {
        const char * what;
        bytes wire;
        error expected;
    } cases[] = {
        {"index past the alternatives", {0x28}, error::inconsistent_result},
        {"index byte 0xFF", {0xFF}, error::inconsistent_result},
        {"operand with an undefined index", {0x0D, 0x03, 0x80, 0x30}, error::inconsistent_result},
        {"JSON step of kind 5",
         {0x07, 0x00, 0x01, 0x63, 0xFF, 0xFE, 0x02, 0x00, 0x01, 0x61, 0x05},
         error::inconsistent_result},
        {"FIND criterion of kind 7", {0x08, 0x01, 0x07, 0x80}, error::inconsistent_result},
        {"boolean byte 0x05", {0x03, 0x05}, error::unexpected_byte},
        {"integer set out of order",
         {0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0},
         error::unexpected_byte},
        {"integer set with a repeat",
         {0x09, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0},
         error::unexpected_byte},
        {"double set with a NaN", concat({{0x0A, 0x02}, nan_bits, nan_bits}), error::unexpected_byte},
        {"string set out of order", {0x0C, 0x02, 0x01, 0x62, 0x01, 0x61}, error::unexpected_byte},
        {"aggregation with parameters",
         {0x17, 0x09, 0x01, 0x00, 0x07, 0x00, 0x01, 0x78},
         error::unexpected_byte},
        {"set count beyond the input", {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}, error::truncated_input},
        {"string set count beyond the input",
         {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         error::truncated_input},
        {"text length beyond the input", {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x61}, error::truncated_input},
        {"JSON step count beyond the input",
         {0x07, 0x00, 0x01, 0x63, 0xFF, 0xFE, 0xFF, 0xFF, 0x03, 0x00},
         error::truncated_input},
        {"FIND count beyond the input", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x80}, error::truncated_input},
        {"LEB128 of eleven bytes", concat({{0x04}, bytes(11, 0xFF)}), error::truncated_input},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        conditional_expression decoded;
        EXPECT_EQ(yvo::test::decode_from(c.wire, decoded), serialization::make_error_code(c.expected));
        EXPECT_EQ(decoded.index(), 0u);
    }
}

// Patterns are refused as the parser refuses them, with query error 4: one
// that does not compile, and one longer than the engine is given.
TEST(condition_codec, patterns_refused_as_invalid_regular_expressions)
{
    static_assert(regex::max_pattern_size == 8192, "the lengths below are written for 8192");
    const auto pattern = [](bytes length, std::size_t size) {
        return concat({{0x06, 0x80}, length, bytes(size, 0x61)});
    };
    const auto invalid = make_error_code(yvo::query::error::invalid_regular_expression);
    struct pattern_case
    {
        const char * what;
        bytes wire;
        boost::system::error_code expected;
    };
    const pattern_case cases[] = {
        {"pattern that does not compile", {0x06, 0x80, 0x01, 0x28}, invalid},
        {"the longest pattern", pattern({0x80, 0x40}, 8192), {}},
        {"one byte longer", pattern({0x81, 0x40}, 8193), invalid},
        {"inside an operation", concat({{0x20}, timestamp_column, pattern({0x81, 0x40}, 8193)}), invalid},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        conditional_expression decoded;
        EXPECT_EQ(yvo::test::decode_from(c.wire, decoded), c.expected);
        EXPECT_EQ(decoded.index(), c.expected ? 0u : 6u);
    }
}

TEST(condition_codec, undefined_index_is_logged)
{
    yvo::test::log_capture capture;
    conditional_expression decoded;
    EXPECT_TRUE(yvo::test::decode_from(bytes{0x28}, decoded));
    const auto & messages = capture.messages();
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "cannot deserialize variant: index 40 is undefined"),
        messages.end())
        << ::testing::PrintToString(messages);
}

// A chain of operations takes no call depth to encode or decode; the
// decoder refuses nesting deeper than it lets a tree be released.
TEST(condition_codec, depth_of_nesting)
{
    const auto nested_nots = [](std::size_t depth) {
        bytes wire(depth, 0x15);
        wire.push_back(0x03);
        wire.push_back(0x80);
        return wire;
    };
    conditional_expression decoded;
    const std::size_t limit = condition_codec::max_decoded_depth;
    ASSERT_FALSE(yvo::test::decode_from(nested_nots(limit), decoded));
    EXPECT_EQ(encode_within_bounds(decoded), nested_nots(limit));
    EXPECT_EQ(yvo::test::decode_from(nested_nots(limit + 1), decoded),
              serialization::make_error_code(serialization::error::too_large));
    EXPECT_EQ(yvo::test::decode_from(nested_nots(1'000'000), decoded),
              serialization::make_error_code(serialization::error::too_large));

    conditional_expression chain = true;
    for (int i = 0; i < 2000; ++i)
        chain =
            make_condition(and_{}, std::move(chain), make_condition(equal{}, column("a"), std::int64_t{i}));
    const bytes wire = encode_within_bounds(chain);
    ASSERT_FALSE(yvo::test::decode_from(wire, decoded));
    EXPECT_EQ(decoded, chain);
}

// The parameter of a native function: one index byte, then a number, a
// duration (five numbers, years first) or a text.
// A tree as deep as the decoder accepts, of any shape, is decoded, printed,
// compared, encoded and dropped within the stack a caller's thread may have.
TEST(condition_codec, deepest_trees_run_on_a_small_stack)
{
    const std::size_t depth = condition_codec::max_decoded_depth;
    const bytes yes{0x03, 0x80};
    const bytes no{0x03, 0x04};
    struct shape
    {
        const char * what;
        bytes wire;
    };
    std::vector<shape> shapes;
    // NOT over NOT ...: each operation's one operand is the next.
    shapes.push_back({"a chain of NOT", concat({bytes(depth, 0x15), yes})});
    // AND along the left operands: the operations first, then the leaves.
    bytes left(depth, 0x0D);
    for (std::size_t i = 0; i <= depth; ++i)
        left.insert(left.end(), no.begin(), no.end());
    shapes.push_back({"AND nested on the left", left});
    // OR along the right operands: each operation, then its left leaf.
    bytes right;
    for (std::size_t i = 0; i < depth; ++i) {
        right.push_back(0x0E);
        right.insert(right.end(), no.begin(), no.end());
    }
    right.insert(right.end(), yes.begin(), yes.end());
    shapes.push_back({"OR nested on the right", right});

    for (const auto & c : shapes) {
        SCOPED_TRACE(c.what);
        yvo::test::run_on_stack(yvo::test::small_stack_size, [&] {
            conditional_expression decoded;
            ASSERT_FALSE(yvo::test::decode_from(c.wire, decoded));
            EXPECT_FALSE(decoded.print().empty());
            const conditional_expression copy = decoded;
            EXPECT_TRUE(copy == decoded);
            EXPECT_EQ(encode_within_bounds(decoded), c.wire);
            conditional_expression other;
            ASSERT_FALSE(yvo::test::decode_from(c.wire, other));
            EXPECT_TRUE(other == decoded);
        });
    }
}

TEST(native_function_parameter, wire_forms)
{
    using parameter = yvo::query::transformation_parameter;
    using yvo::serialization::error;
    yvo::time::duration month{};
    month.months = 1;
    const struct
    {
        const char * what;
        parameter value;
        bytes wire;
    } cases[] = {
        {"number", std::uint64_t{150}, {0x00, 0x96, 0x01}},
        {"one month", month, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"text", std::string{"ab"}, {0x02, 0x02, 0x61, 0x62}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(yvo::test::encoded(c.value), c.wire);
        parameter decoded;
        EXPECT_FALSE(yvo::test::decode_from(c.wire, decoded));
        EXPECT_EQ(decoded, c.value);
    }
    parameter decoded;
    EXPECT_EQ(yvo::test::decode_from(bytes{}, decoded),
              serialization::make_error_code(error::truncated_input));
    EXPECT_EQ(yvo::test::decode_from(bytes{0x03, 0x00}, decoded),
              serialization::make_error_code(error::inconsistent_result));
}

} // namespace YVO_FILE_ID
