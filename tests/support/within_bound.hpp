#pragma once

// The test's check of a time bound (support/time_bound.hpp):
//   EXPECT_TRUE(yvo::test::within(took, bound)) << c.name;
// fails with the time, the bound and what the bound is made of.

#include "support/time_bound.hpp"

#include <gtest/gtest.h>

namespace yvo::test {

inline ::testing::AssertionResult within(std::chrono::nanoseconds took, const time_bound & bound)
{
    const auto over = exceeded(took, bound);
    if (over.empty()) return ::testing::AssertionSuccess() << "took " << milliseconds_text(took);
    return ::testing::AssertionFailure() << over;
}

} // namespace yvo::test
