#include "query/executors/execute_import.hpp"

#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/chord/carrier_type.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 24 * hour;
constexpr std::int64_t first_day = 19'723 * day; // 2024-01-01

// Hands out the batches it was given, one per read.
class listed_batches final : public import_reader
{
  public:
    std::vector<std::string> names{"$timestamp", "v"};
    std::deque<std::shared_ptr<formats::arrow::record_batch>> batches;
    row_error_list pending_errors;

    import_file_kind kind() const override { return import_file_kind::csv; }
    std::span<const std::string> schema() const override { return names; }
    yvo_error_t read_next(std::shared_ptr<formats::arrow::record_batch> & batch) override
    {
        if (batches.empty()) {
            batch.reset();
            return yvo_e_ok;
        }
        batch = batches.front();
        batches.pop_front();
        return yvo_e_ok;
    }
    row_error_list consume_row_errors() override
    {
        row_error_list out;
        out.swap(pending_errors);
        return out;
    }

    // One batch of rows at the given seconds, the value column the hour.
    void add(const std::vector<std::int64_t> & seconds)
    {
        auto times = std::make_shared<formats::arrow::array_data>();
        times->format = "tss:";
        times->values.append(seconds.data(), seconds.size() * sizeof(std::int64_t));
        times->length = static_cast<std::int64_t>(seconds.size());
        auto values = std::make_shared<formats::arrow::array_data>();
        values->format = "l";
        for (const std::int64_t s : seconds) {
            const std::int64_t v = s / hour;
            values->values.append(&v, sizeof v);
        }
        values->length = times->length;
        auto batch = std::make_shared<formats::arrow::record_batch>();
        batch->num_rows = times->length;
        batch->names = names;
        batch->columns = {times, values};
        batches.push_back(std::move(batch));
    }
};

struct import_fixture
{
    explicit import_fixture(std::size_t node_count = 3) : nodes{{.nodes = node_count}} { describe_table(); }

    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};
    table_map tables;
    prerequest prepared;
    intermediate_results results;
    listed_batches reader;
    ast::file_format_args format;
    import_request request;

    void describe_table()
    {
        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{day * 1000};
        const std::string_view v = "v";
        schema.columns = {{{v.data(), v.size()}, kernel::column_type::int64, 0, {}}};
        nodes.tables().put("imported", schema);

        ast::table_info info;
        info.columns["v"] = kernel::column_info{kernel::column_type::int64, 0, {}};
        info.shard_size = day * 1000;
        info.flags = 1;
        tables.emplace(make_alias("imported"), table_info{table_origin::from, make_alias("imported"), info});
        results.tables = &tables;
        request.table = "imported";
        request.reader = &reader;
        request.format = &format;
        request.push_mode = yvo_exp_batch_push_fast;
    }

    yvo_error_t run()
    {
        if (const yvo_error_t code = init_transaction{*handle, prepared}.execute(); code != yvo_e_ok)
            return code;
        execute_import executor{*handle, prepared.token, request, results};
        return executor.execute();
    }

    std::size_t push_messages()
    {
        std::size_t count = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (const auto & [number, received] : nodes.pushes(n).received())
                count += received;
        return count;
    }

    std::size_t stored_rows()
    {
        std::size_t count = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            count += nodes.pushes(n).rows("imported").size();
        return count;
    }

    // The `at`-th push message the (one) node receives from now on is
    // refused as a node's internal failure.
    void refuse_push(std::uint32_t at)
    {
        nodes.change_faults([at](test_node::fault_switches & faults) {
            faults.nodes[0].refused_push_at = at;
            faults.nodes[0].refused_push_error = yvo_e_internal_remote;
        });
    }

    std::vector<test_node::logged_push> push_log()
    {
        std::vector<test_node::logged_push> all;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (auto & push : nodes.pushes(n).log())
                all.push_back(std::move(push));
        return all;
    }
};

// Six batches of half a day each over three days.
void add_half_days(listed_batches & reader, bool reversed)
{
    std::vector<std::vector<std::int64_t>> halves;
    for (int half = 0; half < 6; ++half) {
        std::vector<std::int64_t> seconds;
        for (int h = 0; h < 12; ++h)
            seconds.push_back(first_day + (half * 12 + h) * hour);
        halves.push_back(seconds);
    }
    if (reversed) std::reverse(halves.begin(), halves.end());
    for (const auto & seconds : halves)
        reader.add(seconds);
}

TEST(execute_import, a_sorted_file_is_pushed_as_each_shard_window_fills)
{
    import_fixture f;
    add_half_days(f.reader, false);
    ASSERT_EQ(f.run(), yvo_e_ok) << f.results.errors.concat_errors();
    EXPECT_EQ(f.stored_rows(), 72u);
    // Pushed when day 2 and day 3 begin (two shards each time) and at the
    // end (the last half day): five shard messages. One push at the end
    // would have sent three.
    EXPECT_EQ(f.push_messages(), 5u);
    for (const auto & request : f.nodes.requests()) {
        if (request.message >= 144 && request.message <= 146) {
            EXPECT_NE(request.carrier_type & static_cast<std::uint16_t>(chord::carrier_type::operation_batch),
                      0)
                << "FAST pushes write through";
        }
    }
}

TEST(execute_import, pushes_carry_the_mode_and_flags_of_the_statement)
{
    for (const auto & [mode, name, flags] :
         {std::tuple{yvo_exp_batch_push_fast, "fast", "write_through"},
          std::tuple{yvo_exp_batch_push_async, "async", "write_through,asynchronous_client_push"}}) {
        import_fixture f;
        f.request.push_mode = mode;
        add_half_days(f.reader, false);
        ASSERT_EQ(f.run(), yvo_e_ok) << name;
        // An asynchronous client push returns before its messages are sent.
        auto log = f.push_log();
        for (int wait = 0; wait < 6000 && log.size() < 5; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            log = f.push_log();
        }
        ASSERT_EQ(log.size(), 5u) << name;
        std::size_t rows = 0;
        for (const auto & push : log) {
            EXPECT_EQ(push.mode, name);
            EXPECT_EQ(push.flags, flags);
            EXPECT_EQ(push.table, "imported");
            EXPECT_EQ(push.refused, yvo_e_ok);
            rows += push.rows;
        }
        EXPECT_EQ(rows, 72u) << name;
    }
}

// One node, so that its push count is the statement's: the first push
// (two shard messages) is accepted, the first message of the second is
// refused. The rows of the first stand, so the statement's failure says
// which: a plain failure would say that nothing was written.
TEST(execute_import, a_push_refused_midway_keeps_what_was_accepted_and_says_which_rows_stand)
{
    import_fixture f{1};
    add_half_days(f.reader, false);
    f.refuse_push(3);
    EXPECT_EQ(f.run(), yvo_e_partial_failure);
    ASSERT_FALSE(f.results.errors.messages.empty());
    EXPECT_EQ(
        f.results.errors.messages.front(),
        "Importing into table 'imported': 36 rows of the file, from row 2 to row 37, were written before a "
        "push failed (A remote internal error occurred.); they stand in the table as it was defined when "
        "the statement began (unless it was dropped since), and the rows of the push that failed, from row "
        "38 to row 61, may stand in part. Read the table before importing the file again.");

    const auto log = f.push_log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].refused, yvo_e_ok);
    EXPECT_EQ(log[1].refused, yvo_e_ok);
    EXPECT_EQ(log[2].refused, yvo_e_internal_remote);
    // The statement stops at the failed push: the last half day is never
    // sent (at most the other message of the failed push went out with it).
    EXPECT_LE(log.size(), 4u);
    std::size_t accepted = 0;
    for (const auto & push : log)
        if (push.refused == yvo_e_ok) accepted += push.rows;
    EXPECT_EQ(log[0].rows + log[1].rows, 36u) << "day 1 and the first half of day 2";

    // Every accepted row is stored, those of the first push with their values.
    const auto rows = f.nodes.pushes(0).rows("imported");
    EXPECT_EQ(rows.size(), accepted);
    std::size_t first_push_rows = 0;
    for (const auto & row : rows) {
        const std::int64_t seconds = row.time_ns / 1'000'000'000;
        if (seconds >= first_day + 36 * hour) continue;
        ++first_push_rows;
        EXPECT_EQ(row.cells.at("v"), std::to_string(seconds / hour));
    }
    EXPECT_EQ(first_push_rows, 36u);
}

// The push after a push out is built meanwhile but sent only once the one
// out went through: when the first push is refused, the second never goes
// out, nor the last rows after it. The first push's other message, when it
// went out and was taken, stands, and the answer says so.
TEST(execute_import, a_push_built_while_the_one_before_is_out_is_not_sent_when_that_one_fails)
{
    import_fixture f{1};
    add_half_days(f.reader, false);
    f.refuse_push(1);
    const yvo_error_t code = f.run();
    const auto log = f.push_log();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].refused, yvo_e_internal_remote);
    // At most the other message of the first push (day 2's first half).
    ASSERT_LE(log.size(), 2u);
    std::size_t rows = 0;
    std::size_t taken = 0;
    for (const auto & push : log) {
        rows += push.rows;
        if (push.refused == yvo_e_ok) taken += push.rows;
    }
    EXPECT_EQ(rows, 36u) << "day 1 and the first half of day 2, and nothing after them";
    EXPECT_EQ(f.nodes.pushes(0).rows("imported").size(), taken);
    if (taken == 0) {
        EXPECT_EQ(code, yvo_e_internal_remote);
        return;
    }
    EXPECT_EQ(code, yvo_e_partial_failure);
    const std::string message = f.results.errors.concat_errors();
    EXPECT_NE(
        message.find(fmt::format("failed (A remote internal error occurred.) after its nodes took {} of "
                                 "its 36 rows",
                                 taken)),
        std::string::npos)
        << message;
}

// The next batches are read while a push is out; when that push fails, the
// statement ends as if they had never been read: the missing time of a
// row after the failed push is not reported, that of a row it carried is.
TEST(execute_import, a_failed_push_leaves_out_the_errors_of_the_rows_read_after_it)
{
    for (const bool refused : {false, true}) {
        import_fixture f{1};
        f.request.max_errors = 10;
        add_half_days(f.reader, false);
        const auto without_time = [](const std::shared_ptr<formats::arrow::record_batch> & batch,
                                     std::size_t row) {
            const auto & given = *batch->columns[0];
            auto times = std::make_shared<formats::arrow::array_data>();
            times->format = given.format;
            times->length = given.length;
            times->values.append(given.values.data(), given.values.size());
            times->validity.assign(2, 0xFF);
            times->validity[row / 8] &= static_cast<std::uint8_t>(~(1u << (row % 8)));
            times->null_count = 1;
            batch->columns[0] = times;
        };
        // Half day 3 goes out with the second push, half day 5 after it.
        without_time(f.reader.batches[3], 1);
        without_time(f.reader.batches[5], 0);
        if (refused) f.refuse_push(3);
        // The first push's rows stand: the failure says so first.
        EXPECT_EQ(f.run(), refused ? yvo_e_partial_failure : yvo_e_ok);
        const std::vector<std::string> carried{
            "Importing into table 'imported': 36 rows of the file, from row 2 to row 37, were written before "
            "a "
            "push failed (A remote internal error occurred.); they stand in the table as it was defined when "
            "the statement began (unless it was dropped since), and the rows of the push that failed, from "
            "row "
            "38 to row 61, may stand in part. Read the table before importing the file again.",
            "[column 1, row 39] $timestamp cannot be null."};
        const std::vector<std::string> every{"[column 1, row 39] $timestamp cannot be null.",
                                             "[column 1, row 62] $timestamp cannot be null."};
        EXPECT_EQ(f.results.errors.messages, refused ? carried : every);
        if (!refused) {
            EXPECT_EQ(f.stored_rows(), 70u);
        }
    }
}

TEST(execute_import, an_unsorted_file_is_pushed_once_at_its_end)
{
    import_fixture f;
    add_half_days(f.reader, true);
    ASSERT_EQ(f.run(), yvo_e_ok);
    EXPECT_EQ(f.stored_rows(), 72u);
    EXPECT_EQ(f.push_messages(), 3u);
}

// Rows of one window out of time order, inside a batch or from one batch to
// the next, are sorted before they go: a node refuses a shard whose rows
// are not in order. Equal times where batches meet are in order.
TEST(execute_import, rows_of_a_window_out_of_order_are_sorted_before_the_push)
{
    const struct
    {
        const char * name;
        std::vector<std::vector<std::int64_t>> batches; // seconds after the first day
    } cases[] = {
        {"in order", {{10, 20}, {30}}},
        {"equal where batches meet", {{10, 20}, {20, 30}}},
        {"back inside a batch", {{10, 5}, {20}}},
        {"back from one batch to the next", {{10, 20}, {15, 30}}},
        {"back in the last batch only", {{10, 20}, {30, 40, 35}}},
        {"a dropped row between", {{10, 20}, {-2 * first_day, 25}, {30}}},
    };
    for (const auto & c : cases) {
        import_fixture f{1};
        f.request.max_errors = 1;
        std::size_t rows = 0;
        for (const auto & batch : c.batches) {
            std::vector<std::int64_t> seconds;
            for (const std::int64_t s : batch)
                seconds.push_back(first_day + s);
            f.reader.add(seconds);
            for (const std::int64_t s : batch)
                rows += s >= 0 ? 1 : 0;
        }
        EXPECT_EQ(f.run(), yvo_e_ok) << c.name;
        EXPECT_EQ(f.stored_rows(), rows) << c.name;
    }
}

TEST(execute_import, the_reader_row_errors_count_against_the_limit)
{
    import_fixture f;
    f.reader.add({first_day});
    f.reader.pending_errors.push_back({-1, true});
    EXPECT_EQ(f.run(), yvo_e_invalid_argument);
    EXPECT_EQ(f.results.errors.messages, std::vector<std::string>{"[row ?] Not enough cells."});
    EXPECT_EQ(f.stored_rows(), 0u);

    import_fixture tolerant;
    tolerant.request.max_errors = 1;
    tolerant.reader.add({first_day});
    tolerant.reader.pending_errors.push_back({9, false});
    EXPECT_EQ(tolerant.run(), yvo_e_ok);
    EXPECT_EQ(tolerant.stored_rows(), 1u);
    EXPECT_EQ(tolerant.results.errors.messages, std::vector<std::string>{"[row 9] Too many cells."});
}

TEST(execute_import, refusals_before_anything_is_read)
{
    import_fixture transactional;
    transactional.request.push_mode = yvo_exp_batch_push_transactional;
    transactional.reader.add({first_day});
    EXPECT_EQ(transactional.run(), yvo_e_invalid_argument);
    EXPECT_EQ(transactional.reader.batches.size(), 1u);

    import_fixture no_columns;
    no_columns.reader.names.clear();
    EXPECT_EQ(no_columns.run(), yvo_e_internal_local);

    import_fixture unknown_type;
    unknown_type.tables.begin()->second.table_columns.columns["v"].type = static_cast<kernel::column_type>(9);
    unknown_type.reader.add({first_day});
    EXPECT_EQ(unknown_type.run(), yvo_e_internal_local);
    EXPECT_EQ(unknown_type.reader.batches.size(), 1u) << "nothing read";
}

} // namespace YVO_FILE_ID
