// Select items over times on a handle whose time zone is not UTC: the times
// an item gives are shown moved into the handle's zone, but for those AT
// TIME ZONE made (what an aggregation or window takes from them, and what
// + and - make of them), which hold the wall-clock time of the zone they
// name already. Kathmandu is
// 5:45 ahead of UTC, Paris one hour ahead in January.

#include "statement_cases.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// 2024-01-01T12:00:00Z plus `minutes`, as a cell's text.
std::string noon_plus(int minutes)
{
    return std::to_string(1'704'110'400 + minutes * 60) + ".000000000";
}

struct zoned_rows : connected_cluster
{
    zoned_rows() : connected_cluster{3}
    {
        run_setup(*this, {
                             "CREATE TABLE zt ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d",
                             "INSERT INTO zt ($timestamp, v) VALUES (2024-01-01T12:00:00, 1), "
                             "(2024-01-01T13:00:00, 2)",
                         });
        EXPECT_EQ(yvo_option_set_timezone(handle, "Asia/Kathmandu"), yvo_e_ok);
    }
};

// An IF of one branch AT TIME ZONE and one plain time. Before, both
// branches were moved into Kathmandu: the Paris cell 13:00 read 18:45.
TEST(zoned_item_times, an_if_of_a_zoned_and_a_plain_time_is_refused_with_what_to_write)
{
    zoned_rows c;
    for (const char * text : {
             "SELECT IF v = 1 THEN $timestamp AT TIME ZONE 'Europe/Paris' ELSE $timestamp FROM zt",
             "SELECT IF v = 1 THEN $timestamp ELSE $timestamp AT TIME ZONE 'Europe/Paris' FROM zt",
             "SELECT v, first(IF v = 1 THEN $timestamp AT TIME ZONE 'Europe/Paris' ELSE $timestamp) FROM zt "
             "GROUP BY v",
         }) {
        const query_table answer = expect_refused_before_sending(
            c, text, yvo_e_invalid_query,
            "gives a time AT TIME ZONE made in one branch and a plain time in the other");
        EXPECT_NE(answer.message.find("Write AT TIME ZONE in both branches (AT TIME ZONE 'Asia/Kathmandu'"),
                  std::string::npos)
            << answer.message;
    }
    // Both branches zoned, or one NULL: every cell is its zone's wall-clock
    // time, not moved again.
    expect_rows(
        c, {
               {"SELECT IF v = 1 THEN $timestamp AT TIME ZONE 'Europe/Paris' ELSE $timestamp AT TIME ZONE "
                "'Asia/Kathmandu' FROM zt",
                {{noon_plus(60)}, {noon_plus(60 + 5 * 60 + 45)}}},
               {"SELECT IF v = 1 THEN $timestamp AT TIME ZONE 'Europe/Paris' ELSE NULL FROM zt",
                {{noon_plus(60)}, {"<null>"}}},
           });
    // On a UTC handle nothing is moved: the mix is right as it stands.
    ASSERT_EQ(yvo_option_set_timezone(c.handle, "UTC"), yvo_e_ok);
    expect_rows(c, {{"SELECT IF v = 1 THEN $timestamp AT TIME ZONE 'Europe/Paris' ELSE $timestamp FROM zt",
                     {{noon_plus(60)}, {noon_plus(60)}}}});
}

// A time AT TIME ZONE made, moved by a span with + or -, is still the wall-
// clock time of the zone it names: not moved again by the handle's, as
// INSERT ... SELECT writes it; and an IF of such a time and a plain one is
// refused as the IF of the bare conversion is. Before, the Paris 13:00 less
// an hour read 17:45 on this handle, and the IF ran.
TEST(zoned_item_times, a_zoned_time_moved_by_a_span_stays_the_wall_clock_time_of_its_zone)
{
    zoned_rows c;
    expect_rows(
        c,
        {
            {"SELECT $timestamp AT TIME ZONE 'Europe/Paris' - 1970-01-01T01:00:00, 1970-01-01T00:30:00 + "
             "$timestamp AT TIME ZONE 'Europe/Paris', ($timestamp AT TIME ZONE 'Europe/Paris' + "
             "1970-01-02) - 1970-01-02 FROM zt WHERE v = 1",
             {{noon_plus(0), noon_plus(90), noon_plus(60)}}},
            {"SELECT first($timestamp AT TIME ZONE 'Europe/Paris' - 1970-01-01T01:00:00), count(v) FROM zt",
             {{noon_plus(0), "2"}}},
            // A plain time moved by a span is an instant, shown in
            // the handle's zone.
            {"SELECT $timestamp + 1970-01-01T01:00:00 FROM zt WHERE v = 1", {{noon_plus(60 + 5 * 60 + 45)}}},
        });
    expect_refused_before_sending(
        c,
        "SELECT IF v > 1 THEN $timestamp AT TIME ZONE 'Europe/Paris' - 1970-01-02 "
        "ELSE $timestamp FROM zt",
        yvo_e_invalid_query, "gives a time AT TIME ZONE made in one branch and a plain time in the other");
}

// An IF of a plain time and NULL gives instants where it gives a time, as
// the plain time beside it does: both are moved into Kathmandu, whichever
// branch is NULL. Were the NULL branch read as a local time, the IF's cells
// would stay at 12:00 beside the time's 17:45.
TEST(zoned_item_times, an_if_of_a_plain_time_and_null_is_moved_into_the_zone)
{
    zoned_rows c;
    expect_rows(c, {
                       {"SELECT $timestamp, IF v = 1 THEN $timestamp ELSE NULL FROM zt",
                        {{noon_plus(345), noon_plus(345)}, {noon_plus(405), "<null>"}}},
                       {"SELECT $timestamp, IF v = 1 THEN NULL ELSE $timestamp FROM zt",
                        {{noon_plus(345), "<null>"}, {noon_plus(405), noon_plus(405)}}},
                   });
}

// min and max of $timestamp, and of a time AT TIME ZONE makes of it, are
// refused as the select list's rules have it, alike: what to write instead
// goes with the refusal. Before, the refusal said only "Cannot apply 'min'
// on special column '$timestamp'.".
TEST(zoned_item_times, min_and_max_of_row_times_are_refused_with_first_and_last_to_write)
{
    zoned_rows c;
    const struct
    {
        const char * text;
        const char * hint;
    } refused[] = {
        {"SELECT min($timestamp) FROM zt", "write first($timestamp) instead of min($timestamp)"},
        {"SELECT max($timestamp AT TIME ZONE 'Europe/Paris') FROM zt",
         "write last($timestamp AT TIME ZONE 'Europe/Paris') instead of max($timestamp AT TIME ZONE "
         "'Europe/Paris')"},
    };
    for (const auto & item : refused) {
        const query_table answer =
            expect_refused_before_sending(c, item.text, yvo_e_invalid_query, "Cannot apply '");
        EXPECT_NE(answer.message.find(item.hint), std::string::npos) << answer.message;
    }
    expect_rows(c, {{"SELECT first($timestamp AT TIME ZONE 'Europe/Paris'), last($timestamp AT TIME ZONE "
                     "'Europe/Paris'), count(v) FROM zt",
                     {{noon_plus(60), noon_plus(120), "2"}}}});
}

} // namespace YVO_FILE_ID
