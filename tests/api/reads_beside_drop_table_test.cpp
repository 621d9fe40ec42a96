// Reads beside DROP TABLE run on another handle. The drop erases the table's
// buckets on every node, then removes the table itself; here that last step
// is held on its way, so that the drop lands between a read's passes: the
// shards read after it come back without rows while the table still stands.
// A read hands out the table as it stood (every row, or none once every
// bucket is erased) or fails saying it changed: never a part of the table
// as the whole.

#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/get_range.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "many_shard_table.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr std::int64_t base_s = many_shard_table::base_s;
constexpr std::int64_t shards = many_shard_table::shards;
constexpr std::int64_t rows_per_shard = many_shard_table::rows_per_shard;
constexpr std::size_t row_count = many_shard_table::row_count;
// How long the removal of the table itself is held, and how long the read
// waits for the buckets' erasure, long before.
constexpr milliseconds removal_held{1'500};
constexpr milliseconds erasure_done{300};
// How long a read's fetch is held so that it comes once the buckets are
// erased, and before the table itself goes.
constexpr milliseconds fetch_held{600};

struct drop_cluster : connected_cluster
{
    open_handle other;
    std::thread ddl;
    yvo_error_t dropped = 0xFFFFFFFFu;

    drop_cluster() : connected_cluster{2} { many_shard_table::make(*this, other, {"v"}); }

    ~drop_cluster()
    {
        if (ddl.joinable()) ddl.join();
    }

    // Starts DROP TABLE on the other handle, the removal of the table itself
    // held on its way, and waits until the buckets are erased.
    void drop_and_wait_for_erasure()
    {
        const auto owner = owner_of("tb");
        nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(owner).reply = {node::fault::late_request, 1, removal_held,
                                       protocol::common::remove::number, 0};
        });
        ddl = std::thread{[&] { dropped = run_query(other, "DROP TABLE tb").code; }};
        std::this_thread::sleep_for(erasure_done);
    }
};

struct read_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::size_t rows = 0;

    std::string text() const
    {
        char head[64];
        std::snprintf(head, sizeof head, "0x%08X", code);
        return std::string{head} + ", " + std::to_string(rows) + " rows; \"" + message + "\"";
    }
};

// The bulk reader made (its first pass read), the table dropped, then its
// blocks read to the end.
read_outcome bulk_read_across_drop(drop_cluster & c)
{
    read_outcome got;
    const yvo_bulk_reader_table_t table{"tb", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    got.code = yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader);
    if (got.code == yvo_e_ok) c.drop_and_wait_for_erasure();
    while (got.code == yvo_e_ok) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        got.code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (got.code != yvo_e_ok) break;
        got.rows += data->row_count;
        yvo_release(c.handle, data);
    }
    if (got.code == yvo_e_iterator_end) got.code = yvo_e_ok;
    got.message = last_error(c.handle).second;
    yvo_release(c.handle, reader);
    return got;
}

// A local table streamed one shard at a time, the table dropped once the
// first shard's rows are read.
read_outcome stream_across_drop(drop_cluster & c)
{
    read_outcome got;
    const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    got.code = yvo_ts_local_table_init(c.handle, "tb", columns, 1, &reader);
    const yvo_ts_range_t everything{{0, 0}, {base_s + shards, 0}};
    if (got.code == yvo_e_ok) got.code = yvo_ts_table_stream_ranges(reader, &everything, 1);
    while (got.code == yvo_e_ok) {
        yvo_timespec_t at{};
        got.code = yvo_ts_table_next_row(reader, &at);
        if (got.code != yvo_e_ok) break;
        if (++got.rows == static_cast<std::size_t>(rows_per_shard)) c.drop_and_wait_for_erasure();
    }
    if (got.code == yvo_e_iterator_end) got.code = yvo_e_ok;
    got.message = last_error(c.handle).second;
    yvo_release(c.handle, reader);
    return got;
}

// A local table streamed over its last shard alone: the listing finds the
// shard's rows, then the drop erases them before the shard's fetch, held on
// its way, reaches the nodes. Its one window comes back without rows.
read_outcome stream_of_one_shard_across_drop(drop_cluster & c)
{
    read_outcome got;
    const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    got.code = yvo_ts_local_table_init(c.handle, "tb", columns, 1, &reader);
    const yvo_ts_range_t last_shard{{base_s + shards - 1, 0}, {base_s + shards, 0}};
    const auto fetch = protocol::ts::get_range::number;
    c.hold(fetch, {0, 1}, fetch_held, 1);
    std::thread streaming{[&] {
        if (got.code == yvo_e_ok) got.code = yvo_ts_table_stream_ranges(reader, &last_shard, 1);
    }};
    // Both nodes hold their part of the fetch.
    EXPECT_TRUE(c.wait_for(fetch, 1));
    c.drop_and_wait_for_erasure();
    streaming.join();
    while (got.code == yvo_e_ok) {
        yvo_timespec_t at{};
        got.code = yvo_ts_table_next_row(reader, &at);
        if (got.code == yvo_e_ok) ++got.rows;
    }
    if (got.code == yvo_e_iterator_end) got.code = yvo_e_ok;
    got.message = last_error(c.handle).second;
    yvo_release(c.handle, reader);
    return got;
}

// COPY whose first pass comes late: the drop lands before its later passes.
read_outcome copy_across_drop(drop_cluster & c)
{
    scratch_folder folder{"drop_table_reads"};
    const auto target = folder.path / "copy.csv";
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(1).reply = {node::fault::delay, 1, milliseconds{600}, protocol::ts::bulk_reader::number,
                               0};
    });
    std::thread copy_thread;
    query_table copied;
    copy_thread = std::thread{[&] {
        copied = run_query(c.handle,
                           "COPY (SELECT $timestamp, v FROM tb) INTO '" + target.string() + "' FORMAT CSV");
    }};
    std::this_thread::sleep_for(milliseconds{100});
    c.drop_and_wait_for_erasure();
    copy_thread.join();
    read_outcome got{copied.code, last_error(c.handle).second};
    std::ifstream in{target};
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        ++got.rows;
    return got;
}

// SELECT with every reply of one node late: the drop lands between the
// statement's reads.
read_outcome select_across_drop(drop_cluster & c)
{
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(1).reply = {node::fault::delay, 1'000'000, milliseconds{300}};
    });
    query_table selected;
    std::thread select_thread{[&] { selected = run_query(c.handle, "SELECT $timestamp, v FROM tb"); }};
    std::this_thread::sleep_for(milliseconds{100});
    c.drop_and_wait_for_erasure();
    select_thread.join();
    c.nodes.change_faults([&](node::fault_switches & f) { f.nodes.at(1).reply = {}; });
    return {selected.code, last_error(c.handle).second, selected.rows.size()};
}

struct across_drop
{
    const char * what;
    std::function<read_outcome(drop_cluster &)> read;
    // The rows of the range it reads.
    std::size_t whole = row_count;
    // Whether the read may hand out the table as it stood once its buckets
    // were erased: not when its own listing found rows that it then did
    // not read.
    bool may_read_it_empty = true;
};

const across_drop reads[] = {
    {"bulk reader", bulk_read_across_drop},
    {"COPY", copy_across_drop},
    {"SELECT", select_across_drop},
    {"local table, streamed", stream_across_drop},
    {"local table, one shard", stream_of_one_shard_across_drop, static_cast<std::size_t>(rows_per_shard),
     false},
};

TEST(ddl_faults, a_read_across_a_drop_table_hands_out_the_whole_table_or_fails)
{
    for (const auto & read : reads) {
        SCOPED_TRACE(read.what);
        drop_cluster c;
        const auto got = read.read(c);
        if (c.ddl.joinable()) c.ddl.join();
        std::printf("%-22s %s\n", read.what, got.text().c_str());
        EXPECT_EQ(c.dropped, yvo_e_ok);
        // Read whole once the buckets were erased, the table still standing:
        // the table as it then stood, empty.
        if (got.code == yvo_e_ok) {
            EXPECT_TRUE(got.rows == read.whole || (got.rows == 0 && read.may_read_it_empty)) << got.text();
        } else if (got.code == yvo_e_conflict) {
            EXPECT_NE(got.message.find("The definition of table 'tb' changed during the read (the rows of "
                                       "shards it listed were erased"),
                      std::string::npos)
                << got.text();
        } else {
            // Read again once the table was gone.
            EXPECT_EQ(got.code, yvo_e_alias_not_found) << got.text();
        }
    }
}

} // namespace YVO_FILE_ID
