// An INSERT whose push a node holds on its way while another handle changes
// columns the INSERT does not fill: the node then refuses the push, whose
// description is the table as it was (a node takes a push only when every
// column listed is the table's, at its number, of its type). A RENAME
// COLUMN names a column otherwise in its place and a DROP COLUMN numbers
// the columns after it anew: the table is the same, and the INSERT goes
// through by its definition as it is now. A column the push's definition
// never had in the place of a dropped one is a table made again as well as
// an altered one: nothing is pushed again, and the INSERT says why. Before,
// only the numbers of the columns the INSERT filled were compared, so an
// INSERT beside a RENAME, or beside the DROP of a column after its own,
// failed saying the columns were numbered anew (a column was dropped).

#include "serialization/protocol/ts/batch_push.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using rows = std::vector<std::vector<std::string>>;

// Far beyond what the changes take on a busy machine, far below the
// handles' time-out.
constexpr std::chrono::milliseconds held_for{3'000};

struct column_changes
{
    const char * name;
    // Run on another handle while the INSERT's push is held.
    std::vector<const char *> changes;
    // The values of v afterwards.
    rows stored;
    // What the INSERT's refusal says (null: it goes through).
    const char * says = nullptr;
};

const column_changes changes_beside[] = {
    {"a_rename_of_a_column_before_its_own", {"ALTER TABLE f RENAME COLUMN c TO x"}, {{"0.5"}, {"1.5"}}},
    {"a_rename_of_a_column_after_its_own", {"ALTER TABLE f RENAME COLUMN e TO y"}, {{"0.5"}, {"1.5"}}},
    {"the_drop_of_a_column_after_its_own", {"ALTER TABLE f DROP COLUMN e"}, {{"0.5"}, {"1.5"}}},
    {"a_drop_and_a_rename",
     {"ALTER TABLE f DROP COLUMN a", "ALTER TABLE f RENAME COLUMN c TO x"},
     {{"0.5"}, {"1.5"}}},
    {"a_rename_and_an_added_column",
     {"ALTER TABLE f RENAME COLUMN c TO x", "ALTER TABLE f ADD n INT64"},
     {{"0.5"}, {"1.5"}}},
    {"a_drop_and_an_added_column",
     {"ALTER TABLE f DROP COLUMN e", "ALTER TABLE f ADD n STRING"},
     {{"0.5"}},
     "could not push data: Table 'f' was changed while the push was sent (dropped and made again, or "
     "altered): "
     "its column 'n' is not one of the definition the push was sent with. Nothing of the push is stored."},
};

class beside_column_changes_test : public ::testing::TestWithParam<column_changes>
{
};

TEST_P(beside_column_changes_test, an_insert_of_other_columns)
{
    const auto & c = GetParam();
    connected_cluster cluster{3};
    open_handle writer;
    ASSERT_EQ(yvo_connect(writer, cluster.nodes.uri().c_str()), yvo_e_ok);
    for (yvo_handle_t h : {static_cast<yvo_handle_t>(cluster.handle), static_cast<yvo_handle_t>(writer)})
        EXPECT_EQ(yvo_option_set_timeout(h, 20'000), yvo_e_ok);
    ASSERT_EQ(run_query(cluster.handle,
                        "CREATE TABLE f ($timestamp TIMESTAMP, a INT64, c STRING, v DOUBLE, e "
                        "BLOB) SHARD_SIZE = 1d")
                  .code,
              yvo_e_ok);
    ASSERT_EQ(run_query(writer, "INSERT INTO f ($timestamp, v) VALUES (2024-01-01T01:00:00, 0.5)").code,
              yvo_e_ok);
    // The writer keeps a copy of the table's definition as it is now (a
    // listing of its columns reads it), as a handle that used the table may.
    yvo_ts_column_info_t * listed = nullptr;
    std::uint64_t listed_count = 0;
    ASSERT_EQ(yvo_ts_list_columns(writer, "f", &listed, &listed_count), yvo_e_ok);
    yvo_release(writer, listed);

    // Only the first push is held: one sent again goes through at once.
    const std::uint16_t push = yvo::protocol::ts::batch_push::number;
    const std::size_t before = cluster.arrived(push);
    cluster.hold(push, {0, 1, 2}, held_for, 1);
    auto inserted = std::async(std::launch::async, [&] {
        return run_query(writer, "INSERT INTO f ($timestamp, v) VALUES (2024-01-01T02:00:00, 1.5)");
    });
    ASSERT_TRUE(cluster.wait_for(push, before));
    for (const char * change : c.changes) {
        const auto changed = run_query(cluster.handle, change);
        EXPECT_EQ(changed.code, yvo_e_ok) << change << ": " << changed.message;
    }
    const auto outcome = inserted.get();
    cluster.heal();
    if (c.says == nullptr) {
        EXPECT_EQ(outcome.code, yvo_e_ok) << outcome.message;
    } else {
        EXPECT_EQ(outcome.code, yvo_e_column_not_found);
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    }
    EXPECT_EQ(run_query(cluster.handle, "SELECT v FROM f").rows, c.stored);
}

INSTANTIATE_TEST_SUITE_P(writes_beside, beside_column_changes_test, ::testing::ValuesIn(changes_beside),
                         [](const auto & info) { return std::string{info.param.name}; });

} // namespace YVO_FILE_ID
