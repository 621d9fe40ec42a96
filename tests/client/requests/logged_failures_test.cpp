#include "client/handle/uri.hpp"
#include "client/requests/objects_tracker.hpp"
#include "errors/map_error.hpp"
#include "errors/network_error.hpp"

#include "client/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::client::test_support::log_capture;
using yvo::log::level;

TEST(logged_failures, delayed_network_reply_writes_one_error_record)
{
    log_capture capture;
    EXPECT_EQ(yvo::client::map_error(make_error_code(yvo::network::error::reply_delayed),
                                     yvo_e_origin_system_local),
              yvo_e_internal_remote);
    EXPECT_EQ(yvo::client::map_error(make_error_code(yvo::network::error::spurious_data),
                                     yvo_e_origin_system_local),
              yvo_e_invalid_reply);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].lvl, level::error);
    EXPECT_EQ(records[0].message, "received a network delayed error from the remote that we should not have");
}

TEST(logged_failures, refused_and_unresolved_uris)
{
    log_capture capture;
    (void)yvo::client::parse_uri(nullptr);
    (void)yvo::client::parse_uri("YVO://host:1");
    (void)yvo::client::parse_uri("yvo://unresolvable.invalid:7,127.0.0.1:8");
    (void)yvo::client::parse_single_uri("yvo://");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    for (const auto & record : records)
        EXPECT_EQ(record.lvl, level::error);
    EXPECT_EQ(records[0].message, "could not parse uri string YVO://host:1");
    EXPECT_TRUE(records[1].message.starts_with("could not resolve unresolvable.invalid:7: "))
        << records[1].message;
    EXPECT_TRUE(records[2].message.starts_with("could not resolve uri yvo://: ")) << records[2].message;
}

TEST(logged_failures, tracker_reports_leaks_when_destroyed)
{
    log_capture capture;
    {
        yvo::client::objects_tracker tracker;
        int key = 0;
        tracker.track(&key, yvo::make_any_unique<int>(1), "query result");
        tracker.track(&key, yvo::make_any_unique<int>(2), "alias list");
    }
    {
        yvo::client::objects_tracker empty;
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].lvl, level::warning);
    EXPECT_EQ(records[0].message,
              "At objects tracker destructor, got 1 tracked pointers with 2 associated objects:");
    EXPECT_TRUE(records[1].message.ends_with(": query result, alias list")) << records[1].message;
}

} // namespace YVO_FILE_ID
