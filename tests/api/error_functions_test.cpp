#include <yvo/error.h>

#include "errors/error_string.hpp"

#include <gtest/gtest.h>

// The exported function is the library's table, for every origin, severity
// and a sweep of numbers.
namespace YVO_FILE_ID {

TEST(yvo_error, returns_the_library_text_of_every_code)
{
    for (yvo_error_t origin = 0; origin <= 0xF; ++origin) {
        for (yvo_error_t severity = 0; severity <= 3; ++severity) {
            for (yvo_error_t number = 0; number <= 0x50; ++number) {
                const yvo_error_t code = (origin << 28) | (severity << 24) | number;
                ASSERT_STREQ(yvo_error(code), yvo::client::error_string(code)) << std::hex << code;
            }
        }
    }
    EXPECT_STREQ(yvo_error(yvo_e_uninitialized), "Uninitialized error variable.");
}

} // namespace YVO_FILE_ID
