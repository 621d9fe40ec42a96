#include "query/executors/analyze.hpp"

#include "errors/serialization_error.hpp"
#include "query/support/prepared_statement.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using test_support::parsed;
using test_support::prepared_statement;

using int64_storage = yvo::detail::result_column_storage<std::int64_t>;
using timespec_storage = yvo::detail::result_column_storage<yvo::timespec>;

std::string bytes_of(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A column index as the report carries it: 8 bytes, little-endian.
std::string column_word(std::uint8_t index)
{
    return bytes_of({index, 0, 0, 0, 0, 0, 0, 0});
}

yvo_error_t analyze(prepared_statement & s, std::string_view text = "ANALYZE * FROM t")
{
    const auto statement = parsed<ast::parsed_analyze>(text);
    analyze_request request;
    s.results.initialize(s.prepared);
    EXPECT_EQ(request.initialize(statement, s.prepared, s.results.errors), yvo_e_ok);
    return execute_analyze{*s.handle, request, s.results}.execute();
}

TEST(analyze_executor, shard_offsets_are_canonical)
{
    EXPECT_EQ(shard_offset(1500), (yvo::timespec{1, 500'000'000}));
    EXPECT_EQ(shard_offset(-1500), (yvo::timespec{-2, 500'000'000}));
    EXPECT_EQ(shard_offset(-1000), (yvo::timespec{-1, 0}));
    EXPECT_EQ(shard_offset(0), (yvo::timespec{0, 0}));
}

TEST(analyze_executor, report_decoding)
{
    broken_shards shards;
    // Two shards at 1 500 and 300 ms: columns {1, 2} and none.
    const std::string report =
        bytes_of({0x02, 0xDC, 0x0B, 0xAC, 0x02, 0x02, 0x00}) + column_word(1) + column_word(2);
    ASSERT_FALSE(decode_broken_shards({report.data(), report.size()}, shards));
    EXPECT_EQ(shards, (broken_shards{{1500, {1, 2}}, {300, {}}}));

    const auto truncated = serialization::make_error_code(serialization::error::truncated_input);
    for (const std::string & bad : {std::string{}, bytes_of({0x64, 0x01}),
                                    bytes_of({0x01, 0x01, 0x02}) + column_word(1), bytes_of({0x01, 0x01})}) {
        broken_shards out;
        EXPECT_EQ(decode_broken_shards({bad.data(), bad.size()}, out), truncated) << bad.size();
    }
}

TEST(analyze_executor, merges_every_node_report)
{
    prepared_statement s{3};
    s.name({"t"});
    s.nodes.change_stores([](test_node::stores & data) {
        // Node 0: 1 500 ms with columns {1}; node 2: 1 500 ms with {2} and
        // -1 500 ms with none; node 1: nothing broken.
        data.maintenance.set_node_reply(0, protocol::ts::analyze::number,
                                        bytes_of({0x01, 0xDC, 0x0B, 0x01}) + column_word(1));
        data.maintenance.set_node_reply(2, protocol::ts::analyze::number,
                                        bytes_of({0x02, 0xDC, 0x0B, 0xA4, 0xF4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0x01, 0x01, 0x00}) +
                                            column_word(2));
    });
    ASSERT_EQ(analyze(s), yvo_e_ok);
    const auto offsets = s.results.native_columns.find(make_column_identity(make_alias("t"), "shard offset"));
    const auto counts = s.results.native_columns.find(make_column_identity(make_alias("t"), "error count"));
    ASSERT_NE(offsets, s.results.native_columns.end());
    ASSERT_NE(counts, s.results.native_columns.end());
    const auto & offset_cells = std::get<timespec_storage>(offsets->second->storage);
    const auto & count_cells = std::get<int64_storage>(counts->second->storage);
    EXPECT_EQ((std::vector<yvo::timespec>(offset_cells.values.begin(), offset_cells.values.end())),
              (std::vector<yvo::timespec>{{-2, 500'000'000}, {1, 500'000'000}}));
    EXPECT_EQ((std::vector<std::int64_t>(count_cells.values.begin(), count_cells.values.end())),
              (std::vector<std::int64_t>{0, 2}));
    for (const auto & time : offset_cells.timestamps)
        EXPECT_EQ(time, executor_row_time);
    EXPECT_EQ(s.sent().size(), 3u);
}

TEST(analyze_executor, refusals_and_failures)
{
    {
        prepared_statement s{1};
        s.name({"t"});
        EXPECT_EQ(analyze(s, "ANALYZE x FROM t"), yvo_e_not_implemented);
        EXPECT_EQ(s.results.errors.messages,
                  (std::vector<std::string>{"Only 'ANALYZE * FROM ...' is currently implemented."}));
        EXPECT_TRUE(s.sent().empty());
    }
    {
        // A general table is refused first, silently.
        prepared_statement s{1};
        s.name({"t"}, 0);
        EXPECT_EQ(analyze(s, "ANALYZE x FROM t"), yvo_e_not_implemented);
        EXPECT_TRUE(s.results.errors.messages.empty());
    }
    {
        prepared_statement s{1};
        s.name({"t"});
        s.prepared.token = {};
        EXPECT_EQ(analyze(s), yvo_e_internal_local);
    }
    {
        // Nothing broken anywhere: no column.
        prepared_statement s{3};
        s.name({"t", "u"});
        ASSERT_EQ(analyze(s), yvo_e_ok);
        EXPECT_TRUE(s.results.native_columns.empty());
        // Two tables on three nodes: six requests, each under an id of its
        // own (the numbers 0 to 5 it reads the replies by stay the client's).
        std::set<std::uint64_t> ids;
        std::size_t t_requests = 0;
        for (const auto & request : s.sent()) {
            ids.insert(request.request_id);
            t_requests += request.table == "t" ? 1 : 0;
        }
        EXPECT_EQ(ids.size(), 6u);
        EXPECT_EQ(t_requests, 3u);
    }
    {
        prepared_statement s{3};
        s.name({"t", "u"});
        // A reply under an id its request did not carry answers another
        // request: refused as it arrives.
        s.nodes.change_stores([](test_node::stores & data) { data.maintenance.set_reply_id(1, 6); });
        EXPECT_EQ(analyze(s), yvo_e_invalid_reply);
        EXPECT_TRUE(s.results.native_columns.empty());
    }
    {
        prepared_statement s{3};
        s.name({"t"});
        s.nodes.change_stores([](test_node::stores & data) {
            data.maintenance.set_node_reply(1, protocol::ts::analyze::number,
                                            bytes_of({0x01, 0xDC, 0x0B, 0x01}));
        });
        EXPECT_EQ(analyze(s), yvo_e_invalid_reply);
        EXPECT_TRUE(s.results.native_columns.empty());
    }
}

} // namespace YVO_FILE_ID
