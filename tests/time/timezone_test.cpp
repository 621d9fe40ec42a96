#include "time/timezone.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace YVO_FILE_ID {

using yvo::util::locate_timezone;

TEST(timezone, database_names_are_found_as_they_are)
{
    std::string name = "Europe/Paris";
    const date::time_zone * zone = locate_timezone(name);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->name(), "Europe/Paris");
    EXPECT_EQ(name, "Europe/Paris");
}

TEST(timezone, short_forms_are_rewritten)
{
    struct row
    {
        const char * given;
        const char * found;
    };
    const row rows[] = {
        {"+05", "Etc/GMT-5"},   {"-03", "Etc/GMT+3"},   {"-11", "Etc/GMT+11"},      {"+00", "Etc/GMT-0"},
        {"GMT-3", "Etc/GMT-3"}, {"GMT+5", "Etc/GMT+5"}, {"Etc/GMT+5", "Etc/GMT+5"},
    };
    for (const row & r : rows) {
        std::string name = r.given;
        const date::time_zone * zone = locate_timezone(name);
        ASSERT_NE(zone, nullptr) << r.given;
        EXPECT_EQ(zone->name(), r.found);
        EXPECT_EQ(name, r.found);
    }
}

TEST(timezone, near_offsets_are_not_rewritten)
{
    for (const char * given : {"+5", "+005", "+05:00", "GMT+123"}) {
        std::string name = given;
        const date::time_zone * zone = locate_timezone(name);
        // Only a zone whose abbreviation is the text itself could match.
        if (zone == nullptr) {
            EXPECT_EQ(name, given);
        } else {
            EXPECT_EQ(zone->get_info(std::chrono::system_clock::now()).abbrev, given);
        }
    }
}

TEST(timezone, abbreviation_in_force_resolves_to_a_zone)
{
    // Japan keeps standard time all year, so its abbreviation is always in force.
    std::string name = "JST";
    const date::time_zone * zone = locate_timezone(name);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(name, zone->name());
    EXPECT_EQ(zone->get_info(std::chrono::system_clock::now()).abbrev, "JST");
}

TEST(timezone, unknown_names_give_null_and_stay)
{
    for (const char * given : {"", "Nowhere/Atlantis", "+99x"}) {
        std::string name = given;
        EXPECT_EQ(locate_timezone(name), nullptr) << given;
        EXPECT_EQ(name, given);
    }
}

} // namespace YVO_FILE_ID
