#include "civil_time.hpp"

#include "time/slicer.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo::time;

TEST(allowed_sets, ranges_wrap_within_their_field)
{
    using detail::make_allowed_set;
    EXPECT_EQ(make_allowed_set(std::vector<month_range>{{11, 2}}), (detail::allowed_set{1, 2, 11, 12}));
    EXPECT_EQ(make_allowed_set(std::vector<month_range>{{4, 4}, {3, 5}}), (detail::allowed_set{3, 4, 5}));
    EXPECT_EQ(make_allowed_set(std::vector<weekday_range>{{5, 1}}), (detail::allowed_set{0, 1, 5, 6}));
    EXPECT_EQ(make_allowed_set(std::vector<weekday_range>{{0, 6}}).size(), 7u);
    EXPECT_EQ(make_allowed_set(std::vector<day_range>{{30, 31}, {1, 2}}),
              (detail::allowed_set{1, 2, 30, 31}));
    EXPECT_THROW(make_allowed_set(std::vector<day_range>{{0, 2}}), std::invalid_argument);
}

TEST(reframe, intersects_or_collapses_at_the_earlier_end)
{
    const interval a{{10, 0}, {20, 0}};
    EXPECT_EQ(reframe(a, {{15, 0}, {30, 0}}), (interval{{15, 0}, {20, 0}}));
    EXPECT_EQ(reframe(a, {{25, 0}, {30, 0}}), (interval{{20, 0}, {20, 0}}));
    EXPECT_EQ(reframe(a, {{0, 0}, {5, 0}}), (interval{{5, 0}, {5, 0}}));
}

TEST(slicer, keeps_only_the_first_run_within_the_interval)
{
    const slicer s({{1, 12}}, {{1, 5}}, {}, {});
    const interval i{utc(2024, 1, 3, 12), utc(2024, 1, 10, 12)}; // Wednesday noon to Wednesday noon
    EXPECT_EQ(s(i), (interval_list{{utc(2024, 1, 3, 12), utc(2024, 1, 6)},
                                   {utc(2024, 1, 8), utc(2024, 1, 10, 12)}}));
}

TEST(slicer, before_the_epoch)
{
    const slicer s({{12, 12}}, {{0, 6}}, {}, {});
    EXPECT_EQ(s({utc(1969, 11, 15), utc(1970, 1, 15)}), (interval_list{{utc(1969, 12, 1), utc(1970, 1, 1)}}));
}

} // namespace YVO_FILE_ID
