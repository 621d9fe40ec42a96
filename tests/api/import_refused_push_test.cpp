// An IMPORT whose rows go in one push, over shards of three nodes, one of
// which refuses one of its push requests (a status of its own: that shard
// is not written). The other nodes keep what they took: the answer must
// say which rows stand, so that the file is not imported again whole, which
// would write them twice. Each case is checked against a model of the
// table: the rows it held, and those of the file.

#include "serialization/protocol/ts/batch_push.hpp"

#include "errors/map_error.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

// A row: its minute from 2024-05-01T08:00:00 and its value.
struct row
{
    int minute = 0;
    std::int64_t v = 0;

    auto operator<=>(const row &) const = default;
};

std::string time_text(int minute)
{
    return fmt::format("2024-05-01T{:02}:{:02}:00Z", 8 + minute / 60, minute % 60);
}

// The table's 24 rows, one every five minutes; the file holds 8 of them and
// 20 new rows of the same hour, in time order.
std::vector<row> table_rows()
{
    std::vector<row> rows;
    for (int k = 0; k < 24; ++k)
        rows.push_back({5 * k, k});
    return rows;
}

std::vector<row> file_rows()
{
    std::vector<row> rows;
    for (int k = 0; k < 8; ++k)
        rows.push_back(table_rows()[static_cast<std::size_t>(k)]);
    for (int k = 0; k < 20; ++k)
        rows.push_back({3 * k + 1, 100 + k});
    std::ranges::sort(rows);
    return rows;
}

// The rows the table holds, each with how many times.
std::map<row, int> held_rows(yvo_handle_t handle)
{
    const auto read = run_query(handle, "SELECT $timestamp, v FROM tb");
    EXPECT_EQ(read.code, yvo_e_ok) << read.message;
    std::map<row, int> held;
    for (const auto & cells : read.rows) {
        const std::int64_t second = std::stoll(cells.at(0));
        const int minute = static_cast<int>((second - 1'714'550'400) / 60);
        ++held[{minute, std::stoll(cells.at(1))}];
    }
    return held;
}

std::map<row, int> counted(const std::vector<row> & rows)
{
    std::map<row, int> out;
    for (const auto & one : rows)
        ++out[one];
    return out;
}

// A node refuses its first, second or third push request of the IMPORT;
// the table is made anew for each case.
TEST(import_refused_push, a_push_refused_by_one_node_says_which_rows_stand)
{
    const char * deduplications[] = {", DEDUPLICATE = DROP", ""};
    scratch_folder folder{"import-refused-push"};
    const auto path = folder.path / "rows.csv";
    {
        std::ofstream out{path};
        out << "$timestamp,v\n";
        for (const auto & one : file_rows())
            out << time_text(one.minute) << "," << one.v << "\n";
    }
    for (const std::string deduplicate : deduplications)
        for (std::size_t at = 0; at < 3; ++at)
            for (std::uint32_t skip = 0; skip < 3; ++skip) {
                SCOPED_TRACE(fmt::format("node {}, push request {}{}", at, skip + 1, deduplicate));
                connected_cluster c{3};
                ASSERT_EQ(
                    run_query(c.handle, "CREATE TABLE tb ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1min")
                        .code,
                    yvo_e_ok);
                std::string values;
                for (const auto & one : table_rows())
                    values += fmt::format("{}({}, {})", values.empty() ? "" : ", ",
                                          time_text(one.minute).substr(0, 19), one.v);
                ASSERT_EQ(run_query(c.handle, "INSERT INTO tb ($timestamp, v) VALUES " + values).code,
                          yvo_e_ok)
                    << last_error(c.handle).second;
                const auto before = held_rows(c.handle);
                ASSERT_EQ(before, counted(table_rows()));
                c.nodes.change_faults([&](node::fault_switches & f) {
                    f.nodes.at(at).carried = {node::carried_fault::status, 1,
                                              yvo::client::map_error(yvo_e_internal_remote),
                                              yvo::protocol::ts::batch_push::number, skip};
                });
                const auto imported = run_query(c.handle, "IMPORT INTO tb FILES (uris = ['" + path.string() +
                                                              "']" + deduplicate + ")");
                const std::string message = last_error(c.handle).second;
                c.heal();
                const auto after = held_rows(c.handle);
                std::size_t rows_after = 0;
                for (const auto & [one, times] : after)
                    rows_after += static_cast<std::size_t>(times);
                std::printf(
                    "IMPORT%s, node %zu refusing its push request %u: 0x%08X \"%s\"; %zu rows after\n",
                    deduplicate.c_str(), at, skip + 1, imported.code, message.c_str(), rows_after);

                // The model: every row the table held, and each row of the
                // file once more (once in all with DEDUPLICATE).
                auto whole = before;
                for (const auto & one : file_rows())
                    whole[one] = deduplicate.empty() ? whole[one] + 1 : 1;
                // Whatever the answer, nothing held is lost, and nothing is
                // written beyond what the file asks.
                for (const auto & [one, times] : before)
                    EXPECT_GE(after.count(one) ? after.at(one) : 0, times);
                for (const auto & [one, times] : after)
                    EXPECT_LE(times, whole.count(one) ? whole.at(one) : 0);
                if (imported.code == yvo_e_ok) {
                    EXPECT_EQ(after, whole);
                } else if (imported.code == yvo_e_partial_failure) {
                    EXPECT_NE(message.find(
                                  "Importing into table 'tb': the push of rows 2 to 29 of the file failed ("),
                              std::string::npos)
                        << message;
                    EXPECT_NE(message.find("the others are not written"), std::string::npos) << message;
                    // Without DEDUPLICATE the rows taken are the rows added.
                    if (deduplicate.empty()) {
                        const std::size_t added = rows_after - table_rows().size();
                        EXPECT_NE(message.find(fmt::format("after its nodes took {} of its 28 rows", added)),
                                  std::string::npos)
                            << message;
                    }
                } else {
                    EXPECT_EQ(after, before) << "a failure wrote nothing: " << message;
                }
            }
}

} // namespace YVO_FILE_ID
