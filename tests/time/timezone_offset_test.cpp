#include "time/timezone_offset.hpp"

#include "time/civil.hpp"
#include "time/tzif_footer.hpp"

#include <absl/time/time.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::util;

constexpr std::int64_t hour = 3600;

std::int64_t at(int year, unsigned month, unsigned day, std::int64_t hours = 0)
{
    return yvo::time::detail::days_from_civil(static_cast<std::int16_t>(year), month, day) * 86'400 +
           hours * hour;
}

TEST(timezone_offset, summer_time_goes_on_after_the_listed_years)
{
    const struct
    {
        const char * zone;
        std::int64_t instant;
        std::int64_t offset;
    } cases[] = {
        {"America/New_York", at(2037, 7, 1, 12), -4 * hour},
        {"America/New_York", at(2038, 7, 1, 12), -4 * hour},
        {"America/New_York", at(2038, 12, 1), -5 * hour},
        {"America/New_York", at(2040, 7, 1), -4 * hour},
        {"America/New_York", at(2100, 7, 1), -4 * hour},
        {"America/New_York", at(2100, 1, 1), -5 * hour},
        {"Europe/Paris", at(2037, 7, 1), 2 * hour},
        {"Europe/Paris", at(2040, 7, 1, 12), 2 * hour},
        {"Europe/Paris", at(2100, 7, 1), 2 * hour},
        {"Europe/Paris", at(2100, 12, 1), hour},
        {"Asia/Tokyo", at(2038, 7, 1), 9 * hour},
        {"Asia/Tokyo", at(2100, 7, 1), 9 * hour},
        // Southern summers, across the new year.
        {"Australia/Sydney", at(2040, 1, 1), 11 * hour},
        {"Australia/Sydney", at(2040, 7, 1), 10 * hour},
        {"Australia/Sydney", at(2100, 12, 31), 11 * hour},
        {"America/Santiago", at(2040, 1, 1), -3 * hour},
        {"America/Santiago", at(2040, 7, 1), -4 * hour},
        {"America/Santiago", at(2100, 2, 1), -3 * hour},
    };
    for (const auto & c : cases)
        EXPECT_EQ(utc_offset_seconds(*date::locate_zone(c.zone), c.instant), c.offset)
            << c.zone << " " << c.instant;
}

TEST(timezone_offset, the_rule_takes_over_at_the_last_listed_transition)
{
    const auto & new_york = *date::locate_zone("America/New_York");
    // Listed: summer 2037, then the winter that begins 2037-11-01T06:00Z,
    // which the rule ends on 2038-03-14T07:00Z.
    EXPECT_EQ(zone_period_at(new_york, at(2037, 7, 1)),
              (zone_period{at(2037, 3, 8, 7), at(2037, 11, 1, 6), -4 * hour}));
    EXPECT_EQ(zone_period_at(new_york, at(2037, 12, 1)),
              (zone_period{at(2037, 11, 1, 6), at(2038, 3, 14, 7), -5 * hour}));
    EXPECT_EQ(zone_period_at(new_york, at(2038, 3, 14, 7)),
              (zone_period{at(2038, 3, 14, 7), at(2038, 11, 7, 6), -4 * hour}));
    // A zone that keeps one offset has one period from its last change on.
    EXPECT_EQ(zone_period_at(*date::locate_zone("Asia/Tokyo"), at(2100, 1, 1)),
              (zone_period{at(1951, 9, 8, 15), std::numeric_limits<std::int64_t>::max(), 9 * hour}));
    const auto utc = zone_period_at(*date::locate_zone("Etc/UTC"), 0);
    EXPECT_EQ(utc, (zone_period{std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max(), 0}));
}

// $TZDIR names a folder whose files swap the zones: New York's file holds
// Tokyo's zone and Chatham's holds New York's. Neither half of a zone's
// reading looks there: the transitions the date library lists and the
// yearly rule after them both come from the system's folder.
class swapped_zone_folder
{
  public:
    swapped_zone_folder()
    {
        if (const char * saved = std::getenv("TZDIR")) saved_ = saved;
        folder_ = std::filesystem::temp_directory_path() / ("zones_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "America");
        std::filesystem::create_directories(folder_ / "Pacific");
        const std::filesystem::path system = zone_folder();
        std::filesystem::copy_file(system / "Asia/Tokyo", folder_ / "America/New_York",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(system / "America/New_York", folder_ / "Pacific/Chatham",
                                   std::filesystem::copy_options::overwrite_existing);
        ::setenv("TZDIR", folder_.c_str(), 1);
    }
    ~swapped_zone_folder()
    {
        if (saved_)
            ::setenv("TZDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TZDIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    swapped_zone_folder(const swapped_zone_folder &) = delete;
    swapped_zone_folder & operator=(const swapped_zone_folder &) = delete;

  private:
    std::filesystem::path folder_;
    std::optional<std::string> saved_;
};

TEST(timezone_offset, a_zone_folder_in_tzdir_is_read_by_neither_half)
{
    const swapped_zone_folder swapped;
    EXPECT_EQ(zone_folder().find("/usr/share/zoneinfo"), 0u) << zone_folder();
    const auto footer = read_tzif_footer("America/New_York");
    ASSERT_TRUE(footer.has_value());
    EXPECT_EQ(footer->rule_text, "EST5EDT,M3.2.0,M11.1.0");
    const auto & new_york = *date::locate_zone("America/New_York");
    EXPECT_EQ(utc_offset_seconds(new_york, at(2020, 7, 1)), -4 * hour);
    EXPECT_EQ(utc_offset_seconds(new_york, at(2100, 7, 1)), -4 * hour);
    // Chatham's southern summer at +13:45, listed and then by its rule.
    const auto & chatham = *date::locate_zone("Pacific/Chatham");
    EXPECT_EQ(utc_offset_seconds(chatham, at(2020, 1, 1)), 13 * hour + 45 * 60);
    EXPECT_EQ(utc_offset_seconds(chatham, at(2100, 1, 1)), 13 * hour + 45 * 60);
    EXPECT_EQ(utc_offset_seconds(chatham, at(2100, 7, 1)), 12 * hour + 45 * 60);
}

TEST(timezone_offset, every_instant_has_an_offset)
{
    const auto & new_york = *date::locate_zone("America/New_York");
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // Beyond the calendar the offset of its edge: the local mean time of
    // 1883 before, winter after, in periods that reach that far.
    const auto first = zone_period_at(new_york, lowest);
    EXPECT_EQ(first.begin, lowest);
    EXPECT_EQ(first.offset, -17762);
    EXPECT_EQ(zone_period_at(new_york, -1'000'000'000'000'000), first);
    const auto last = zone_period_at(new_york, highest);
    EXPECT_EQ(last.end, highest);
    EXPECT_EQ(last.offset, -5 * hour);
    EXPECT_EQ(zone_period_at(new_york, 1'000'000'000'000'000), last);
    EXPECT_LE(last.begin, at(32765, 12, 31));
}

// Another reading of the same zone files (abseil's), which applies their
// rules by itself: every zone agrees with it at every change of offset from
// 2030 to 2130, and at instants spread over the centuries after.
TEST(timezone_offset, every_zone_agrees_with_another_reading_of_its_file)
{
    std::size_t changes = 0;
    for (const date::time_zone & zone : date::get_tzdb().zones) {
        const std::string & name = zone.name();
        // Zones counted with leap seconds run on another time scale.
        if (std::string_view{name}.starts_with("right/")) continue;
        absl::TimeZone other;
        ASSERT_TRUE(absl::LoadTimeZone(name, &other)) << name;
        const auto offset_of_other = [&](std::int64_t instant) {
            return static_cast<std::int64_t>(other.At(absl::FromUnixSeconds(instant)).offset);
        };
        absl::TimeZone::CivilTransition change;
        absl::Time from = absl::FromUnixSeconds(at(2030, 1, 1));
        while (other.NextTransition(from, &change)) {
            const std::int64_t instant = absl::ToUnixSeconds(other.At(change.to).trans);
            if (instant >= at(2130, 1, 1)) break;
            ASSERT_EQ(utc_offset_seconds(zone, instant - 1), offset_of_other(instant - 1))
                << name << " " << instant;
            ASSERT_EQ(utc_offset_seconds(zone, instant), offset_of_other(instant)) << name << " " << instant;
            ++changes;
            from = absl::FromUnixSeconds(instant);
        }
        for (std::int64_t instant = at(2030, 1, 1); instant < at(3000, 1, 1); instant += 86'400 * 397 + 3'607)
            ASSERT_EQ(utc_offset_seconds(zone, instant), offset_of_other(instant)) << name << " " << instant;
    }
    // Most zones of the database have no summer time any more, but a good
    // hundred still change twice a year.
    EXPECT_GT(changes, 100u * 2 * 100);
}

} // namespace YVO_FILE_ID
