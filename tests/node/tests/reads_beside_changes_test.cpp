// A read of a node's rows goes on with the rows it looked up, whatever
// changes them meanwhile, and no change waits for it: a push into the very
// table a long read reads (the latest hour of a table counted whole) is
// answered at once. The store's hook holds a read between its look-up and
// its reading, where a thread switch may hold it, while another client
// pushes into the entry it read, removes rows of it, or drops the table and
// makes it again with rows of its own.

#include "api/connected_cluster.hpp"
#include "node/stores/stored_columns.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using api::test_support::connected_cluster;

constexpr std::int64_t day_s = 86'400;
constexpr std::int64_t first_s = 1'704'067'200; // 2024-01-01

// Far past what a free node takes to answer a push, under the sanitizers on
// two busy cores too.
constexpr auto hang = std::chrono::seconds{50};

yvo_error_t create_table(yvo_handle_t handle)
{
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_int64}};
    return yvo_ts_create(handle, "t", day_s * 1000, columns, 2);
}

// `count` rows a second apart from `second` of the first day, x from `first`
// on, in one transaction or fast.
yvo_error_t push_rows(yvo_handle_t handle, std::int64_t second, std::int64_t first, std::size_t count,
                      yvo_exp_batch_push_mode_t mode = yvo_exp_batch_push_transactional)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        times.push_back({first_s + second + static_cast<std::int64_t>(i), 0});
        values.push_back(first + static_cast<std::int64_t>(i));
    }
    const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = "t";
    pushed.data = {count, 1, times.data(), data};
    return yvo_exp_batch_push(handle, mode, &pushed, nullptr, 1);
}

yvo_error_t run(yvo_handle_t handle, const std::string & statement)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, statement.c_str(), &result);
    yvo_release(handle, result);
    return error;
}

// What a read gives of the rows: (time in seconds from the first day, x).
using rows = std::vector<std::pair<std::int64_t, std::int64_t>>;

rows rows_of(std::span<const test_node::stored_shard * const> shards)
{
    rows out;
    for (const auto * shard : shards) {
        const auto & x = shard->columns.at("x");
        for (std::size_t r = 0; r < shard->size(); ++r)
            out.emplace_back(shard->times[r] / 1'000'000'000 - first_s, x.words[r]);
    }
    return out;
}

rows counted(std::int64_t second, std::int64_t first, std::size_t count)
{
    rows out;
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(second + static_cast<std::int64_t>(i), first + static_cast<std::int64_t>(i));
    return out;
}

// Reads table "t" of node 0 on a thread of its own, held by the store's hook
// between its look-up and its reading while `change` runs; the rows the read
// gave. `ranges`: a read of those alone.
rows read_beside(connected_cluster & c, const std::function<void()> & change,
                 const time::interval_list * ranges = nullptr)
{
    auto & pushes = c.nodes.pushes(0);
    std::promise<void> looked_up;
    std::promise<void> go_on;
    auto resumed = go_on.get_future().share();
    pushes.set_read_pause([&, resumed](const std::string &) {
        looked_up.set_value();
        resumed.wait();
    });
    rows read;
    std::thread reader{[&] {
        const auto keep = [&](std::span<const test_node::stored_shard * const> shards) {
            read = rows_of(shards);
        };
        if (ranges != nullptr)
            pushes.read("t", *ranges, keep);
        else
            pushes.read("t", keep);
    }};
    looked_up.get_future().wait();
    pushes.set_read_pause({});
    change();
    go_on.set_value();
    reader.join();
    return read;
}

// The rows of table "t": enough that their storage, once the table goes, is
// kept for later pushes (spare_room.hpp).
constexpr std::size_t table_rows = 10'000;

// A cluster of one node holding table "t"; with `copied`, rows that a change
// wrote beside a read, which its reads (long ones, as the store is told)
// copy from then on.
struct stored_table
{
    connected_cluster c{1};

    explicit stored_table(bool copied)
    {
        // Its reads are long: they copy the rows changes write beside reads.
        if (copied) c.nodes.pushes(0).set_long_read_rows(1);
        EXPECT_EQ(create_table(c.handle), yvo_e_ok);
        EXPECT_EQ(push_rows(c.handle, 0, 0, table_rows), yvo_e_ok);
        if (!copied) return;
        (void)read_beside(c, [&] { EXPECT_EQ(push_rows(c.handle, 20'000, 0, 1), yvo_e_ok); });
        EXPECT_EQ(run(c.handle, "DELETE FROM t IN RANGE(2024-01-01T05:33:20, +1s)"), yvo_e_ok);
    }
};

struct change_case
{
    const char * name;
    std::function<void(connected_cluster &)> change;
    // The rows of the table once changed.
    rows after;
};

TEST(reads_beside_changes, a_read_gives_the_rows_it_looked_up_whatever_changes_them_meanwhile)
{
    const rows before = counted(0, 0, table_rows);
    rows updated = before;
    for (std::size_t i = 0; i < 100; ++i)
        updated[i].second = 7;
    const std::vector<change_case> cases{
        {"a fast push appends to the entry read",
         [](connected_cluster & c) {
             EXPECT_EQ(push_rows(c.handle, table_rows, table_rows, 50, yvo_exp_batch_push_fast), yvo_e_ok);
         },
         counted(0, 0, table_rows + 50)},
        {"a transaction appends to the entry read",
         [](connected_cluster & c) { EXPECT_EQ(push_rows(c.handle, table_rows, table_rows, 50), yvo_e_ok); },
         counted(0, 0, table_rows + 50)},
        {"a DELETE removes rows of the entry read",
         [](connected_cluster & c) {
             EXPECT_EQ(run(c.handle, "DELETE FROM t IN RANGE(2024-01-01, 2024-01-01T00:00:50)"), yvo_e_ok);
         },
         counted(50, 50, table_rows - 50)},
        {"an UPDATE changes rows of the entry read",
         [](connected_cluster & c) {
             EXPECT_EQ(run(c.handle, "UPDATE t SET x = 7 IN RANGE(2024-01-01, 2024-01-01T00:01:40)"),
                       yvo_e_ok);
         },
         updated},
        {"the store forgets the table's rows (a creation rolled back)",
         [](connected_cluster & c) { c.nodes.pushes(0).remove_table("t"); }, rows{}},
        {"the table is dropped and made again with other rows",
         [](connected_cluster & c) {
             EXPECT_EQ(run(c.handle, "DROP TABLE t"), yvo_e_ok);
             EXPECT_EQ(create_table(c.handle), yvo_e_ok);
             EXPECT_EQ(push_rows(c.handle, 0, 1000, 10), yvo_e_ok);
         },
         counted(0, 1000, 10)},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.name);
        // The first change finds the rows held and writes a copy of them;
        // rows written beside reads before are copied by the read at once.
        for (const bool copied : {false, true}) {
            SCOPED_TRACE(copied ? "rows the read copies" : "rows the read holds");
            stored_table table{copied};
            auto & c = table.c;
            std::future_status changed = std::future_status::timeout;
            const auto read = read_beside(c, [&] {
                auto change = std::async(std::launch::async, [&] { one.change(c); });
                changed = change.wait_for(hang);
            });
            EXPECT_EQ(changed, std::future_status::ready) << "the change waited for the read";
            EXPECT_EQ(read, before);
            EXPECT_EQ(read_beside(c, [] {}), one.after);
        }
    }
}

// Long reads share a copy of rows that changes write beside reads while one
// of them uses it; a change ends that: a long read that comes after it reads
// the change, while the read that began before goes on with the rows it
// took.
TEST(reads_beside_changes, a_long_read_after_a_change_reads_it_beside_a_read_that_began_before)
{
    stored_table table{true};
    auto & c = table.c;
    rows later;
    const auto earlier = read_beside(c, [&] {
        EXPECT_EQ(push_rows(c.handle, table_rows, table_rows, 1, yvo_exp_batch_push_fast), yvo_e_ok);
        c.nodes.pushes(0).read(
            "t", [&](std::span<const test_node::stored_shard * const> shards) { later = rows_of(shards); });
    });
    EXPECT_EQ(earlier, counted(0, 0, table_rows));
    EXPECT_EQ(later, counted(0, 0, table_rows + 1));
}

// A read of a range gives exactly the rows inside its range, of rows it
// holds or copies.
TEST(reads_beside_changes, a_read_of_a_range_gives_its_rows_alone)
{
    const time::interval_list range{{{first_s + 10, 0}, {first_s + 20, 0}}};
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "rows the read copies" : "rows the read holds");
        stored_table table{copied};
        auto & c = table.c;
        const auto read = read_beside(
            c, [&] { EXPECT_EQ(push_rows(c.handle, 11, 500'000, 2), yvo_e_ok); }, &range);
        rows inside;
        for (const auto & row : read)
            if (row.first >= 10 && row.first < 20) inside.push_back(row);
        EXPECT_EQ(inside, counted(10, 10, 10));
    }
}

// A statement's read of rows held between its look-up and its reading, as a
// read of millions of rows is held by its work: another client's DELETE
// (which reads its table's entries of a change of the time to live before
// and after its requests), a push and a read of one entry are answered
// meanwhile, not after it.
TEST(reads_beside_changes, a_delete_a_push_and_a_read_of_one_entry_go_on_beside_a_statements_read)
{
    stored_table table{false};
    ASSERT_EQ(yvo_int_put(table.c.handle, "one", 1, yvo_never_expires), yvo_e_ok);
    auto & pushes = table.c.nodes.pushes(0);
    std::promise<void> looked_up;
    std::promise<void> go_on;
    auto resumed = go_on.get_future().share();
    std::atomic<bool> held_once = false;
    pushes.set_read_pause([&, resumed](const std::string &) {
        if (held_once.exchange(true)) return;
        looked_up.set_value();
        resumed.wait_for(hang);
    });
    api::test_support::open_handle reader;
    ASSERT_EQ(yvo_connect(reader, table.c.nodes.uri().c_str()), yvo_e_ok);
    std::thread statement{[&] { EXPECT_EQ(run(reader, "SELECT count(x) FROM t"), yvo_e_ok); }};
    looked_up.get_future().wait();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(table.c.handle, "DELETE FROM t IN RANGE(2024-01-01T00:00:00, +10s)"), yvo_e_ok);
    EXPECT_EQ(push_rows(table.c.handle, 20'000, 0, 1), yvo_e_ok);
    std::int64_t value = 0;
    EXPECT_EQ(yvo_int_get(table.c.handle, "one", &value), yvo_e_ok);
    EXPECT_EQ(value, 1);
    // Answered while the read was still held: the hold lasts until `hang`.
    EXPECT_LT(std::chrono::steady_clock::now() - started, hang / 2);
    go_on.set_value();
    statement.join();
    pushes.set_read_pause({});
}

// A long read runs at a lower priority than the node's connections, on a
// thread of its own that its connection's waits for, and what it throws
// reaches the answer; a short one runs where it is asked.
TEST(reads_beside_changes, a_long_read_runs_at_a_lower_priority)
{
    stored_table table{false};
    auto & pushes = table.c.nodes.pushes(0);
    const auto niceness_of_read = [&] {
        int niceness = 0;
        pushes.read("t", [&](std::span<const test_node::stored_shard * const>) {
            niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        });
        return niceness;
    };
    const int asking = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    EXPECT_EQ(niceness_of_read(), asking) << "a short read";
    pushes.set_long_read_rows(table_rows);
    EXPECT_GT(niceness_of_read(), asking) << "a long read";
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), asking);
    EXPECT_THROW(pushes.read("t", [](auto) { throw std::runtime_error{"unmodelled"}; }), std::runtime_error);
}

} // namespace YVO_FILE_ID
