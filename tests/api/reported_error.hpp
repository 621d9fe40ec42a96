#pragma once

#include "api_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace yvo::api::test_support {

// What a refused call gives: its code, and the same code with `message` as
// the handle's last error.
struct reported_error
{
    yvo_error_t code;
    const char * message;
};

inline void expect_reported(yvo_handle_t handle, yvo_error_t got, const reported_error & expected)
{
    EXPECT_EQ(got, expected.code);
    EXPECT_EQ(last_error(handle), std::make_pair(expected.code, std::string{expected.message}));
}

} // namespace yvo::api::test_support
