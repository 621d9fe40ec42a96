#include "util/utf8.hpp"

#include <gtest/gtest.h>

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

} // namespace YVO_FILE_ID
