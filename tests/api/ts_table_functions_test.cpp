// The time-series table functions end to end against the test cluster.

#include "api/interval_validation.hpp"
#include "api_test_support.hpp"
#include "errors/api_exception.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

constexpr std::uint64_t day_ms = 86'400'000;

// The last error's message without the frame's "at <function>: " prefix.
std::string last_message(yvo_handle_t handle)
{
    const auto text = last_error(handle).second;
    const auto colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

std::size_t count_messages(const cluster & nodes, std::uint16_t message)
{
    std::size_t count = 0;
    for (const auto & logged : nodes.requests())
        count += logged.message == message ? 1 : 0;
    return count;
}

// A cluster of `size` nodes and a handle connected to it.
struct connected
{
    explicit connected(std::size_t size) : nodes{{.nodes = size}}
    {
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }

    cluster nodes;
    open_handle handle;
};

const yvo_ts_column_info_t ts_x[] = {{"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}};

class ts_tables : public ::testing::TestWithParam<std::size_t>
{
};

INSTANTIATE_TEST_SUITE_P(cluster_sizes, ts_tables, ::testing::Values(std::size_t{1}, std::size_t{3}));

TEST_P(ts_tables, create_then_describe)
{
    connected c{GetParam()};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    EXPECT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_alias_already_exists);

    yvo_ts_column_info_t * columns = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(yvo_ts_list_columns(c.handle, "t", &columns, &count), yvo_e_ok);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(columns[0].name, "x");
    EXPECT_EQ(columns[0].type, yvo_ts_column_double);
    yvo_release(c.handle, columns);

    std::uint64_t shard = 0;
    EXPECT_EQ(yvo_ts_get_shard_size(c.handle, "t", &shard), yvo_e_ok);
    EXPECT_EQ(shard, day_ms);

    const yvo_ts_column_info_ex_t added[] = {{"s", yvo_ts_column_symbol, "sy"},
                                             {"u", yvo_ts_column_symbol, "sy"},
                                             {"i", yvo_ts_column_int64, nullptr}};
    ASSERT_EQ(yvo_ts_insert_columns_ex(c.handle, "t", added, 3), yvo_e_ok);
    yvo_ts_column_info_ex_t * ex = nullptr;
    ASSERT_EQ(yvo_ts_list_columns_ex(c.handle, "t", &ex, &count), yvo_e_ok);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(ex[1].symtable, "sy");
    EXPECT_EQ(ex[1].symtable, ex[2].symtable);
    ASSERT_NE(ex[3].symtable, nullptr);
    EXPECT_STREQ(ex[3].symtable, "");
    // Left to the handle's close: released with it.
    (void)ex;
}

TEST_P(ts_tables, time_to_live_and_metadata)
{
    connected c{GetParam()};
    const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                               {"x", yvo_ts_column_double, nullptr}};
    EXPECT_EQ(yvo_ts_create_ex(c.handle, "t", day_ms, columns, 2, 1500), yvo_e_invalid_argument);
    EXPECT_EQ(last_message(c.handle), "ttl must be rounded to seconds");
    ASSERT_EQ(yvo_ts_create_ex(c.handle, "t", day_ms, columns, 2, 3000), yvo_e_ok);

    yvo_ts_metadata_t * metadata = nullptr;
    ASSERT_EQ(yvo_ts_get_metadata(c.handle, "t", &metadata), yvo_e_ok);
    EXPECT_EQ(metadata->ttl, 3000u);
    EXPECT_EQ(metadata->shard_size, day_ms);
    EXPECT_EQ(metadata->column_count, 1u);
    EXPECT_EQ(metadata->aggregated, nullptr);
    yvo_release(c.handle, metadata);

    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "t", 60'000), yvo_e_ok);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "t", 60'001), yvo_e_invalid_argument);
    ASSERT_EQ(yvo_ts_get_table_metadata_cached(c.handle, "t", &metadata), yvo_e_ok);
    EXPECT_EQ(metadata->ttl, 60'000u);
}

TEST_P(ts_tables, shards_sorted_and_unique_across_nodes)
{
    connected c{GetParam()};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    c.nodes.tables().add_shards(0, "t", {3000, -1000, 3000});
    c.nodes.tables().add_shards(GetParam() - 1, "t", {1000, 3000});
    std::int64_t * shards = nullptr;
    std::uint64_t count = 99;
    ASSERT_EQ(yvo_ts_get_shards(c.handle, "t", &shards, &count), yvo_e_ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<std::int64_t>(shards, shards + count),
              (std::vector<std::int64_t>{-1000, 1000, 3000}));
    yvo_release(c.handle, shards);

    ASSERT_EQ(yvo_ts_create(c.handle, "empty", day_ms, ts_x, 2), yvo_e_ok);
    ASSERT_EQ(yvo_ts_get_shards(c.handle, "empty", &shards, &count), yvo_e_ok);
    EXPECT_EQ(shards, nullptr);
    EXPECT_EQ(count, 0u);
}

// The shards that pushes filled are listed by their starts, ascending, each
// once, beside those a test added; one whose rows were all removed is not.
TEST_P(ts_tables, pushed_shards_are_listed_while_they_hold_rows)
{
    connected c{GetParam()};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    // 2024-01-01 and the four days after it, two rows a day, pushed latest first.
    constexpr std::int64_t first_day = 1'704'067'200;
    std::vector<yvo_timespec_t> times;
    std::vector<double> xs;
    for (std::int64_t day = 4; day >= 0; --day)
        for (const std::int64_t hour : {1, 2}) {
            times.push_back({first_day + day * 86'400 + hour * 3600, 0});
            xs.push_back(static_cast<double>(day));
        }
    const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {times.size(), 1, times.data(), values};
    ASSERT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(c.handle, "DELETE FROM t IN RANGE(2024-01-03, +1d)", &result), yvo_e_ok);
    yvo_release(c.handle, result);
    c.nodes.tables().add_shards(0, "t", {-1000, first_day * 1000 + 3 * static_cast<std::int64_t>(day_ms)});

    std::int64_t * shards = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(yvo_ts_get_shards(c.handle, "t", &shards, &count), yvo_e_ok);
    const std::int64_t first_ms = first_day * 1000;
    EXPECT_EQ(std::vector<std::int64_t>(shards, shards + count),
              (std::vector<std::int64_t>{-1000, first_ms, first_ms + static_cast<std::int64_t>(day_ms),
                                         first_ms + 3 * static_cast<std::int64_t>(day_ms),
                                         first_ms + 4 * static_cast<std::int64_t>(day_ms)}));
    yvo_release(c.handle, shards);
}

TEST_P(ts_tables, expiry_shares_the_size_among_the_nodes)
{
    connected c{GetParam()};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    ASSERT_EQ(yvo_ts_expire_by_size(c.handle, "t", 1000), yvo_e_ok);
    const std::uint64_t share = 1000 / GetParam() + 1;
    for (std::size_t node = 0; node < GetParam(); ++node)
        EXPECT_EQ(c.nodes.tables().expiry(node, "t"), share);
    EXPECT_EQ(yvo_ts_expire_by_size(c.handle, "missing", 1000), yvo_e_alias_not_found);
}

TEST_P(ts_tables, corruption_reaches_every_node)
{
    connected c{GetParam()};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    const yvo_ts_range_t range{{10, 0}, {10, 0}};
    ASSERT_EQ(yvo_ts_corrupt_table(c.handle, "t", &range, 255), yvo_e_ok);
    for (std::size_t node = 0; node < GetParam(); ++node)
        EXPECT_EQ(c.nodes.tables().corruption(node, "t"), 255);
    EXPECT_EQ(yvo_ts_corrupt_table(c.handle, "t", &range, 256), yvo_e_invalid_argument);
    const yvo_ts_range_t reversed{{10, 1}, {10, 0}};
    EXPECT_EQ(yvo_ts_corrupt_table(c.handle, "t", &reversed, 1), yvo_e_invalid_argument);
    EXPECT_EQ(last_message(c.handle),
              "Got invalid range (1970-01-01T00:00:10.000000001, 1970-01-01T00:00:10.000000000)");
}

TEST_P(ts_tables, bucket_nuke_by_name_and_by_id)
{
    connected c{GetParam()};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    const std::string bucket = "..ts.t.bkt.000000000000086400";
    c.nodes.tables().add_bucket(bucket);
    ASSERT_EQ(yvo_ts_bucket_nuke_by_name(c.handle, "t", 86400), yvo_e_ok);
    EXPECT_FALSE(c.nodes.tables().has_bucket(bucket));
    c.nodes.tables().add_bucket(bucket);
    ASSERT_EQ(yvo_ts_bucket_nuke_by_id(c.handle, bucket.c_str()), yvo_e_ok);
    EXPECT_FALSE(c.nodes.tables().has_bucket(bucket));
    EXPECT_EQ(yvo_ts_bucket_nuke_by_name(c.handle, bucket.c_str(), 0), yvo_e_reserved_alias);
}

TEST(ts_table_checks, creation_arguments_refused_before_sending)
{
    connected c{1};
    struct refused
    {
        std::uint64_t shard;
        std::vector<yvo_ts_column_info_t> columns;
        std::string message;
    };
    const std::vector<refused> cases{
        {0, {ts_x[0], ts_x[1]}, "shard size must be strictly positive"},
        {static_cast<std::uint64_t>(-1),
         {ts_x[0], ts_x[1]},
         "shard size must be within range [1, 9223372036854] milliseconds"},
        {9'223'372'036'855,
         {ts_x[0], ts_x[1]},
         "shard size must be within range [1, 9223372036854] milliseconds"},
        {day_ms, {ts_x[1]}, "Missing required $timestamp column."},
        {day_ms, {ts_x[1], ts_x[0]}, "$timestamp column must be first."},
        {day_ms, {}, "columns info must not be empty."},
    };
    for (const auto & test : cases) {
        EXPECT_EQ(yvo_ts_create(c.handle, "t", test.shard, test.columns.data(), test.columns.size()),
                  yvo_e_invalid_argument)
            << test.message;
        EXPECT_EQ(last_message(c.handle), test.message);
    }
    EXPECT_EQ(count_messages(c.nodes, 110), 0u);
    EXPECT_EQ(yvo_ts_create(c.handle, "t", day_ms, nullptr, 2), yvo_e_invalid_argument);
    EXPECT_EQ(last_message(c.handle), "Got NULL columns info with size > 0");
    EXPECT_EQ(yvo_ts_create(c.handle, "$t", day_ms, ts_x, 2), yvo_e_reserved_alias);
    EXPECT_EQ(last_message(c.handle), "Got reserved table name '$t'.");
    // The whole-time shard is accepted.
    EXPECT_EQ(yvo_ts_create(c.handle, "w", 9'223'372'036'854'775'807ull, ts_x, 2), yvo_e_ok);

    // The extended records' call says what the range is too.
    const yvo_ts_column_info_ex_t ex[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                          {"x", yvo_ts_column_double, nullptr}};
    for (const std::uint64_t shard : {static_cast<std::uint64_t>(-1), std::uint64_t{9'223'372'036'855}}) {
        EXPECT_EQ(yvo_ts_create_ex(c.handle, "e", shard, ex, 2, 0), yvo_e_invalid_argument) << shard;
        EXPECT_EQ(last_message(c.handle), "shard size must be within range [1, 9223372036854] milliseconds");
    }
    EXPECT_EQ(yvo_ts_create_ex(c.handle, "e", 0, ex, 2, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_message(c.handle), "shard size must be strictly positive");
    EXPECT_EQ(yvo_ts_create_ex(c.handle, "e", 9'223'372'036'854, ex, 2, 0), yvo_e_ok);
}

TEST(ts_table_checks, outputs_reset_before_the_name_check)
{
    connected c{1};
    yvo_ts_column_info_t * columns = reinterpret_cast<yvo_ts_column_info_t *>(8);
    std::uint64_t count = 7;
    EXPECT_EQ(yvo_ts_list_columns(c.handle, "..bad", &columns, &count), yvo_e_reserved_alias);
    EXPECT_EQ(columns, nullptr);
    EXPECT_EQ(count, 0u);
    std::uint64_t shard = 5;
    EXPECT_EQ(yvo_ts_get_shard_size(c.handle, "..bad", &shard), yvo_e_reserved_alias);
    EXPECT_EQ(shard, 5u);
    EXPECT_EQ(yvo_ts_get_shards(nullptr, "t", nullptr, nullptr), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_ts_list_columns(c.handle, "missing", &columns, &count), yvo_e_alias_not_found);
}

TEST(ts_table_checks, interval_ordinals)
{
    EXPECT_EQ(yvo::api::ordinal(1), "1st");
    EXPECT_EQ(yvo::api::ordinal(3), "3rd");
    EXPECT_EQ(yvo::api::ordinal(21), "21th");
    std::vector<yvo::time::interval> ranges(21, yvo::time::interval{{0, 0}, {1, 0}});
    ranges[20] = {{2, 0}, {1, 0}};
    try {
        yvo::api::validate_intervals(ranges);
        ADD_FAILURE() << "no exception";
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(std::string{e.what()},
                  "The 21th range is invalid (1970-01-01T00:00:02.000000000, 1970-01-01T00:00:01.000000000)");
    }
    ranges[2] = {{3, 0}, {1, 0}};
    EXPECT_THROW(yvo::api::validate_intervals(ranges), yvo::api_exception);
    EXPECT_NO_THROW(yvo::api::validate_intervals({}));
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A bucket's removal is a write: once its request reached the node and the
// answer came back unreadable or was lost, the bucket may be gone, and the
// call says so (yvo_e_partial_failure, "the bucket may have been removed"),
// not the "not found" its retry met, which says nothing was removed. Before:
// 0xB1000008 "An entry matching the provided alias cannot be found." with
// the bucket gone (the fault soak's seeds 5 and 6 over the table erasures).
namespace test_node = yvo::test_node;
namespace protocol = yvo::protocol;

TEST(ts_bucket_nuke, a_removal_whose_answer_is_unreadable_may_have_been_made)
{
    constexpr std::uint16_t nuke_number = protocol::ts::nuke_bucket::number;
    const std::vector<std::pair<const char *, test_node::carried_reply_fault>> cases = {
        {"another request's id", {test_node::carried_fault::wrong_request_id, 1, {}, nuke_number}},
        {"an extra byte", {test_node::carried_fault::extra_byte, 1, {}, nuke_number}},
        {"a bare result", {test_node::carried_fault::bare_result, 1, {}, nuke_number}},
    };
    for (const bool by_id : {false, true})
        for (const auto & [what, fault] : cases) {
            SCOPED_TRACE(std::string{what} + (by_id ? ", by id" : ", by name"));
            connected c{1};
            ASSERT_EQ(yvo_option_set_timeout(c.handle, 1'000), yvo_e_ok);
            ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
            const std::string bucket = "..ts.t.bkt.000000000000086400";
            c.nodes.tables().add_bucket(bucket);
            c.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes.at(0).carried = fault; });
            const yvo_error_t code = by_id ? yvo_ts_bucket_nuke_by_id(c.handle, bucket.c_str())
                                           : yvo_ts_bucket_nuke_by_name(c.handle, "t", 86400);
            const std::string message = last_message(c.handle);
            EXPECT_FALSE(c.nodes.tables().has_bucket(bucket));
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("Removing bucket '" + bucket + "': the request reached node "),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("the bucket may have been removed"), std::string::npos) << message;
        }
}

// A node's refusal removed nothing, and says so.
TEST(ts_bucket_nuke, a_refused_removal_removed_nothing)
{
    connected c{1};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, ts_x, 2), yvo_e_ok);
    const std::string bucket = "..ts.t.bkt.000000000000086400";
    c.nodes.tables().add_bucket(bucket);
    c.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes.at(0).carried = {test_node::carried_fault::status,
                                 1,
                                 {EACCES, boost::system::generic_category()},
                                 protocol::ts::nuke_bucket::number};
    });
    EXPECT_NE(yvo_ts_bucket_nuke_by_name(c.handle, "t", 86400), yvo_e_partial_failure);
    EXPECT_TRUE(c.nodes.tables().has_bucket(bucket));
}

} // namespace YVO_FILE_ID
