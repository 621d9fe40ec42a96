#include "time/ascii_digit.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

// Exactly the ten bytes '0' to '9' are digits: not their neighbours, not the
// bytes above 127 (negative as a char), not NUL.
TEST(ascii_digit, only_the_ten_decimal_digits)
{
    int digits = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool expected = byte >= '0' && byte <= '9';
        EXPECT_EQ(yvo::util::is_digit(c), expected) << byte;
        digits += yvo::util::is_digit(c) ? 1 : 0;
    }
    EXPECT_EQ(digits, 10);
    static_assert(yvo::util::is_digit('7') && !yvo::util::is_digit('/') && !yvo::util::is_digit(':'));
}

} // namespace YVO_FILE_ID
