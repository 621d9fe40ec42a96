#include "civil_time.hpp"

#include "time/local_time_instants.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <limits>

namespace YVO_FILE_ID {

using yvo::timespec;
using yvo::time::interval;
using yvo::time::interval_list;
using yvo::util::instants_before_local_time;

const interval from_epoch{{0, 0}, {95'617'584'000, 0}};

timespec with_nanoseconds(timespec t, std::int64_t nanoseconds)
{
    t.tv_nsec = nanoseconds;
    return t;
}

TEST(local_time_instants, around_the_changes_of_offset)
{
    const struct
    {
        const char * zone;
        timespec local;
        interval_list instants;
    } cases[] = {
        // 02:30 is read twice in Paris on 2024-10-27: at 00:30Z in summer
        // time, at 01:30Z in winter time, and earlier local times in between.
        {"Europe/Paris",
         utc(2024, 10, 27, 2, 30),
         {{from_epoch.begin, utc(2024, 10, 27, 0, 30)}, {utc(2024, 10, 27, 1), utc(2024, 10, 27, 1, 30)}}},
        {"Europe/Paris", utc(2024, 10, 27, 2), {{from_epoch.begin, utc(2024, 10, 27, 0)}}},
        {"Europe/Paris", utc(2024, 10, 27, 3), {{from_epoch.begin, utc(2024, 10, 27, 2)}}},
        {"Europe/Paris",
         with_nanoseconds(utc(2024, 10, 27, 2, 30), 500),
         {{from_epoch.begin, with_nanoseconds(utc(2024, 10, 27, 0, 30), 500)},
          {utc(2024, 10, 27, 1), with_nanoseconds(utc(2024, 10, 27, 1, 30), 500)}}},
        // No instant reads 02:30 in New York on 2024-03-10: all before the
        // change read earlier, all after it later.
        {"America/New_York", utc(2024, 3, 10, 2, 30), {{from_epoch.begin, utc(2024, 3, 10, 7)}}},
        {"America/New_York", utc(2024, 3, 10, 4), {{from_epoch.begin, utc(2024, 3, 10, 8)}}},
        {"America/New_York", utc(2024, 3, 10, 1), {{from_epoch.begin, utc(2024, 3, 10, 6)}}},
        // The same after the transitions the zone file lists.
        {"America/New_York", utc(2038, 3, 14, 2, 30), {{from_epoch.begin, utc(2038, 3, 14, 7)}}},
        {"America/New_York",
         utc(2038, 11, 7, 1, 30),
         {{from_epoch.begin, utc(2038, 11, 7, 5, 30)}, {utc(2038, 11, 7, 6), utc(2038, 11, 7, 6, 30)}}},
        {"America/New_York", utc(2100, 7, 1, 12), {{from_epoch.begin, utc(2100, 7, 1, 16)}}},
        {"Europe/Paris",
         utc(2040, 10, 28, 2, 30),
         {{from_epoch.begin, utc(2040, 10, 28, 0, 30)}, {utc(2040, 10, 28, 1), utc(2040, 10, 28, 1, 30)}}},
        // Southern zones: summer ends in April, at 03:00 in Sydney and at the
        // midnight after the first Saturday in Santiago.
        {"Australia/Sydney",
         utc(2040, 4, 1, 2, 30),
         {{from_epoch.begin, utc(2040, 3, 31, 15, 30)}, {utc(2040, 3, 31, 16), utc(2040, 3, 31, 16, 30)}}},
        {"America/Santiago",
         utc(2040, 4, 7, 23, 30),
         {{from_epoch.begin, utc(2040, 4, 8, 2, 30)}, {utc(2040, 4, 8, 3), utc(2040, 4, 8, 3, 30)}}},
        {"America/Santiago", utc(2040, 9, 2, 0, 30), {{from_epoch.begin, utc(2040, 9, 2, 4)}}},
        {"Asia/Tokyo", utc(2100, 1, 1), {{from_epoch.begin, utc(2099, 12, 31, 15)}}},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(instants_before_local_time(*date::locate_zone(c.zone), c.local, from_epoch), c.instants)
            << c.zone << " " << c.local.tv_sec;
    }
}

TEST(local_time_instants, only_within_the_range_asked)
{
    const auto & paris = *date::locate_zone("Europe/Paris");
    EXPECT_EQ(instants_before_local_time(paris, utc(2024, 10, 27, 2, 30),
                                         {utc(2024, 10, 27, 0, 45), utc(2024, 10, 27, 1, 15)}),
              (interval_list{{utc(2024, 10, 27, 1), utc(2024, 10, 27, 1, 15)}}));
    // 01:00 two hours east of UTC is before the epoch.
    EXPECT_EQ(instants_before_local_time(*date::locate_zone("Etc/GMT-2"), utc(1970, 1, 1, 1), from_epoch),
              interval_list{});
    const interval everything{{std::numeric_limits<std::int64_t>::min(), 0},
                              {std::numeric_limits<std::int64_t>::max(), 0}};
    EXPECT_EQ(instants_before_local_time(paris, utc(2024, 7, 1, 12), everything),
              (interval_list{{everything.begin, utc(2024, 7, 1, 10)}}));
    // Local times at the ends of the seconds' range.
    EXPECT_EQ(instants_before_local_time(paris, everything.begin, everything), interval_list{});
    const auto all = instants_before_local_time(paris, everything.end, everything);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().begin, everything.begin);
}

} // namespace YVO_FILE_ID
