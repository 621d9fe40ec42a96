#include "language/grammar/identifiers.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

// The outcome of one lexeme on a text: nullopt for a soft failure, the
// failure offset for an expectation failure.
struct outcome
{
    bool matched{false};
    std::string value;
    std::size_t end{0};
    std::optional<std::size_t> thrown_at;
};

template <typename Rule> outcome run(Rule rule, std::string_view text)
{
    parse_context context{text, nullptr};
    outcome result;
    try {
        result.matched = rule(context, result.value);
    } catch (const expectation_failure & failure) {
        result.thrown_at = static_cast<std::size_t>(failure.where() - context.first);
    }
    result.end = static_cast<std::size_t>(context.pos - context.first);
    return result;
}

struct lexeme_case
{
    std::string_view text;
    bool matched;
    std::string value;
    std::size_t end;
    std::optional<std::size_t> thrown_at{};
};

TEST(identifier_strings, read_bare_and_quoted_names)
{
    const lexeme_case cases[] = {
        {"_x", true, "_x", 2},           {"$x", true, "$x", 2},
        {"x1$ y", true, "x1$", 3},       {"1x", false, "", 0},
        {"$TABLE", true, "$table", 6},   {"$Timestamp", true, "$timestamp", 10},
        {"TABLE", true, "TABLE", 5},     {"\"$TABLE\"", true, "$TABLE", 8},
        {"\"a b.c\"", true, "a b.c", 7}, {"\"a\\\"b\"", true, "a\"b", 6},
        {"\"a\\\\b\"", true, "a\\b", 6}, {"\"a\\nb\"", true, "anb", 6},
        {"abc\xc3\xa9", true, "abc", 3}, {"\"\"", false, "", 1, 1},
        {"\"abc", false, "", 4, 4},      {"", false, "", 0},
    };
    for (const auto & c : cases) {
        const auto got = run(parse_identifier_string, c.text);
        EXPECT_EQ(got.matched, c.matched) << c.text;
        EXPECT_EQ(got.thrown_at, c.thrown_at) << c.text;
        if (c.matched) {
            EXPECT_EQ(got.value, c.value) << c.text;
        }
        if (!c.thrown_at) {
            EXPECT_EQ(got.end, c.end) << c.text;
        }
    }
}

TEST(quoted_strings, read_single_quoted_text)
{
    const lexeme_case cases[] = {
        {"''", true, "", 2},        {"'a\\'b'", true, "a'b", 6}, {"'a\\nb'", true, "anb", 6},
        {"'a''b'", true, "a", 3},   {"a", false, "", 0},         {"'abc", false, "", 4, 4},
        {"'ab\\", false, "", 4, 4},
    };
    for (const auto & c : cases) {
        const auto got = run(parse_quoted_string, c.text);
        EXPECT_EQ(got.matched, c.matched) << c.text;
        EXPECT_EQ(got.thrown_at, c.thrown_at) << c.text;
        if (c.matched) {
            EXPECT_EQ(got.value, c.value) << c.text;
        }
        if (!c.thrown_at) {
            EXPECT_EQ(got.end, c.end) << c.text;
        }
    }
}

TEST(qualified_identifiers, take_one_qualifier_level)
{
    parse_context context{"t.c", nullptr};
    identifier value;
    ASSERT_TRUE(parse_qualified_identifier(context, value));
    EXPECT_EQ(value.qualifier, "t");
    EXPECT_EQ(value.name, "c");
    EXPECT_FALSE(value.qualifier_id.is_null());
    EXPECT_EQ(value.qualifier_id, identifier(std::string{"t"}, std::string{"other"}).qualifier_id);
    EXPECT_EQ(value.str(), "t.c");

    parse_context plain{"c", nullptr};
    ASSERT_TRUE(parse_qualified_identifier(plain, value));
    EXPECT_TRUE(value.qualifier.empty());
    EXPECT_TRUE(value.qualifier_id.is_null());

    parse_context three{"a.b.c", nullptr};
    ASSERT_TRUE(parse_qualified_identifier(three, value));
    EXPECT_EQ(value.str(), "a.b");
    EXPECT_EQ(three.pos - three.first, 3);

    parse_context quoted{"\"my t\".\"my c\"", nullptr};
    ASSERT_TRUE(parse_qualified_identifier(quoted, value));
    EXPECT_EQ(value.qualifier, "my t");
    EXPECT_EQ(value.name, "my c");

    for (std::string_view text : {"t. c", "t."}) {
        parse_context dangling{text, nullptr};
        EXPECT_THROW(parse_qualified_identifier(dangling, value), expectation_failure) << text;
    }

    parse_context spaced{"t .c", nullptr};
    ASSERT_TRUE(parse_qualified_identifier(spaced, value));
    EXPECT_EQ(value.name, "t");
    EXPECT_EQ(spaced.pos - spaced.first, 1);
}

TEST(grantee_lists, read_names_separated_by_commas)
{
    parse_context context{"a , b,\"c d\" , 1", nullptr};
    std::vector<std::string> names;
    ASSERT_TRUE(parse_grantee_list(context, names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c d"}));
    EXPECT_EQ(std::string_view(context.pos), " , 1");
}

TEST(identifiers, print_with_their_json_path)
{
    identifier value{std::string{"t"}, std::string{"doc"}};
    value.json_path = {std::string{"a"}, 0, std::string{"b"}, -1};
    EXPECT_EQ(value.str(), "t.doc::JSON->'a'->0->'b'->>-1");
    EXPECT_EQ(fmt::format("{}", identifier{std::string{"c"}}), "c");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
