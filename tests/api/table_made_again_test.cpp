// Writes beside DROP TABLE and CREATE TABLE of the same name with other
// columns: a write built for the table as it was defined (an IMPORT, an
// INSERT, a push) whose request is held on its way until the table was
// dropped and made again, or that lands while the drop runs, never puts rows
// of the old definition into the new table. Its rows go to the table it read
// the definition of, or it is refused. Before, a push that filled only
// columns both definitions share (v) was taken by the new table, a commit
// held past the drop wrote its rows there, and rows pushed between the
// drop's removal of the table's shards and its removal of the table stayed
// behind for the new table to read.

#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include "node/test_node.hpp"
#include "records/entries/bucket_names.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "parquet_columns.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;
namespace protocol = yvo::protocol;
using std::chrono::milliseconds;

constexpr const char * old_definition =
    "CREATE TABLE tb ($timestamp TIMESTAMP, v INT64, w DOUBLE) SHARD_SIZE = 1h";
constexpr const char * new_definition =
    "CREATE TABLE tb ($timestamp TIMESTAMP, v INT64, z STRING) SHARD_SIZE = 1h";
// Far beyond what the drop and the creation take on a busy machine, far
// below the handles' time-out.
constexpr milliseconds held_for{3'000};

yvo_error_t run_statement(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    yvo_release(handle, result);
    return code;
}

// Three nodes, the table of the old definition, and a second handle (the
// writer beside the handle that drops and makes the table again).
struct made_again_cluster : connected_cluster
{
    open_handle writer;
    scratch_folder folder{"table-made-again"};

    made_again_cluster() : connected_cluster{3}
    {
        EXPECT_EQ(yvo_connect(writer, nodes.uri().c_str()), yvo_e_ok);
        for (yvo_handle_t h : {static_cast<yvo_handle_t>(handle), static_cast<yvo_handle_t>(writer)})
            EXPECT_EQ(yvo_option_set_timeout(h, 20'000), yvo_e_ok);
        EXPECT_EQ(run_statement(handle, old_definition), yvo_e_ok);
        // The writer knows the table as it is now.
        EXPECT_EQ(run_statement(writer, "SELECT count(v) FROM tb"), yvo_e_ok);
    }

    // How many requests holding protocol message `number` the nodes have
    // logged, alone or in lists.
    std::size_t arrived(std::uint16_t number) const
    {
        std::size_t count = 0;
        for (const auto & entry : nodes.requests()) {
            if (entry.message == number) ++count;
            for (const auto & carried : entry.carried)
                if (carried.message == number) ++count;
        }
        return count;
    }

    // Waits until more than `before` requests of `number` arrived (a minute
    // at most).
    bool wait_for(std::uint16_t number, std::size_t before) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        while (arrived(number) <= before)
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(milliseconds{5});
        return true;
    }

    // The nodes in `at` hold each request of `number` for `held_for` before
    // they carry it out.
    void hold(std::uint16_t number, std::initializer_list<std::size_t> at)
    {
        nodes.change_faults([&](node::fault_switches & f) {
            for (const std::size_t n : at)
                f.nodes.at(n).reply = {
                    .kind = node::fault::late_request, .times = 100, .delay = held_for, .message = number};
        });
    }

    void hold_everywhere(std::uint16_t number) { hold(number, {0, 1, 2}); }

    void drop_and_make_again()
    {
        EXPECT_EQ(run_statement(handle, "DROP TABLE tb"), yvo_e_ok) << last_error(handle).second;
        EXPECT_EQ(run_statement(handle, new_definition), yvo_e_ok) << last_error(handle).second;
    }

    // A file of `rows` rows of the old definition, an hour apart from
    // 2024-01-01.
    std::string file(int rows) const
    {
        const auto path = folder.path / "w.csv";
        std::ofstream out{path};
        out << "$timestamp,v,w\n";
        for (int r = 0; r < rows; ++r)
            out << "2024-01-01T" << (r % 24 < 10 ? "0" : "") << r % 24 << ":00:00Z," << r << "," << r
                << ".5\n";
        return path.string();
    }

    // The rows the table as it stands now holds, read on a fresh handle.
    std::int64_t rows_now()
    {
        open_handle fresh;
        EXPECT_EQ(yvo_connect(fresh, nodes.uri().c_str()), yvo_e_ok);
        yvo_query_result_t * result = nullptr;
        EXPECT_EQ(yvo_query(fresh, "SELECT count(v) FROM tb", &result), yvo_e_ok) << last_error(fresh).second;
        std::int64_t count = -1;
        if (result != nullptr && result->row_count == 1)
            count = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
        yvo_release(fresh, result);
        return count;
    }
};

yvo_error_t import_file(made_again_cluster & c)
{
    return run_statement(c.writer, "IMPORT INTO tb FILES (uris = ['" + c.file(24) + "'])");
}

yvo_error_t insert_rows(made_again_cluster & c)
{
    return run_statement(c.writer, "INSERT INTO tb ($timestamp, v, w) VALUES (2024-01-01T10:00:00Z, 1, 0.5), "
                                   "(2024-01-01T10:30:00Z, 2, 1.5)");
}

// A fast push of v alone.
yvo_error_t push_v(made_again_cluster & c)
{
    const yvo_timespec_t times[] = {{1'704'103'200, 0}, {1'704'105'000, 0}};
    const std::int64_t values[] = {1, 2};
    const yvo_exp_batch_push_column_t data[] = {{"v", yvo_ts_column_int64, values}};
    yvo_exp_batch_push_table_t table{};
    table.name = "tb";
    table.data = {2, 1, times, data};
    return yvo_exp_batch_push(c.writer, yvo_exp_batch_push_fast, &table, nullptr, 1);
}

struct held_write
{
    const char * name;
    // The protocol message the nodes hold on its way.
    std::uint16_t held;
    // The write, on the writer's handle.
    std::function<yvo_error_t(made_again_cluster &)> write;
};

const held_write held_writes[] = {
    {"an_import", protocol::ts::batch_push::number, [](made_again_cluster & c) { return import_file(c); }},
    {"an_insert_of_the_columns_both_definitions_share", protocol::ts::batch_push::number,
     [](made_again_cluster & c) {
         return run_statement(c.writer, "INSERT INTO tb ($timestamp, v) VALUES (2024-01-01T10:00:00Z, 1), "
                                        "(2024-01-01T10:30:00Z, 2)");
     }},
    {"an_insert_whose_commit_comes_after", protocol::common::set_transaction_state::number, insert_rows},
    {"a_fast_push_of_v", protocol::ts::batch_push::number, push_v},
};

class held_write_test : public ::testing::TestWithParam<held_write>
{
};

TEST_P(held_write_test, never_lands_in_the_table_made_again_with_other_columns)
{
    made_again_cluster c;
    const auto & write = GetParam();
    const std::size_t before = c.arrived(write.held);
    c.hold_everywhere(write.held);
    auto written = std::async(std::launch::async, [&] {
        const yvo_error_t code = write.write(c);
        return std::pair{code, last_error(c.writer).second};
    });
    if (!c.wait_for(write.held, before)) {
        const auto [code, message] = written.get();
        FAIL() << "the write sent no request to hold: 0x" << std::hex << code << " " << message;
    }
    c.drop_and_make_again();
    const auto [code, message] = written.get();
    c.heal();
    std::printf("%s: 0x%08X \"%s\"\n", write.name, code, message.c_str());
    EXPECT_EQ(c.rows_now(), 0) << "rows of the old definition in the new table; the write answered " << code
                               << " " << message;
}

INSTANTIATE_TEST_SUITE_P(writes, held_write_test, ::testing::ValuesIn(held_writes),
                         [](const auto & info) { return std::string{info.param.name}; });

// Rows written while the drop runs, after it removed the table's shards and
// before it removed the table, which took them: the table made again under
// the name starts empty.
struct write_during_drop
{
    const char * name;
    std::function<yvo_error_t(made_again_cluster &)> write;
};

const write_during_drop writes_during_drop[] = {
    {"an_import", import_file},
    {"an_insert", insert_rows},
    {"a_fast_push", push_v},
};

class write_during_drop_test : public ::testing::TestWithParam<write_during_drop>
{
};

TEST_P(write_during_drop_test, leaves_no_row_to_the_table_made_again)
{
    made_again_cluster c;
    const std::size_t owner = c.owner_of("tb");
    const std::size_t before = c.arrived(protocol::common::remove::number);
    c.hold(protocol::common::remove::number, {owner});
    auto dropped = std::async(std::launch::async, [&] { return run_statement(c.handle, "DROP TABLE tb"); });
    ASSERT_TRUE(c.wait_for(protocol::common::remove::number, before));
    // The table still stands: the write goes through.
    EXPECT_EQ(GetParam().write(c), yvo_e_ok) << last_error(c.writer).second;
    EXPECT_EQ(dropped.get(), yvo_e_ok) << last_error(c.handle).second;
    c.heal();
    EXPECT_EQ(run_statement(c.handle, new_definition), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(c.rows_now(), 0) << "rows of the dropped table in the new one";
}

INSTANTIATE_TEST_SUITE_P(writes, write_during_drop_test, ::testing::ValuesIn(writes_during_drop),
                         [](const auto & info) { return std::string{info.param.name}; });

// An IMPORT in two pushes (a Parquet file of three row groups of eight
// hourly rows: the window closes after the second group, the third waits for
// the end of the file) whose second push a node refuses, as it refuses one
// built for a definition the table no longer has: the first push's rows
// stand, and the answer says which and where. Before, it was the node's plain
// failure ("The timeseries does not contain this column."), which says that
// nothing was written.
TEST(table_made_again, an_import_refused_after_some_pushes_went_through_says_which_rows_stand)
{
    made_again_cluster c;
    parquet_columns file;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> vs;
    std::vector<double> ws;
    constexpr std::int64_t first_hour_s = 1'704'067'200; // 2024-01-01
    for (std::int64_t r = 0; r < 24; ++r) {
        times.push_back((first_hour_s + r * 3'600) * 1'000'000'000);
        vs.push_back(r);
        ws.push_back(static_cast<double>(r) / 2);
    }
    file.add<std::int64_t>("$timestamp", "tsn:", times);
    file.add<std::int64_t>("v", "l", vs);
    file.add<double>("w", "g", ws);
    yvo::formats::parquet::writer_options options;
    options.row_group_rows = 8;
    const std::string path = file.write(c.folder.path, "w.parquet", options);

    // The node of hour 16's shard takes its shards of the first push and
    // refuses that one.
    const std::string suffix = yvo::format_ts_alias_suffix(3'600'000, 0);
    const auto owner_of_hour = [&](std::int64_t h) {
        return c.owner_of(yvo::compute_ts_bucket_alias(yvo::slice{"tb"}, (first_hour_s + h * 3'600) * 1'000,
                                                       yvo::slice{suffix})
                              .name);
    };
    const std::size_t refusing = owner_of_hour(16);
    std::uint32_t taken = 0;
    for (std::int64_t h = 0; h < 16; ++h)
        taken += owner_of_hour(h) == refusing ? 1 : 0;
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(refusing).refused_push_at = taken + 1;
        f.nodes.at(refusing).refused_push_error = yvo_e_column_not_found;
    });
    const yvo_error_t code =
        run_statement(c.writer, "IMPORT INTO tb FILES (uris = ['" + path + "'], format = parquet)");
    const std::string message = last_error(c.writer).second;
    c.heal();
    std::printf("0x%08X \"%s\"\n", code, message.c_str());
    EXPECT_EQ(code, yvo_e_partial_failure) << message;
    EXPECT_NE(
        message.find("Importing into table 'tb': 16 rows of the file, from row 1 to row 16, were written "
                     "before a push failed (The timeseries does not contain this column.); they stand in "
                     "the table as it was defined when the statement began (unless it was dropped since), "
                     "and the rows of the push that failed, from row 17 to row 24, may stand in part."),
        std::string::npos)
        << message;
    const std::int64_t rows = c.rows_now();
    EXPECT_GE(rows, 16);
    EXPECT_LT(rows, 24);
}

} // namespace YVO_FILE_ID
