#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace YVO_FILE_ID {

using namespace std::string_view_literals;

TEST(utf8, accepts_well_formed_text)
{
    for (auto text : {""sv, "plain ascii"sv, "nul\0inside"sv, "caf\xC3\xA9"sv, "\xE2\x82\xAC"sv,
                      "\xF0\x9F\x98\x80"sv, "\xF4\x8F\xBF\xBF"sv, "\xED\x9F\xBF"sv, "\xEE\x80\x80"sv}) {
        EXPECT_TRUE(yvo::util::is_valid_utf8(text)) << testing::PrintToString(text);
    }
}

TEST(utf8, refuses_malformed_text)
{
    for (auto text : {
             "\x80"sv,             // lone continuation byte
             "\xC3"sv,             // truncated two-byte sequence
             "\xE2\x82"sv,         // truncated three-byte sequence
             "a\xF0\x9F\x98"sv,    // truncated four-byte sequence
             "\xC0\x80"sv,         // overlong zero
             "\xE0\x80\xAF"sv,     // overlong slash
             "\xED\xA0\x80"sv,     // surrogate U+D800
             "\xF4\x90\x80\x80"sv, // above U+10FFFF
             "\xF5\x80\x80\x80"sv, // byte that never starts a sequence
             "\xFF"sv,
             "ok\xC3\x28"sv, // continuation byte missing
         }) {
        EXPECT_FALSE(yvo::util::is_valid_utf8(text)) << testing::PrintToString(text);
    }
}

TEST(utf8, pointer_and_length_form)
{
    EXPECT_TRUE(yvo::util::is_valid_utf8(nullptr, 0));
    EXPECT_FALSE(yvo::util::is_valid_utf8(nullptr, 3));
    EXPECT_TRUE(yvo::util::is_valid_utf8("abc", 3));
    EXPECT_FALSE(yvo::util::is_valid_utf8("\xC3", 1));
}

TEST(utf8, ascii_texts)
{
    EXPECT_TRUE(yvo::util::is_ascii(""sv));
    EXPECT_TRUE(yvo::util::is_ascii("plain ascii, longer than a word\x7F"sv));
    EXPECT_FALSE(yvo::util::is_ascii("caf\xC3\xA9"sv));
    EXPECT_FALSE(yvo::util::is_ascii("eight by\x80"sv));
    EXPECT_FALSE(yvo::util::is_ascii("0123456789abcdef\xFF"sv));
}

// One code point a character; a byte that begins no valid sequence stands
// for itself, apart from every character.
TEST(utf8, code_points)
{
    const struct
    {
        std::string_view text;
        std::wstring points;
    } cases[] = {
        {""sv, L""},
        {"naive"sv, L"naive"},
        {"na\xC3\xAFve"sv, L"na\u00EFve"},
        {"\xE2\x82\xAC"sv, L"\u20AC"},
        {"\xF0\x9F\x98\x80!"sv, L"\U0001F600!"},
        {"nul\0inside"sv, std::wstring{L"nul\0inside", 10}},
        {"\x80"sv, L"\xDC80"},
        {"a\xFF"
         "b"sv,
         L"a\xDCFF"
         L"b"},
        {"\xC3"sv, L"\xDCC3"},
        {"\xC0\x80"sv, L"\xDCC0\xDC80"},
        {"\xED\xA0\x80"sv, L"\xDCED\xDCA0\xDC80"},
        {"\xF4\x90\x80\x80"sv, L"\xDCF4\xDC90\xDC80\xDC80"},
        {"ok\xC3\x28"sv, L"ok\xDCC3("},
    };
    std::wstring points = L"left over";
    for (const auto & c : cases) {
        yvo::util::decode_code_points(c.text, points);
        EXPECT_EQ(points, c.points) << testing::PrintToString(c.text);
    }
}

// Every character of the White_Space property is a space, whatever follows
// it; the characters next to them, the invisible ones that are no spaces
// (zero-width space, word joiner, byte-order mark) and broken sequences are
// not.
TEST(utf8, unicode_spaces)
{
    const struct
    {
        std::string_view text;
        std::size_t length;
    } cases[] = {
        {" x"sv, 1},
        {"\t"sv, 1},
        {"\n"sv, 1},
        {"\v"sv, 1},
        {"\f"sv, 1},
        {"\r"sv, 1},
        {"\xC2\x85"sv, 2},
        {"\xC2\xA0USER"sv, 2},
        {"\xE1\x9A\x80"sv, 3},
        {"\xE2\x80\x80"sv, 3},
        {"\xE2\x80\x8A"sv, 3},
        {"\xE2\x80\xA8"sv, 3},
        {"\xE2\x80\xA9"sv, 3},
        {"\xE2\x80\xAF"sv, 3},
        {"\xE2\x81\x9F"sv, 3},
        {"\xE3\x80\x80x"sv, 3},
        {""sv, 0},
        {"x"sv, 0},
        {"\x1F"sv, 0},
        {"\xC2\x84"sv, 0},
        {"\xC2\xA1"sv, 0},
        {"\xC2"sv, 0},
        {"\xA0"sv, 0},
        {"\xE2\x80\x8B"sv, 0},
        {"\xE2\x81\xA0"sv, 0},
        {"\xEF\xBB\xBF"sv, 0},
        {"\xE3\x80\x81"sv, 0},
        {"\xE3\x80"sv, 0},
        {"\xE0\x82\xA0"sv, 0},
    };
    for (const auto & c : cases)
        EXPECT_EQ(yvo::util::unicode_space_length(c.text), c.length) << testing::PrintToString(c.text);
}

} // namespace YVO_FILE_ID
