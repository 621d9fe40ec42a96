#include "language/grammar/keyword_table.hpp"
#include "language/grammar/parse_context.hpp"

#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

using grammar::parse_context;

enum class letter
{
    a,
    b,
    c
};

TEST(symbols_parser, describes_its_rows)
{
    using table = symbols_parser<letter>;
    EXPECT_EQ(table("x", {{"a", letter::a}, {"b", letter::b}, {"c", letter::c}}).description(),
              "x (one of A, B or C)");
    EXPECT_EQ(table("x", {{"a", letter::a}, {"b", letter::b}}).description(), "x (one of A or B)");
    EXPECT_EQ(table("x", {{"k", letter::a}}).description(), "x (one of K)");
    EXPECT_EQ(table("x", std::initializer_list<table::row>{}).description(), "x (one of ");
}

TEST(symbols_parser, takes_the_longest_row_in_any_case)
{
    const symbols_parser<letter> table{"t", {{"int", letter::a}, {"INT64", letter::b}, {"Int", letter::c}}};
    EXPECT_EQ(table.description(), "t (one of INT, INT64 or INT)");
    const std::tuple<std::string_view, bool, letter, std::size_t> cases[] = {
        {"int64", true, letter::b, 5}, {"  INTX", true, letter::a, 5}, {"Int", true, letter::a, 3},
        {" in", false, letter::a, 0},  {"", false, letter::a, 0},
    };
    for (const auto & [text, matched, value, end] : cases)
    {
        std::string_view sink;
        parse_context context{text, &sink};
        letter got = letter::c;
        EXPECT_EQ(table.parse(context, got), matched) << text;
        if (matched) EXPECT_EQ(got, value) << text;
        EXPECT_EQ(static_cast<std::size_t>(context.pos - context.first), end) << text;
        EXPECT_EQ(sink, table.description());
    }
}

TEST(parse_context, keeps_the_specified_positions_of_failed_elements)
{
    parse_context context{"  FROMAGE", nullptr};
    EXPECT_FALSE(context.whole_word("from"));
    EXPECT_EQ(context.pos, context.first);
    EXPECT_TRUE(context.no_case("from"));
    EXPECT_FALSE(context.character('x'));
    EXPECT_EQ(context.pos - context.first, 6);

    parse_context spaced{"  x", nullptr};
    EXPECT_FALSE(spaced.character('y'));
    EXPECT_EQ(spaced.pos - spaced.first, 2);
    try
    {
        spaced.expect(false, "\"y\"");
        FAIL();
    }
    catch (const grammar::expectation_failure & failure)
    {
        EXPECT_EQ(failure.where(), spaced.first + 2);
        EXPECT_EQ(failure.what_text(), "\"y\"");
    }
}

TEST(parse_context, reads_bounded_numbers)
{
    parse_context context{"2560 99999999999999999999 -128 -129", nullptr};
    std::uint8_t byte = 0;
    EXPECT_FALSE(context.raw_unsigned(byte, 1, 3)); // 256 does not fit a byte
    std::uint16_t wide = 0;
    EXPECT_TRUE(context.raw_unsigned(wide, 1, 3));
    EXPECT_EQ(wide, 256);
    EXPECT_TRUE(context.raw_character('0'));
    context.skip();
    std::uint64_t big = 0;
    EXPECT_FALSE(context.raw_unsigned(big));
    context.pos += 20;
    context.skip();
    std::int8_t small = 0;
    EXPECT_TRUE(context.raw_signed(small));
    EXPECT_EQ(small, -128);
    context.skip();
    EXPECT_FALSE(context.raw_signed(small));
}

TEST(parse_context, bounds_nesting_with_an_expectation_failure)
{
    std::string_view sink;
    parse_context context{"", &sink};
    auto descend = [&](auto & self, int level) -> void {
        parse_context::nesting guard{context};
        if (level > 0) self(self, level - 1);
    };
    EXPECT_NO_THROW(descend(descend, parse_context::max_depth - 1));
    EXPECT_THROW(descend(descend, parse_context::max_depth), grammar::expectation_failure);
    EXPECT_EQ(sink, parse_context::too_deep);
    EXPECT_NO_THROW(descend(descend, parse_context::max_depth - 1));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
