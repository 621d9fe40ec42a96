#include "language/parse/error_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::query {
namespace YVO_FILE_ID {

struct report_case
{
    std::string text;
    std::size_t where;
    std::string expected;
    std::string report;
};

TEST(handle_error, quotes_the_failing_line_with_a_caret)
{
    const report_case cases[] = {
        {"foo bar", 0, "statement", "At line 1: expected statement.\nfoo bar\n^"},
        {"select\n  foo bar", 9, "statement", "At line 2: expected statement.\n  foo bar\n  ^"},
        {"", 0, "statement", "At line 1: expected statement.\n\n^"},
        {"abc", 3, "x", "At line 1: expected x.\nabc\n   ^"},
        {"abcdefghijklm", 10, "column name", "At line 1: expected column name.\nabcdefghijklm\n          ^"},
        // Lines end at a carriage return; only line feeds count lines.
        {"a\r\nbc d\r\nx", 6, "y", "At line 2: expected y.\nbc d\n   ^"},
        {"a\rb c\rd", 4, "y", "At line 1: expected y.\na\\x0Db c\n       ^"},
        // A tab counts as one column.
        {"\tab", 2, "y", "At line 1: expected y.\n\tab\n  ^"},
        // A failure at a line break quotes the line it ends.
        {"ab\ncd", 2, "y", "At line 1: expected y.\nab\n  ^"},
    };
    for (const auto & c : cases) {
        std::string message = "old";
        handle_error(message, c.expected, c.text.data(), c.text.data() + c.text.size(),
                     c.text.data() + c.where, "<unnamed-rule>");
        EXPECT_EQ(message, c.report) << c.text;
    }
}

// The quoted line never carries a byte that would cut the report short for a
// C caller, rewrite a terminal line, or break a UTF-8 reader: such bytes show
// as \xHH, and the caret stays under the failing byte as shown.
TEST(handle_error, escapes_control_and_invalid_bytes_of_the_line)
{
    using namespace std::string_literals;
    const report_case cases[] = {
        {"a\0b c"s, 4, "y", "At line 1: expected y.\na\\x00b c\n       ^"},
        {"\x1B[2Jab"s, 5, "y", "At line 1: expected y.\n\\x1B[2Jab\n        ^"},
        {"a\x7F b"s, 3, "y", "At line 1: expected y.\na\\x7F b\n      ^"},
        // Not UTF-8: a lone continuation byte, a truncated sequence, an
        // overlong form, a surrogate and a code point past U+10FFFF.
        {"\x80 x"s, 2, "y", "At line 1: expected y.\n\\x80 x\n     ^"},
        {"\xC3 x"s, 2, "y", "At line 1: expected y.\n\\xC3 x\n     ^"},
        {"\xC0\xAF x"s, 3, "y", "At line 1: expected y.\n\\xC0\\xAF x\n         ^"},
        {"\xED\xA0\x80 x"s, 4, "y", "At line 1: expected y.\n\\xED\\xA0\\x80 x\n             ^"},
        {"\xF4\x90\x80\x80x"s, 4, "y", "At line 1: expected y.\n\\xF4\\x90\\x80\\x80x\n                ^"},
        // Well-formed UTF-8 is quoted as written, one space per byte.
        {"\xC3\xA9t\xC3\xA9 x"s, 6, "y", "At line 1: expected y.\n\xC3\xA9t\xC3\xA9 x\n      ^"},
        {"\xF0\x9F\x99\x82 x"s, 5, "y", "At line 1: expected y.\n\xF0\x9F\x99\x82 x\n     ^"},
        // A failure at a byte that is shown escaped points at its escape.
        {"ab\0"s, 2, "y", "At line 1: expected y.\nab\\x00\n  ^"},
        // Only the quoted line is escaped: a line feed still ends it.
        {"\0\nx\0"s, 3, "y", "At line 2: expected y.\nx\\x00\n ^"},
    };
    for (const auto & c : cases) {
        std::string message;
        handle_error(message, c.expected, c.text.data(), c.text.data() + c.text.size(),
                     c.text.data() + c.where, "<unnamed-rule>");
        EXPECT_EQ(message, c.report) << ::testing::PrintToString(c.text);
    }
}

TEST(handle_error, prints_the_description_when_nothing_was_recorded)
{
    const std::string text = "a;;";
    std::string message;
    handle_error(message, "", text.data(), text.data() + 3, text.data() + 2, "<eoi>");
    EXPECT_EQ(message, "At line 1: expected <eoi>.\na;;\n  ^");
}

TEST(handle_error, reports_line_zero_outside_the_text)
{
    const std::string text = "abc";
    std::string message;
    handle_error(message, "x", text.data(), text.data() + 3, text.data() + 4, "");
    EXPECT_EQ(message.rfind("At line 0: expected x.\n", 0), 0u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
