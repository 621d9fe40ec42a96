#include "time/duration.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace YVO_FILE_ID {

using namespace std::chrono_literals;
using ts = yvo::timespec;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

TEST(timespec, null_has_both_fields_at_the_smallest_value)
{
    EXPECT_EQ(ts::null().tv_sec, min64);
    EXPECT_EQ(ts::null().tv_nsec, min64);
    EXPECT_TRUE(ts::null().is_null());
    EXPECT_FALSE(ts{}.is_null());
}

TEST(timespec, ordered_by_seconds_then_nanoseconds)
{
    EXPECT_LT((ts{1, 999'999'999}), (ts{2, 0}));
    EXPECT_LT((ts{2, 0}), (ts{2, 1}));
    EXPECT_EQ((ts{2, 1}), (ts{2, 1}));
}

TEST(timespec, subtraction_of_a_larger_span_floors_at_zero)
{
    EXPECT_EQ((ts{5, 0} -= std::chrono::nanoseconds{6s}), (ts{0, 0}));
    EXPECT_EQ((ts{5, 0} -= std::chrono::nanoseconds{5s}), (ts{0, 0}));
    EXPECT_EQ((ts{-5, 0} -= 1ns), (ts{0, 0}));
    EXPECT_EQ((ts{5, 0} -= 6000ms), (ts{0, 0}));
}

TEST(timespec, adding_negative_spans_goes_below_the_epoch)
{
    EXPECT_EQ((ts{-5, 0} += -1ns), (ts{-6, 999'999'999}));
    EXPECT_EQ((ts{0, 0} -= -1500ms), (ts{1, 500'000'000}));
    EXPECT_EQ((ts{0, 0} += -1500ms), (ts{-2, 500'000'000}));
}

TEST(timespec, subtraction_of_a_timestamp_compares_seconds_only)
{
    EXPECT_EQ((ts{5, 100} -= ts{5, 200}), (ts{-1, 999'999'900}));
    EXPECT_EQ((ts{5, 100} -= ts{6, 0}), (ts{0, 0}));
    EXPECT_EQ((ts{5, 100} -= ts{0, 0}), (ts{5, 100}));
    EXPECT_EQ((ts{7, 100} -= ts{5, 200}), (ts{1, 999'999'900}));
}

TEST(timespec, carries_nanoseconds)
{
    EXPECT_EQ((ts{5, 999'999'999} += 1ns), (ts{6, 0}));
    EXPECT_EQ((ts{6, 0} -= 1ns), (ts{5, 999'999'999}));
    EXPECT_EQ((ts{0, 600'000'000} += 1500ms), (ts{2, 100'000'000}));
    EXPECT_EQ((ts{1, 600'000'000} += ts{2, 700'000'000}), (ts{4, 300'000'000}));
    EXPECT_EQ((ts{3, 0} += 0ns), (ts{3, 0}));
}

// The extreme spans must give their documented results without signed
// overflow (the sanitizer build traps on it).
TEST(timespec, extreme_spans_do_not_overflow)
{
    ts t{0, 0};
    t += std::chrono::nanoseconds{min64};
    EXPECT_EQ(t, (ts{-9'223'372'037, 145'224'192}));

    ts u{0, 0};
    u -= std::chrono::nanoseconds{min64};
    EXPECT_EQ(u, (ts{9'223'372'036, 854'775'808}));

    ts v{max64, 999'999'999};
    v += 1ns; // seconds wrap, as two's complement, never undefined
    EXPECT_EQ(v, (ts{min64, 0}));

    // No special case for the null timestamp: its fields carry and wrap.
    ts n = ts::null();
    n += 1ns;
    EXPECT_EQ(n, (ts{9'223'372'027'631'403'771, 145'224'193}));
    ts m = ts::null();
    m -= ts{1, 0};
    EXPECT_EQ(m, ts{}); // seconds below o's seconds
    ts k{0, 0};
    k -= std::chrono::milliseconds{min64};
    EXPECT_EQ(k, (ts{9'223'372'036'854'775, 808'000'000}));
}

TEST(duration, parts)
{
    EXPECT_TRUE(yvo::time::duration{}.is_zero());
    EXPECT_TRUE((yvo::time::duration{0, 1}.has_date_part()));
    EXPECT_FALSE((yvo::time::duration{0, 1}.has_time_part()));
    EXPECT_TRUE((yvo::time::duration{0, 0, 0, 0, 1}.has_time_part()));
}

TEST(interval, empty_only_when_begin_equals_end)
{
    EXPECT_TRUE((yvo::time::interval{{5, 1}, {5, 1}}.empty()));
    EXPECT_FALSE((yvo::time::interval{{5, 1}, {5, 2}}.empty()));
    EXPECT_FALSE((yvo::time::interval{{6, 0}, {5, 0}}.empty()));
    EXPECT_LT((yvo::time::interval{{1, 0}, {9, 0}}), (yvo::time::interval{{2, 0}, {3, 0}}));
    EXPECT_LT((yvo::time::interval{{1, 0}, {3, 0}}), (yvo::time::interval{{1, 0}, {4, 0}}));
}

} // namespace YVO_FILE_ID
