#include "language/grammar/keyword_table.hpp"
#include "language/grammar/parse_context.hpp"

#include <gtest/gtest.h>

#include <tuple>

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
    for (const auto & [text, matched, value, end] : cases) {
        std::string_view sink;
        parse_context context{text, &sink};
        letter got = letter::c;
        EXPECT_EQ(table.parse(context, got), matched) << text;
        if (matched) {
            EXPECT_EQ(got, value) << text;
        }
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
    try {
        spaced.expect(false, "\"y\"");
        FAIL();
    } catch (const grammar::expectation_failure & failure) {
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

// The character classes and case folding, over every byte, beside their
// definitions written out.
TEST(parse_context, classifies_every_byte)
{
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool upper = i >= 'A' && i <= 'Z';
        const bool lower = i >= 'a' && i <= 'z';
        EXPECT_EQ(grammar::is_blank(c), i == ' ' || (i >= '\t' && i <= '\r')) << i;
        EXPECT_EQ(grammar::is_digit(c), i >= '0' && i <= '9') << i;
        EXPECT_EQ(grammar::is_alpha(c), upper || lower) << i;
        EXPECT_EQ(grammar::to_lower(c), upper ? static_cast<char>(i + 32) : c) << i;
        for (const char word_char : {'a', 'z', 'A', '_', '@', '[', '0', '\xe1'}) {
            const bool same = grammar::to_lower(c) == grammar::to_lower(word_char);
            EXPECT_EQ(parse_context::same_no_case(c, word_char), same) << i << ' ' << word_char;
        }
    }
}

// Lookups read only the words of the input's first character, longest first:
// the longest word wins whatever the order the words were given in, and a
// word of another first character never shadows one.
TEST(keyword_set, finds_the_longest_word_of_the_first_character)
{
    const keyword_set<int> words{{"in", 1}, {"INT64", 2}, {"int", 3}, {"In", 4},
                                 {"<", 5},  {"<=", 6},    {"x", 7},   {"\xe9t\xe9", 8}};
    const std::tuple<std::string_view, bool, bool, int, std::size_t> cases[] = {
        // text, folded, matched, value, end
        {"int64 ", true, true, 2, 5},     {"INT6", true, true, 3, 3}, {"iN", true, true, 1, 2},
        {"<=>", true, true, 6, 2},        {"<>", true, true, 5, 1},   {"x", true, true, 7, 1},
        {"\xe9t\xe9!", true, true, 8, 3}, {"y", true, false, 0, 0},   {"", true, false, 0, 0},
        {"Int", false, false, 0, 0},      {"int", false, true, 3, 3}, {"inT", false, true, 1, 2},
    };
    for (const auto & [text, folded, matched, value, end] : cases) {
        parse_context context{text, nullptr};
        int got = 0;
        EXPECT_EQ(words.match(context, got, folded), matched) << text;
        EXPECT_EQ(got, value) << text;
        EXPECT_EQ(static_cast<std::size_t>(context.pos - context.first), end) << text;
    }

    int got = 0;
    EXPECT_TRUE(words.match_exactly("IN", got));
    EXPECT_EQ(got, 1); // "In" came after "in": the first value stays
    EXPECT_TRUE(words.match_exactly("Int64", got));
    EXPECT_EQ(got, 2);
    EXPECT_FALSE(words.match_exactly("int6", got));
    EXPECT_FALSE(words.match_exactly("", got));

    const keyword_set<int> with_empty{{"ab", 1}, {"", 2}};
    parse_context context{"ax", nullptr};
    EXPECT_TRUE(with_empty.match(context, got));
    EXPECT_EQ(got, 2);
    EXPECT_EQ(context.pos, context.first);
    EXPECT_TRUE(with_empty.match_exactly("", got));
    EXPECT_EQ(got, 2);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
