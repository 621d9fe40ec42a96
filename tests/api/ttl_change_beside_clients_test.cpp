// Changes of a table's time to live while other clients read and write it,
// each on a handle of its own: every read gives every row once (or fails
// naming the change), every write is kept in its push order under the
// present time to live (or refused saying that nothing, or which part,
// stands and that it may be sent again), and the table ends holding what
// the writes that answered success carry. The model is the rows written.

#include "connected_cluster.hpp"
#include "move_markers.hpp"
#include "query_table.hpp"
#include "read_rows.hpp"
#include "ttl_tables.hpp"

#include "errors/map_error.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "support/held_steps.hpp"
#include "support/temporary_folder.hpp"
#include "support/time_bound.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::int64_t first_second = 1'717'200'000; // 2024-06-01T00:00:00Z
constexpr std::int64_t day_s = 86'400;
constexpr std::int64_t week_s = 7 * day_s;

// `tt ($timestamp, v INT64)` of hourly shards and a day's time to live:
// `shards` shards of three rows, v = 0, 1, 2, ... in time order.
struct moved_table
{
    moved_table(std::size_t nodes, std::size_t shards, std::int64_t ttl_s = day_s)
        : c{nodes}, rows{shards * 3}
    {
        const std::string ttl = ttl_s == 0 ? std::string{} : fmt::format(" TTL = {}s", ttl_s);
        const auto made =
            run_query(c.handle, "CREATE TABLE tt ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h" + ttl);
        EXPECT_EQ(made.code, yvo_e_ok) << made.message;
        std::string values;
        for (std::size_t r = 0; r < rows; ++r)
            values += fmt::format("{}({}, {})", r == 0 ? "" : ", ", time_text(r), r);
        const auto inserted = run_query(c.handle, "INSERT INTO tt ($timestamp, v) VALUES " + values);
        EXPECT_EQ(inserted.code, yvo_e_ok) << inserted.message;
    }

    // Row r at 20 minutes past the start of its shard times (r % 3).
    static std::string time_text(std::size_t r)
    {
        const std::int64_t at = first_second + static_cast<std::int64_t>(r / 3) * 3'600 +
                                static_cast<std::int64_t>(r % 3) * 1'200;
        return fmt::format("{:%Y-%m-%dT%H:%M:%S}", std::chrono::sys_seconds{std::chrono::seconds{at}});
    }

    connected_cluster c;
    std::size_t rows;
};

// What a read answered: its code and message, and the v of its rows.
struct read_answer
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::vector<std::int64_t> values;
};

// The v values of an int64 column as the SELECT and COPY give them (texts).
std::vector<std::int64_t> values_of(const std::vector<std::string> & texts)
{
    std::vector<std::int64_t> values;
    values.reserve(texts.size());
    for (const auto & text : texts)
        values.push_back(std::stoll(text));
    return values;
}

read_answer selected(yvo_handle_t handle)
{
    const auto read = run_query(handle, "SELECT v FROM tt");
    read_answer out{read.code, read.message, {}};
    std::vector<std::string> texts;
    for (const auto & row : read.rows)
        texts.push_back(row.at(0));
    out.values = values_of(texts);
    return out;
}

read_answer copied(yvo_handle_t handle, const std::filesystem::path & folder)
{
    const std::string path = (folder / "tt.csv").string();
    std::filesystem::remove(path);
    const auto read = run_query(handle, "COPY (SELECT $timestamp, v FROM tt) INTO '" + path + "' FORMAT CSV");
    read_answer out{read.code, read.message, {}};
    if (read.code != yvo_e_ok) return out;
    std::ifstream file{path};
    std::string line;
    std::getline(file, line);
    std::vector<std::string> texts;
    while (std::getline(file, line))
        texts.push_back(line.substr(line.find(',') + 1));
    out.values = values_of(texts);
    return out;
}

// Reads tt whole with the bulk reader: `take(reader)` for each block (a
// flat one or an Arrow stream) until it answers the end; the read's code,
// and its message when it failed.
read_answer read_blocks(yvo_handle_t handle, const std::function<yvo_error_t(yvo_bulk_reader_t)> & take)
{
    read_answer out;
    const yvo_bulk_reader_table_t read{"tt", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    const char * columns[] = {"v"};
    out.code = yvo_bulk_reader_fetch(handle, columns, 1, &read, 1, &reader);
    while (out.code == yvo_e_ok) {
        const yvo_error_t code = take(reader);
        if (code == yvo_e_iterator_end) break;
        out.code = code;
    }
    if (out.code != yvo_e_ok) out.message = last_error(handle).second;
    if (reader != nullptr) yvo_release(handle, reader);
    return out;
}

// The same over flat blocks: `visit(block)` for each.
read_answer read_flat_blocks(yvo_handle_t handle,
                             const std::function<void(const yvo_exp_batch_push_table_data_t &)> & visit)
{
    return read_blocks(handle, [&](yvo_bulk_reader_t reader) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        const yvo_error_t code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (code != yvo_e_ok) return code;
        visit(*data);
        yvo_release(handle, data);
        return yvo_e_ok;
    });
}

read_answer bulk_read(yvo_handle_t handle)
{
    std::vector<std::int64_t> values;
    auto out = read_flat_blocks(handle, [&](const yvo_exp_batch_push_table_data_t & data) {
        const auto * cells = static_cast<const std::int64_t *>(data.columns[0].data);
        values.insert(values.end(), cells, cells + data.row_count);
    });
    out.values = std::move(values);
    return out;
}

read_answer arrow_read(yvo_handle_t handle)
{
    std::vector<std::int64_t> values;
    auto out = read_blocks(handle, [&](yvo_bulk_reader_t reader) {
        ArrowArrayStream * stream = nullptr;
        const yvo_error_t code = yvo_bulk_reader_get_data_arrow(reader, &stream, 0);
        if (code != yvo_e_ok) return code;
        for (;;) {
            ArrowArray batch{};
            if (stream->get_next(stream, &batch) != 0 || batch.release == nullptr) break;
            const auto & column = *batch.children[0];
            const auto * cells = static_cast<const std::int64_t *>(column.buffers[1]) + column.offset;
            values.insert(values.end(), cells, cells + batch.length);
            batch.release(&batch);
        }
        yvo_release(handle, stream);
        return yvo_e_ok;
    });
    out.values = std::move(values);
    return out;
}

// The table's day of shards, as the local and random readers take ranges.
const yvo_ts_range_t whole_week{{first_second, 0}, {first_second + week_s, 0}};

read_answer local_read(yvo_handle_t handle)
{
    read_answer out;
    const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    out.code = yvo_ts_local_table_init(handle, "tt", columns, 1, &reader);
    if (out.code == yvo_e_ok) out.code = yvo_ts_table_get_ranges(reader, &whole_week, 1);
    while (out.code == yvo_e_ok) {
        yvo_timespec_t time{};
        const yvo_error_t code = yvo_ts_table_next_row(reader, &time);
        if (code == yvo_e_iterator_end) break;
        std::int64_t v = 0;
        out.code = code == yvo_e_ok ? yvo_ts_row_get_int64(reader, 0, &v) : code;
        if (out.code == yvo_e_ok) out.values.push_back(v);
    }
    if (out.code != yvo_e_ok) out.message = last_error(handle).second;
    if (reader != nullptr) yvo_release(handle, reader);
    return out;
}

yvo_random_reader_t random_reader_of(yvo_handle_t handle)
{
    const char * columns[] = {"$timestamp", "v"};
    yvo_random_reader_t reader = nullptr;
    EXPECT_EQ(yvo_random_reader_init(handle, "tt", columns, 2, nullptr, &reader), yvo_e_ok)
        << last_error(handle).second;
    return reader;
}

read_answer random_fetch(yvo_handle_t handle, yvo_random_reader_t reader)
{
    read_answer out;
    yvo_exp_batch_push_table_data_t data{};
    out.code = yvo_random_reader_fetch(reader, &whole_week, 1, &data);
    if (out.code == yvo_e_ok) {
        const auto * cells = static_cast<const std::int64_t *>(data.columns[0].data);
        out.values.assign(cells, cells + data.row_count);
    } else {
        out.message = last_error(handle).second;
    }
    return out;
}

read_answer random_read(yvo_handle_t handle)
{
    yvo_random_reader_t reader = random_reader_of(handle);
    if (reader == nullptr) return {yvo_e_internal_local, "no random reader", {}};
    auto out = random_fetch(handle, reader);
    yvo_release(handle, reader);
    return out;
}

// The v of 0 .. rows - 1, once each.
bool every_row_once(std::vector<std::int64_t> values, std::size_t rows)
{
    std::ranges::sort(values);
    if (values.size() != rows) return false;
    for (std::size_t r = 0; r < rows; ++r)
        if (values[r] != static_cast<std::int64_t>(r)) return false;
    return true;
}

using reader = std::function<read_answer(yvo_handle_t)>;

// `read` again and again on a handle of its own while the table's time to
// live changes `changes` times on another, each change answering ok; the
// answers of the reads made meanwhile.
std::vector<read_answer> reads_beside_changes(moved_table & table, const reader & read, int changes)
{
    open_handle other;
    EXPECT_EQ(yvo_connect(other, table.c.nodes.uri().c_str()), yvo_e_ok);
    std::atomic<bool> done{false};
    std::vector<read_answer> answers;
    std::thread reading{[&] {
        while (!done.load())
            answers.push_back(read(other));
    }};
    for (int k = 0; k < changes; ++k) {
        const std::int64_t ttl = k % 2 == 0 ? week_s : day_s;
        EXPECT_EQ(yvo_ts_set_ttl(table.c.handle, "tt", ttl * 1000), yvo_e_ok)
            << last_error(table.c.handle).second;
    }
    done = true;
    reading.join();
    return answers;
}

// A read beside the changes answers every row once, or fails naming the
// change of the time to live; and the reads after them give every row.
void expect_reads_whole(moved_table & table, const reader & read)
{
    const auto answers = reads_beside_changes(table, read, 6);
    EXPECT_FALSE(answers.empty());
    std::size_t whole = 0;
    for (const auto & answer : answers) {
        if (answer.code == yvo_e_ok) {
            EXPECT_TRUE(every_row_once(answer.values, table.rows))
                << answer.values.size() << " rows of " << table.rows;
            ++whole;
            continue;
        }
        EXPECT_EQ(answer.code, yvo_e_conflict) << answer.message;
        EXPECT_NE(answer.message.find("time to live"), std::string::npos) << answer.message;
    }
    EXPECT_GT(whole, 0U);
    const auto after = read(table.c.handle);
    EXPECT_EQ(after.code, yvo_e_ok) << after.message;
    EXPECT_TRUE(every_row_once(after.values, table.rows));
}

// Each reader, as a case: a name and the read.
struct reader_case
{
    const char * name;
    reader read;
};

std::vector<reader_case> reader_cases()
{
    return {
        {"bulk_reader", bulk_read},
        {"select", selected},
        {"copy",
         [](yvo_handle_t handle) {
             const auto folder = yvo::test::make_temporary_folder("yvo-ttl-copy");
             auto answer = copied(handle, folder);
             std::filesystem::remove_all(folder);
             return answer;
         }},
        {"local_reader", local_read},
        {"random_reader", random_read},
        {"arrow_export", arrow_read},
    };
}

class ttl_each_reader_beside_changes : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
};

TEST_P(ttl_each_reader_beside_changes, gives_every_row_once)
{
    const auto [nodes, which] = GetParam();
    moved_table table{nodes, 128};
    expect_reads_whole(table, reader_cases().at(which).read);
}

std::string reader_case_name(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>> & info)
{
    return fmt::format("{}_nodes_{}", std::get<0>(info.param),
                       reader_cases().at(std::get<1>(info.param)).name);
}

INSTANTIATE_TEST_SUITE_P(readers, ttl_each_reader_beside_changes,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Range(std::size_t{0}, reader_cases().size())),
                         reader_case_name);

class ttl_reads_beside_changes : public ::testing::TestWithParam<std::size_t>
{
};

// One row as the writers write it: its time and its v, which no other row
// written has.
struct written_row
{
    std::int64_t second = 0;
    std::int64_t v = 0;

    friend auto operator<=>(const written_row &, const written_row &) = default;
};

// The rows the table was made with.
std::vector<written_row> rows_made(const moved_table & table)
{
    std::vector<written_row> rows;
    for (std::size_t r = 0; r < table.rows; ++r)
        rows.push_back({first_second + static_cast<std::int64_t>(r / 3) * 3'600 +
                            static_cast<std::int64_t>(r % 3) * 1'200,
                        static_cast<std::int64_t>(r)});
    return rows;
}

// What a write answered, and the rows it carried.
struct write_answer
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::vector<written_row> rows;
    bool transactional = true;
};

// Pushes `rows` into tt in `mode` with `flags`, deduplicated by $timestamp
// when `deduplicate`. A push that returns before its nodes answer is
// answered by the handle's next call, which a push of no table makes at
// once.
write_answer push_rows(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode, std::vector<written_row> rows,
                       bool deduplicate = false, std::uint64_t flags = 0)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (const auto & row : rows) {
        times.push_back({row.second, 0});
        values.push_back(row.v);
    }
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
    const char * compared[] = {"$timestamp"};
    yvo_exp_batch_push_table_t table{};
    table.name = "tt";
    table.data = {rows.size(), 1, times.data(), columns};
    if (deduplicate) {
        table.deduplication_mode = yvo_exp_batch_deduplication_mode_drop;
        table.where_duplicate = compared;
        table.where_duplicate_count = 1;
    }
    write_answer out;
    const yvo_exp_batch_options_t options{mode, flags};
    out.code = yvo_exp_batch_push_with_options(handle, &options, &table, nullptr, 1);
    if (out.code == yvo_e_ok && (flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0) {
        const yvo_exp_batch_options_t settle{yvo_exp_batch_push_fast, 0};
        out.code = yvo_exp_batch_push_with_options(handle, &settle, nullptr, nullptr, 0);
    }
    if (out.code != yvo_e_ok) out.message = last_error(handle).second;
    out.rows = std::move(rows);
    out.transactional = mode == yvo_exp_batch_push_transactional || mode == yvo_exp_batch_push_truncate;
    return out;
}

write_answer insert_rows(yvo_handle_t handle, std::vector<written_row> rows)
{
    std::string values;
    for (const auto & row : rows)
        values += fmt::format("{}({:%Y-%m-%dT%H:%M:%S}, {})", values.empty() ? "" : ", ",
                              std::chrono::sys_seconds{std::chrono::seconds{row.second}}, row.v);
    const auto inserted = run_query(handle, "INSERT INTO tt ($timestamp, v) VALUES " + values);
    return {inserted.code, inserted.message, std::move(rows), true};
}

// Every row of tt, by the bulk reader, as (second, v).
std::vector<written_row> table_rows(yvo_handle_t handle)
{
    std::vector<written_row> rows;
    const auto read = read_flat_blocks(handle, [&](const yvo_exp_batch_push_table_data_t & data) {
        const auto * cells = static_cast<const std::int64_t *>(data.columns[0].data);
        for (std::size_t r = 0; r < data.row_count; ++r)
            rows.push_back({data.timestamps[r].tv_sec, cells[r]});
    });
    EXPECT_EQ(read.code, yvo_e_ok) << read.message;
    return rows;
}

// Writers, each on a handle of its own and a thread, that write until told
// to stop; every answer is kept.
class writers
{
  public:
    using write = std::function<write_answer(yvo_handle_t handle, std::int64_t & next_v)>;

    writers(const connected_cluster & c, std::vector<write> kinds)
    {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            handles_.push_back(std::make_unique<open_handle>());
            EXPECT_EQ(yvo_connect(*handles_.back(), c.nodes.uri().c_str()), yvo_e_ok);
            answers_.emplace_back();
        }
        for (std::size_t k = 0; k < kinds.size(); ++k)
            threads_.emplace_back([this, k, kind = kinds[k]] {
                // Each writer's v lie apart from the others'.
                std::int64_t next_v = 1'000'000 * static_cast<std::int64_t>(k + 1);
                for (int at_least = 0; !stop_.load() || at_least < 2; ++at_least)
                    answers_[k].push_back(kind(*handles_[k], next_v));
            });
    }
    ~writers() { join(); }

    void join()
    {
        stop_ = true;
        for (auto & thread : threads_)
            if (thread.joinable()) thread.join();
    }

    const std::vector<std::vector<write_answer>> & answers() const noexcept { return answers_; }

  private:
    std::vector<std::unique_ptr<open_handle>> handles_;
    std::vector<std::vector<write_answer>> answers_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};

// `count` rows over the table's day of shards, from the row after `next_v`,
// at seconds no other writer uses (each writer's own seconds of a minute,
// w, w + 10, ... w + 50, from its 1 440 minutes of the day): a writer's
// first 8 640 rows lie at times of their own, which a test of rows held
// twice counts on.
std::vector<written_row> fresh_rows(std::int64_t & next_v, std::size_t count)
{
    std::vector<written_row> rows;
    for (std::size_t r = 0; r < count; ++r, ++next_v) {
        const std::int64_t writer = next_v / 1'000'000;
        const std::int64_t row = next_v % 1'000'000;
        rows.push_back({first_second + row % 1'440 * 60 + writer + row / 1'440 % 6 * 10, next_v});
    }
    return rows;
}

// `count` rows from the row after `next_v`, each in an hourly shard of its
// own that no row was written into before.
std::vector<written_row> rows_of_new_shards(std::int64_t & next_v, std::size_t count)
{
    std::vector<written_row> rows;
    for (std::size_t r = 0; r < count; ++r, ++next_v)
        rows.push_back({first_second + 86'400 + next_v * 3'600 % 1'000'000'000 + next_v / 1'000'000, next_v});
    return rows;
}

// A write that was refused says that a change of the table's time to live
// ran meanwhile, what stands and that it may be sent again.
void expect_refusal_explained(const write_answer & answer)
{
    EXPECT_TRUE(answer.code == yvo_e_conflict || answer.code == yvo_e_partial_failure)
        << std::hex << answer.code << ": " << answer.message;
    EXPECT_NE(answer.message.find("time to live"), std::string::npos) << answer.message;
    EXPECT_NE(answer.message.find("again"), std::string::npos) << answer.message;
}

// The table holds every row of `model` (the rows it was made with) and of
// the writes that answered success, once each, and beyond them only rows of
// writes refused that are not transactional (which may stand in part);
// every refusal says why.
void expect_rows_of_writes(yvo_handle_t handle, std::vector<written_row> model,
                           const std::vector<std::vector<write_answer>> & answers)
{
    std::vector<written_row> maybe;
    for (const auto & kind : answers)
        for (const auto & answer : kind) {
            if (answer.code == yvo_e_ok) {
                model.insert(model.end(), answer.rows.begin(), answer.rows.end());
                continue;
            }
            expect_refusal_explained(answer);
            if (!answer.transactional) maybe.insert(maybe.end(), answer.rows.begin(), answer.rows.end());
        }
    auto rows = table_rows(handle);
    std::ranges::sort(rows);
    std::ranges::sort(model);
    std::ranges::sort(maybe);
    std::vector<written_row> extra;
    std::ranges::set_difference(rows, model, std::back_inserter(extra));
    EXPECT_TRUE(std::ranges::includes(rows, model)) << rows.size() << " rows, " << model.size() << " written";
    EXPECT_TRUE(std::ranges::includes(maybe, extra)) << extra.size() << " rows never written";
}

// Rows pushed by other clients while the time to live changes are kept,
// each once, in the buckets the present time to live names; a write
// refused says why, and a transactional one left nothing.
TEST_P(ttl_reads_beside_changes, writes_beside_a_change_are_kept_or_refused_saying_why)
{
    moved_table table{GetParam(), 24, 0};
    auto & c = table.c;
    std::vector<written_row> model = rows_made(table);
    const auto pushes = [](yvo_exp_batch_push_mode_t mode) {
        return [mode](yvo_handle_t handle, std::int64_t & next_v) {
            return push_rows(handle, mode, fresh_rows(next_v, 1'000));
        };
    };
    const auto client_async = [](yvo_handle_t handle, std::int64_t & next_v) {
        return push_rows(handle, yvo_exp_batch_push_fast, fresh_rows(next_v, 1'000), false,
                         yvo_exp_batch_push_flag_asynchronous_client_push);
    };
    writers beside{c,
                   {pushes(yvo_exp_batch_push_transactional), pushes(yvo_exp_batch_push_fast),
                    pushes(yvo_exp_batch_push_async), client_async,
                    [](yvo_handle_t handle, std::int64_t & next_v) {
                        return insert_rows(handle, fresh_rows(next_v, 10));
                    }}};
    for (const char * ttl : {"7d", "30d"}) {
        const auto changed = run_query(c.handle, fmt::format("ALTER TABLE tt SET TTL {}", ttl));
        EXPECT_EQ(changed.code, yvo_e_ok) << changed.message;
    }
    beside.join();
    expect_rows_of_writes(c.handle, std::move(model), beside.answers());
    for (const auto & name : bucket_names(c.handle, "tt"))
        EXPECT_TRUE(name.ends_with(yvo::format_ts_alias_suffix(3'600'000, 30 * day_s))) << name;
}

// IMPORT of rows into tt from a CSV file of their own, in `mode` (FAST or
// ASYNC), deduplicated by `deduplicate` (DROP or DISABLED).
write_answer imported(yvo_handle_t handle, const std::filesystem::path & folder,
                      std::vector<written_row> rows, std::string_view mode, std::string_view deduplicate)
{
    const auto path = folder / fmt::format("rows-{}.csv", rows.front().v);
    {
        std::ofstream file{path};
        file << "$timestamp,v\n";
        for (const auto & row : rows)
            file << fmt::format("{:%Y-%m-%dT%H:%M:%S},{}\n",
                                std::chrono::sys_seconds{std::chrono::seconds{row.second}}, row.v);
    }
    const auto out = run_query(handle, fmt::format("IMPORT INTO tt FILES (uris = ['{}'], PUSH_MODE = {}, "
                                                   "DEDUPLICATE = {})",
                                                   path.string(), mode, deduplicate));
    write_answer answer{out.code, out.message + last_error(handle).second, std::move(rows), false};
    // An asynchronous IMPORT's failure is the handle's next call's: a push
    // of no table waits for it.
    if (answer.code == yvo_e_ok && mode == "ASYNC") {
        const yvo_exp_batch_options_t settle{yvo_exp_batch_push_fast, 0};
        answer.code = yvo_exp_batch_push_with_options(handle, &settle, nullptr, nullptr, 0);
        if (answer.code != yvo_e_ok) answer.message = last_error(handle).second;
    }
    std::filesystem::remove(path);
    return answer;
}

// IMPORT statements beside changes of the time to live: every row of an
// IMPORT that answered success is kept once; one that failed says that a
// change ran, and which of its rows stand.
TEST_P(ttl_reads_beside_changes, imports_beside_a_change_are_kept_or_refused_saying_why)
{
    moved_table table{GetParam(), 24, 0};
    auto & c = table.c;
    const auto folder = yvo::test::make_temporary_folder("yvo-ttl-import");
    std::vector<written_row> model = rows_made(table);
    const auto imports = [&](std::string_view mode, std::string_view deduplicate) {
        return [&, mode, deduplicate](yvo_handle_t handle, std::int64_t & next_v) {
            return imported(handle, folder, fresh_rows(next_v, 200), mode, deduplicate);
        };
    };
    std::vector<std::vector<write_answer>> answers;
    {
        writers beside{c,
                       {imports("FAST", "DISABLED"), imports("ASYNC", "DISABLED"), imports("FAST", "DROP")}};
        for (const char * ttl : {"7d", "30d"}) {
            const auto changed = run_query(c.handle, fmt::format("ALTER TABLE tt SET TTL {}", ttl));
            EXPECT_EQ(changed.code, yvo_e_ok) << changed.message;
        }
        beside.join();
        answers = beside.answers();
    }
    expect_rows_of_writes(c.handle, std::move(model), answers);
    std::filesystem::remove_all(folder);
}

// Rows that all have one time come back in the order they were pushed,
// whatever changes of the time to live moved them meanwhile: 1, 2, 3 before
// the changes, then 100, 101, ... pushed beside them.
TEST_P(ttl_reads_beside_changes, rows_of_one_time_keep_their_push_order)
{
    moved_table table{GetParam(), 1};
    auto & c = table.c;
    const auto emptied = run_query(c.handle, "DELETE FROM tt");
    ASSERT_EQ(emptied.code, yvo_e_ok) << emptied.message;
    const std::int64_t at = first_second + 1'800;
    std::vector<std::int64_t> pushed;
    for (std::int64_t v = 1; v <= 3; ++v) {
        ASSERT_EQ(push_rows(c.handle, yvo_exp_batch_push_transactional, {{at, v}}).code, yvo_e_ok);
        pushed.push_back(v);
    }
    std::int64_t next_v = 100;
    writers beside{c, {[&](yvo_handle_t handle, std::int64_t &) {
                       const std::int64_t v = next_v;
                       auto answer = push_rows(handle, yvo_exp_batch_push_transactional, {{at, v}});
                       if (answer.code == yvo_e_ok) pushed.push_back(v);
                       ++next_v;
                       return answer;
                   }}};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", (k % 2 == 0 ? week_s : day_s) * 1000), yvo_e_ok)
            << last_error(c.handle).second;
    beside.join();
    std::vector<std::int64_t> read;
    for (const auto & row : table_rows(c.handle))
        read.push_back(row.v);
    EXPECT_EQ(read, pushed);
    EXPECT_EQ(values_of([&] {
                  std::vector<std::string> texts;
                  for (const auto & row : run_query(c.handle, "SELECT v FROM tt").rows)
                      texts.push_back(row.at(0));
                  return texts;
              }()),
              pushed);
}

// Writers on two handles, pushing into shards the table holds and into new
// ones, transactional and fast, while a table without a time to live gets
// one: every bucket ends named by it, and the table holds every row written.
TEST_P(ttl_reads_beside_changes, no_row_is_left_under_the_earlier_time_to_live)
{
    moved_table table{GetParam(), 24, 0};
    auto & c = table.c;
    const auto pushes = [](yvo_exp_batch_push_mode_t mode) {
        return [mode](yvo_handle_t handle, std::int64_t & next_v) {
            auto rows = fresh_rows(next_v, 20);
            const auto added = rows_of_new_shards(next_v, 20);
            rows.insert(rows.end(), added.begin(), added.end());
            return push_rows(handle, mode, std::move(rows));
        };
    };
    for (int round = 0; round < 4; ++round) {
        writers beside{c, {pushes(yvo_exp_batch_push_transactional), pushes(yvo_exp_batch_push_fast)}};
        const std::int64_t ttl = round % 2 == 0 ? week_s : day_s;
        ASSERT_EQ(yvo_ts_set_ttl(c.handle, "tt", ttl * 1000), yvo_e_ok) << last_error(c.handle).second;
        beside.join();
        // A write that met the change is kept or refused; either way no row
        // stays under the earlier time to live.
        for (const auto & name : bucket_names(c.handle, "tt"))
            EXPECT_TRUE(name.ends_with(yvo::format_ts_alias_suffix(3'600'000, ttl))) << name;
    }
}

// A transactional push taken in under the earlier time to live whose commit
// reaches its node only once the move listed the table's buckets (its
// commit late on its way): its rows are kept, under the present time to
// live, and no bucket of the earlier one is left.
TEST_P(ttl_reads_beside_changes, a_push_committed_after_the_move_listed_the_buckets_is_not_left_behind)
{
    moved_table table{GetParam(), 4, 0};
    auto & c = table.c;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    const auto commit_number = yvo::protocol::common::set_transaction_state::number;
    const auto commits = [&] { return c.sent(commit_number).size(); };
    const auto before = commits();
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.reply = {yvo::test_node::fault::late_request, 1, std::chrono::milliseconds{1'500},
                         commit_number};
    });
    std::int64_t next_v = 1'000;
    write_answer pushed;
    std::thread pushing{
        [&] { pushed = push_rows(other, yvo_exp_batch_push_transactional, rows_of_new_shards(next_v, 1)); }};
    // A hang bound: the push sends its commit at once.
    for (int k = 0; k < 6'000 && commits() == before; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    const yvo_error_t changed = yvo_ts_set_ttl(c.handle, "tt", week_s * 1000);
    pushing.join();
    c.heal();
    EXPECT_EQ(changed, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(pushed.code, yvo_e_ok) << pushed.message;
    for (const auto & name : bucket_names(c.handle, "tt"))
        EXPECT_TRUE(name.ends_with(yvo::format_ts_alias_suffix(3'600'000, week_s))) << name;
    EXPECT_EQ(table_rows(c.handle).size(), table.rows + (pushed.code == yvo_e_ok ? 1U : 0U));
}

// Writers that deduplicate by $timestamp, pushing again rows the table
// holds, beside writers of new rows, while the time to live changes: the
// table holds each time once, as many rows as the writes carried.
TEST_P(ttl_reads_beside_changes, deduplicating_writes_beside_a_change_add_no_row_twice)
{
    moved_table table{GetParam(), 24};
    auto & c = table.c;
    std::vector<written_row> stored = rows_made(table);
    const auto again = [&](yvo_exp_batch_push_mode_t mode) {
        return [&, mode](yvo_handle_t handle, std::int64_t & next_v) {
            // The rows the table holds, at their times, with other values.
            std::vector<written_row> rows;
            for (const auto & row : stored)
                rows.push_back({row.second, next_v++});
            return push_rows(handle, mode, std::move(rows), true);
        };
    };
    writers beside{c,
                   {again(yvo_exp_batch_push_transactional), again(yvo_exp_batch_push_fast),
                    [](yvo_handle_t handle, std::int64_t & next_v) {
                        return push_rows(handle, yvo_exp_batch_push_transactional, fresh_rows(next_v, 50));
                    }}};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", (k % 2 == 0 ? week_s : day_s) * 1000), yvo_e_ok)
            << last_error(c.handle).second;
    beside.join();
    std::size_t written = stored.size();
    for (const auto & answer : beside.answers().back())
        if (answer.code == yvo_e_ok) written += answer.rows.size();
    auto rows = table_rows(c.handle);
    std::vector<std::int64_t> seconds;
    for (const auto & row : rows)
        seconds.push_back(row.second);
    std::ranges::sort(seconds);
    EXPECT_EQ(std::ranges::adjacent_find(seconds), seconds.end());
    EXPECT_EQ(rows.size(), written);
}

// A write that drops the rows the table holds at their times (`again`
// gives them, the first of their values after `v`), stored as they arrive,
// which read the table under a day's time to live and its moves only once
// another client changed it to a week (its copy of the table older than the
// generation its moves stood settled in), and whose rows reach their node
// once a change back to a day set the time to live and before that change's
// move reached the shard: the rows are compared with every row of the
// shard, never with the bucket the move fills alone.
void expect_a_change_back_to_meet_no_older_copy(
    std::size_t nodes, const std::function<write_answer(yvo_handle_t, std::vector<written_row>)> & write,
    const std::function<std::vector<written_row>(const std::vector<written_row> &, std::int64_t v)> & again)
{
    moved_table table{nodes, 1};
    auto & c = table.c;
    const std::vector<written_row> stored = rows_made(table);
    open_handle writing;
    ASSERT_EQ(yvo_connect(writing, c.nodes.uri().c_str()), yvo_e_ok);

    // The write's first read of the table's moves waits on its way until the
    // change to a week is done; its rows then wait until the change back
    // has set the time to live and holds its first emptying, which waits
    // until the rows were carried out.
    yvo::test::held_steps steps;
    bool watch_came = false;
    bool first_change_done = false;
    bool push_came = false;
    bool move_came = false;
    bool push_carried = false;
    c.nodes.set_request_pause([&](std::size_t, std::uint16_t message, bool carried) {
        auto lock = steps.lock();
        if (message == yvo::protocol::common::get::number && !carried && !watch_came) {
            steps.note(watch_came);
            steps.wait(lock, first_change_done);
        } else if (message == yvo::protocol::ts::batch_push::number && first_change_done && !push_carried) {
            if (carried) return steps.note(push_carried);
            if (push_came) return;
            steps.note(push_came);
            steps.wait(lock, move_came);
        } else if (message == yvo::protocol::ts::batch_push_truncate::number && !carried && push_came &&
                   !move_came) {
            steps.note(move_came);
            steps.wait(lock, push_carried);
        }
    });
    write_answer written;
    std::thread pushing{[&] { written = write(writing, again(stored, 200)); }};
    steps.wait(watch_came);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", week_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    steps.note_now(first_change_done);
    steps.wait(push_came);
    yvo_error_t change = yvo_e_ok;
    std::thread change_back{[&] { change = yvo_ts_set_ttl(c.handle, "tt", day_s * 1000); }};
    pushing.join();
    change_back.join();
    c.nodes.set_request_pause({});
    EXPECT_EQ(change, yvo_e_ok) << last_error(c.handle).second;
    if (written.code != yvo_e_ok) {
        EXPECT_TRUE(written.code == yvo_e_conflict || written.code == yvo_e_resource_locked)
            << std::hex << written.code << ": " << written.message;
        EXPECT_NE(written.message.find("time to live"), std::string::npos) << written.message;
        EXPECT_NE(written.message.find("again"), std::string::npos) << written.message;
    }
    // Dropped, or refused whole: the table holds the rows it was made with.
    auto rows = table_rows(c.handle);
    EXPECT_EQ(rows.size(), stored.size());
    EXPECT_EQ(rows, stored);
    const auto after = write(writing, again(stored, 300));
    EXPECT_EQ(after.code, yvo_e_ok) << after.message;
    rows = table_rows(c.handle);
    EXPECT_EQ(rows.size(), stored.size());
    EXPECT_EQ(rows, stored);
}

// Before, the fast push answered 0xB2000049 ("... a pushed row may stand
// beside one of them") and the IMPORT 0x0, and the table held each time
// twice: the rows the write should have dropped beside those the move
// brought.
TEST_P(ttl_reads_beside_changes, a_deduplicating_write_with_an_older_copy_meets_every_row_of_a_change_back)
{
    {
        SCOPED_TRACE("fast push dropping rows of times the table holds");
        expect_a_change_back_to_meet_no_older_copy(
            GetParam(),
            [](yvo_handle_t handle, std::vector<written_row> rows) {
                return push_rows(handle, yvo_exp_batch_push_fast, std::move(rows), true);
            },
            [](const std::vector<written_row> & stored, std::int64_t v) {
                std::vector<written_row> rows;
                for (const auto & row : stored)
                    rows.push_back({row.second, v++});
                return rows;
            });
    }
    {
        SCOPED_TRACE("IMPORT dropping the rows the table holds");
        const auto folder = yvo::test::make_temporary_folder("yvo-ttl-import-back");
        expect_a_change_back_to_meet_no_older_copy(
            GetParam(),
            [&](yvo_handle_t handle, std::vector<written_row> rows) {
                return imported(handle, folder, std::move(rows), "FAST", "DROP");
            },
            [](const std::vector<written_row> & stored, std::int64_t) { return stored; });
        std::filesystem::remove_all(folder);
    }
}

// A write with DEDUPLICATE = DROP of the rows the table holds, whose push
// (of message `pushed`) read the table's moves settled under a day's time
// to live and whose rows reach their node only once another client changed
// it to a week (the whole change) and back to a day (once that change set
// the time to live, and before its move reached the shard): the rows go
// into the bucket the move is filling, compared with the rows it holds so
// far, and the move then brings the table's rows beside them. The write
// answers yvo_e_partial_failure saying each of `said`; the same write not
// held answers success.
void expect_a_write_held_past_a_whole_change_to_say_its_rows_may_stand_beside_moved_ones(
    std::size_t nodes, std::uint16_t pushed,
    const std::function<write_answer(yvo_handle_t, const std::vector<written_row> &)> & write,
    const std::vector<std::string_view> & said)
{
    moved_table table{nodes, 1};
    auto & c = table.c;
    const std::vector<written_row> stored = rows_made(table);
    open_handle writing;
    ASSERT_EQ(yvo_connect(writing, c.nodes.uri().c_str()), yvo_e_ok);
    const auto before = write(writing, stored);
    EXPECT_EQ(before.code, yvo_e_ok) << before.message;
    EXPECT_EQ(table_rows(c.handle), stored);

    // The write's push waits on its way until the change to a week is done
    // and the change back holds its first emptying, which waits until the
    // push was carried out.
    yvo::test::held_steps steps;
    bool push_came = false;
    bool first_change_done = false;
    bool move_came = false;
    bool push_carried = false;
    std::thread::id push_thread;
    c.nodes.set_request_pause([&](std::size_t, std::uint16_t message, bool carried) {
        auto lock = steps.lock();
        if (message == pushed && !push_came && !carried) {
            // No change runs yet: the write's.
            push_thread = std::this_thread::get_id();
            steps.note(push_came);
            steps.wait(lock, move_came);
        } else if (message == pushed && carried && push_came && !push_carried &&
                   std::this_thread::get_id() == push_thread) {
            steps.note(push_carried);
        } else if (message == yvo::protocol::ts::batch_push_truncate::number && !carried &&
                   first_change_done && !move_came) {
            steps.note(move_came);
            steps.wait(lock, push_carried);
        }
    });
    write_answer held;
    std::thread writer{[&] { held = write(writing, stored); }};
    steps.wait(push_came);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", week_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    steps.note_now(first_change_done);
    yvo_error_t change = yvo_e_ok;
    std::thread change_back{[&] { change = yvo_ts_set_ttl(c.handle, "tt", day_s * 1000); }};
    writer.join();
    change_back.join();
    c.nodes.set_request_pause({});
    EXPECT_EQ(change, yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(held.code, yvo_e_partial_failure) << std::hex << held.code << ": " << held.message;
    for (const std::string_view part : said)
        EXPECT_NE(held.message.find(part), std::string::npos) << part << " in: " << held.message;
    // What the answer says: every row stands, each at most once beside the
    // row of the table it should have been dropped for.
    auto rows = table_rows(c.handle);
    std::ranges::sort(rows);
    std::vector<written_row> distinct = rows;
    distinct.erase(std::ranges::unique(distinct).begin(), distinct.end());
    EXPECT_EQ(distinct, stored);
    EXPECT_LE(rows.size(), 2 * stored.size());
    for (const auto & row : stored)
        EXPECT_LE(std::ranges::count(rows, row), 2);
    // The answer's remedy removes them.
    const auto removed = run_query(c.handle, "DELETE FROM tt WHERE DUPLICATE");
    EXPECT_EQ(removed.code, yvo_e_ok) << removed.message;
    EXPECT_EQ(table_rows(c.handle), stored);
}

// Before, the held IMPORT answered success (0x0) too, the table holding each
// row twice.
TEST_P(ttl_reads_beside_changes, an_import_held_past_a_whole_change_says_its_rows_may_stand_beside_moved_ones)
{
    const auto folder = yvo::test::make_temporary_folder("yvo-ttl-import-held");
    expect_a_write_held_past_a_whole_change_to_say_its_rows_may_stand_beside_moved_ones(
        GetParam(), yvo::protocol::ts::batch_push::number,
        [&](yvo_handle_t handle, const std::vector<written_row> & rows) {
            return imported(handle, folder, rows, "FAST", "DROP");
        },
        {// Numbered as the file has them, after its header.
         "3 rows of the file, from row 2 to row 4, were written and stand in the table",
         "a change of its time to live by another client started while the push of rows 2 to 4 was sent",
         "a row of that push may stand beside one of them", "DELETE ... WHERE DUPLICATE removes such rows",
         "The statement stopped after row 4: read the table before importing the rest of the file again."});
    std::filesystem::remove_all(folder);
}

// The same of the writes that return before their nodes answer: an
// asynchronous client push and an ASYNC IMPORT, which the handle's next call
// answers. Their check of the table's moves ran as the call returned, before
// the rows went out, and the next call answered success (0x0), the table
// holding each row twice; it now runs once the nodes answered.
TEST_P(ttl_reads_beside_changes,
       an_asynchronous_write_held_past_a_whole_change_says_its_rows_may_stand_beside_moved_ones)
{
    const std::vector<std::string_view> said{
        "An asynchronous client push of this handle answered after its call",
        "a change of the time to live of table 'tt' by another client started",
        "a pushed row may stand beside one of them", "DELETE ... WHERE DUPLICATE removes such rows",
        "This call was not run."};
    {
        SCOPED_TRACE("an asynchronous client push");
        expect_a_write_held_past_a_whole_change_to_say_its_rows_may_stand_beside_moved_ones(
            GetParam(), yvo::protocol::ts::batch_push_async::number,
            [](yvo_handle_t handle, const std::vector<written_row> & rows) {
                return push_rows(handle, yvo_exp_batch_push_async, rows, true,
                                 yvo_exp_batch_push_flag_asynchronous_client_push);
            },
            said);
    }
    {
        SCOPED_TRACE("an ASYNC IMPORT");
        const auto folder = yvo::test::make_temporary_folder("yvo-ttl-async-import-held");
        expect_a_write_held_past_a_whole_change_to_say_its_rows_may_stand_beside_moved_ones(
            GetParam(), yvo::protocol::ts::batch_push_async::number,
            [&](yvo_handle_t handle, const std::vector<written_row> & rows) {
                return imported(handle, folder, rows, "ASYNC", "DROP");
            },
            said);
        std::filesystem::remove_all(folder);
    }
}

// A push whose copy of the table names the buckets of a day's time to live
// (the handle read the table before), whose rows reach their node once
// another client changed it to a week and added a column, and whose reading
// of the table after the refusal comes once that client changed it back to
// a day: its copy names the buckets the table's definition gives again, yet
// a change ran while it was sent. It is sent again with the table as it is
// now, and with no change running then, every row is kept once; one that
// returned before its nodes answered says so, naming the change.
void expect_a_push_refused_beside_a_change_and_its_undoing_to_be_sent_again(
    std::size_t nodes, const std::function<write_answer(yvo_handle_t, std::vector<written_row>)> & write,
    bool answered_later)
{
    moved_table table{nodes, 1};
    auto & c = table.c;
    std::vector<written_row> model = rows_made(table);
    open_handle writing;
    ASSERT_EQ(yvo_connect(writing, c.nodes.uri().c_str()), yvo_e_ok);
    const auto fresh = [](std::int64_t from) {
        std::vector<written_row> rows;
        for (std::int64_t r = 0; r < 3; ++r)
            rows.push_back({first_second + from + r * 60, 100 + from + r});
        return rows;
    };
    const auto before = write(writing, fresh(100));
    ASSERT_EQ(before.code, yvo_e_ok) << before.message;
    model.insert(model.end(), before.rows.begin(), before.rows.end());

    // The push's rows wait on their way until the change to a week is done;
    // the write's first reading of the table's definition after they were
    // refused waits until the change back to a day is done.
    yvo::test::held_steps steps;
    bool push_came = false;
    bool changed = false;
    bool push_carried = false;
    bool read_came = false;
    bool changed_back = false;
    std::thread::id push_thread;
    const auto pushed = [](std::uint16_t message) {
        return message == yvo::protocol::ts::batch_push::number ||
               message == yvo::protocol::ts::batch_push_truncate::number ||
               message == yvo::protocol::ts::batch_push_async::number;
    };
    c.nodes.set_request_pause([&](std::size_t, std::uint16_t message, bool carried) {
        auto lock = steps.lock();
        if (pushed(message) && !push_came && !carried) {
            // No change runs yet: the write's.
            push_thread = std::this_thread::get_id();
            steps.note(push_came);
            steps.wait(lock, changed);
        } else if (pushed(message) && carried && push_came && !push_carried &&
                   std::this_thread::get_id() == push_thread) {
            steps.note(push_carried);
        } else if (message == yvo::protocol::ts::get_columns::number && !carried && push_carried &&
                   !read_came) {
            steps.note(read_came);
            steps.wait(lock, changed_back);
        }
    });
    write_answer held;
    std::thread writer{[&] { held = write(writing, fresh(1'000)); }};
    steps.wait(push_came);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", week_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    const auto added = run_query(c.handle, "ALTER TABLE tt ADD x1 INT64");
    EXPECT_EQ(added.code, yvo_e_ok) << added.message;
    steps.note_now(changed);
    steps.wait(read_came);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", day_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    steps.note_now(changed_back);
    writer.join();
    c.nodes.set_request_pause({});
    // No change runs once it was sent again: every row stands, once. A push
    // that returned before its nodes answered can only say what happened.
    if (answered_later && held.code != yvo_e_ok) {
        expect_refusal_explained(held);
    } else {
        EXPECT_EQ(held.code, yvo_e_ok) << std::hex << held.code << ": " << held.message;
        model.insert(model.end(), held.rows.begin(), held.rows.end());
    }
    auto rows = table_rows(c.handle);
    std::ranges::sort(rows);
    std::ranges::sort(model);
    EXPECT_EQ(rows, model);
    const auto after = write(writing, fresh(2'000));
    EXPECT_EQ(after.code, yvo_e_ok) << after.message;
}

// Before, each answered 0xC2000018 "The argument is invalid." alone, naming
// no change, and the asynchronous client push's next call "node ... (1
// shards from '...'): The argument is invalid.", which names none either.
TEST_P(ttl_reads_beside_changes, a_push_refused_beside_a_change_and_its_undoing_is_sent_again)
{
    struct push_case
    {
        const char * name;
        yvo_exp_batch_push_mode_t mode;
        bool deduplicate;
        std::uint64_t flags = 0;
    };
    for (const push_case & one :
         {push_case{"transactional, dropping duplicates", yvo_exp_batch_push_transactional, true},
          push_case{"fast, dropping duplicates", yvo_exp_batch_push_fast, true},
          push_case{"transactional", yvo_exp_batch_push_transactional, false},
          push_case{"fast", yvo_exp_batch_push_fast, false},
          push_case{"asynchronous", yvo_exp_batch_push_async, false},
          push_case{"asynchronous client push", yvo_exp_batch_push_fast, false,
                    yvo_exp_batch_push_flag_asynchronous_client_push}}) {
        SCOPED_TRACE(one.name);
        expect_a_push_refused_beside_a_change_and_its_undoing_to_be_sent_again(
            GetParam(),
            [&](yvo_handle_t handle, std::vector<written_row> rows) {
                return push_rows(handle, one.mode, std::move(rows), one.deduplicate, one.flags);
            },
            one.flags != 0);
    }
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_reads_beside_changes, ::testing::Values(std::size_t{1}, std::size_t{3}));

// A random read over more shards than its batch load first lists the shards
// that hold rows, then reads those. A move's commit is written one node after
// another: a listing taken while it is written on the node of a shard's
// earlier bucket and not yet on the node of its present one finds the shard
// on neither. With the first commit of the move held there, a random read
// gives every row once all the same (it answered 0 with the shards that
// commit moved from node 0 to another missing).
TEST(ttl_random_read_beside_a_commit, a_listing_between_the_nodes_of_a_commit_misses_no_shard)
{
    moved_table table{3, 64};
    open_handle reading;
    ASSERT_EQ(yvo_connect(reading, table.c.nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_client_max_batch_load(reading, 8), yvo_e_ok);
    yvo_random_reader_t reader = random_reader_of(reading);
    ASSERT_NE(reader, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    table.c.nodes.pushes(0).set_commit_pause([&] {
        std::unique_lock lock{mutex};
        if (held) return;
        held = true;
        changed.notify_all();
        // Twenty seconds at most: only a hang holds it so long.
        changed.wait_for(lock, std::chrono::seconds{20}, [&] { return released; });
    });
    std::thread changing{[&] {
        EXPECT_EQ(yvo_ts_set_ttl(table.c.handle, "tt", week_s * 1000), yvo_e_ok)
            << last_error(table.c.handle).second;
    }};
    {
        std::unique_lock lock{mutex};
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds{20}, [&] { return held; }));
    }
    // The mover waits for its commit: the reads of entries' contents that
    // come now are the reader's, and the test node answers them once the
    // commit is written. The commit is held until the read is over, or
    // waits for it so.
    const std::size_t entry_reads = table.c.arrived(yvo::protocol::common::get::number);
    std::atomic<bool> read_over{false};
    read_answer beside;
    std::thread fetching{[&] {
        beside = random_fetch(reading, reader);
        read_over = true;
    }};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    while (!read_over && table.c.arrived(yvo::protocol::common::get::number) == entry_reads &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    {
        const std::lock_guard lock{mutex};
        released = true;
        changed.notify_all();
    }
    fetching.join();
    changing.join();
    table.c.nodes.pushes(0).set_commit_pause({});
    if (beside.code == yvo_e_ok) {
        EXPECT_TRUE(every_row_once(beside.values, table.rows))
            << beside.values.size() << " rows of " << table.rows;
    } else {
        EXPECT_EQ(beside.code, yvo_e_conflict) << beside.message;
        EXPECT_NE(beside.message.find("time to live"), std::string::npos) << beside.message;
    }
    const auto after = random_fetch(reading, reader);
    EXPECT_EQ(after.code, yvo_e_ok) << after.message;
    EXPECT_TRUE(every_row_once(after.values, table.rows)) << after.values.size() << " rows of " << table.rows;
    yvo_release(reading, reader);
}

// A marker of a move written by hand with a mover and a time ten years
// ahead: a change of the time to live, DELETE ... WHERE DUPLICATE, TRIM
// TABLE and a plain DELETE hold back no longer than a marker that this
// client sees unchanged for the lease is held (a stopped client's is taken
// over then), whatever time the marker claims; each then does what it was
// asked and answers success.
TEST(ttl_forged_marker, a_marker_that_claims_years_holds_the_table_no_longer_than_the_lease)
{
    moved_table table{3, 8};
    auto & c = table.c;
    const std::string marker = yvo::compute_ts_move_marker_alias(yvo::slice{std::string_view{"tt"}}).name;
    const auto until =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (std::chrono::system_clock::now() + std::chrono::hours{24 * 3'650}).time_since_epoch())
            .count();
    plant_move_marker(c, "tt", 0x40, until);
    const std::vector<std::string> statements = {
        "ALTER TABLE tt SET TTL 7d",
        "DELETE FROM tt WHERE DUPLICATE",
        "TRIM TABLE tt",
        fmt::format("DELETE FROM tt IN RANGE({}, +1h)", moved_table::time_text(0)),
    };
    std::vector<std::unique_ptr<open_handle>> handles;
    std::vector<query_table> answers(statements.size());
    std::vector<std::chrono::nanoseconds> took(statements.size());
    std::vector<std::thread> running;
    for (std::size_t k = 0; k < statements.size(); ++k) {
        handles.push_back(std::make_unique<open_handle>());
        ASSERT_EQ(yvo_connect(*handles.back(), c.nodes.uri().c_str()), yvo_e_ok);
        // Long enough that waiting it out would be told from the lease.
        ASSERT_EQ(yvo_option_set_timeout(*handles.back(), 120'000), yvo_e_ok);
    }
    for (std::size_t k = 0; k < statements.size(); ++k)
        running.emplace_back([&, k] {
            took[k] = yvo::test::time_of([&] { answers[k] = run_query(*handles[k], statements[k]); });
        });
    for (auto & thread : running)
        thread.join();
    for (std::size_t k = 0; k < statements.size(); ++k) {
        SCOPED_TRACE(statements[k]);
        EXPECT_EQ(answers[k].code, yvo_e_ok) << answers[k].message << last_error(*handles[k]).second;
        EXPECT_TRUE(yvo::test::within(
            took[k], yvo::test::time_out_bound(std::chrono::seconds{30}, std::chrono::seconds{30})));
    }
    EXPECT_EQ(std::ranges::count(bucket_names(c.handle, "tt"), marker), 0);
    EXPECT_EQ(table_rows(c.handle).size(), table.rows - 3);
}

// The time to live the table's definition holds now, in seconds.
std::int64_t ttl_of(yvo_handle_t handle, const char * table)
{
    const auto shown = run_query(handle, fmt::format("SHOW TABLE {}", table));
    EXPECT_EQ(shown.code, yvo_e_ok) << shown.message;
    for (std::size_t c = 0; c < shown.names.size(); ++c)
        if (shown.names[c] == "ttl" && !shown.rows.empty()) return std::stoll(shown.rows.front().at(c));
    return -1;
}

// A node that stops while a change of the time to live moves the rows
// (once it took the move's first writes, or its commit): the change answers
// what stands (the time to live set and how many shards are left, or
// nothing changed), a deduplicating IMPORT of another handle returns within
// its time-out with its rows kept or refused saying why, and the change run
// again on the same handle once the node is back finishes the move.
TEST(ttl_move_stopped_by_a_node, writers_and_the_change_run_again_are_told_what_stands)
{
    const auto commit_number = yvo::protocol::common::set_transaction_state::number;
    for (const bool statement : {false, true})
        for (const std::uint16_t stopped_at : {yvo::protocol::ts::batch_push::number, commit_number})
            for (std::size_t node = 0; node < 3; ++node) {
                SCOPED_TRACE(fmt::format("node {} stops at message {}{}", node, stopped_at,
                                         statement ? ", ALTER TABLE" : ""));
                moved_table table{3, 24};
                auto & c = table.c;
                ASSERT_EQ(yvo_option_set_timeout(c.handle, 2'000), yvo_e_ok);
                open_handle other;
                c.connect_another(other, 2'000);
                c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
                    f.nodes.at(node).reply = {yvo::test_node::fault::end, 1, std::chrono::milliseconds{0},
                                              stopped_at};
                });
                const yvo_error_t changed = statement ? run_query(c.handle, "ALTER TABLE tt SET TTL 7d").code
                                                      : yvo_ts_set_ttl(c.handle, "tt", week_s * 1000);
                const std::string said = last_error(c.handle).second;
                const auto folder = yvo::test::make_temporary_folder("yvo-ttl-stopped");
                std::vector<written_row> again;
                for (std::size_t r = 0; r < table.rows; r += 5)
                    again.push_back({first_second + static_cast<std::int64_t>(r / 3) * 3'600 +
                                         static_cast<std::int64_t>(r % 3) * 1'200,
                                     static_cast<std::int64_t>(r)});
                // While the node is still down, a deduplicating IMPORT of
                // another handle ends within its time-outs, whatever it
                // answers (the node's rows cannot be reached).
                const auto took_down =
                    yvo::test::time_of([&] { (void)imported(other, folder, again, "FAST", "DROP"); });
                EXPECT_TRUE(yvo::test::within(
                    took_down, yvo::test::time_out_bound(std::chrono::seconds{8}, std::chrono::seconds{20})));
                c.heal();
                const std::int64_t ttl = ttl_of(c.handle, "tt");
                if (changed == yvo_e_ok) {
                    EXPECT_EQ(ttl, week_s);
                } else if (changed == yvo_e_partial_failure &&
                           said.find("the statement's commit was not confirmed") != std::string::npos) {
                    // The statement's commit met the stopped node: the time
                    // to live may stand or not, as the answer says.
                    EXPECT_NE(said.find(fmt::format(
                                  "The time to live of table 'tt' may have been set to {} s", week_s)),
                              std::string::npos)
                        << said;
                    EXPECT_TRUE(ttl == week_s || ttl == day_s) << ttl;
                } else if (changed == yvo_e_partial_failure) {
                    EXPECT_NE(said.find(fmt::format("The time to live of table 'tt' is set to {} s", week_s)),
                              std::string::npos)
                        << said;
                    EXPECT_EQ(ttl, week_s);
                } else {
                    // A plain failure changed nothing.
                    EXPECT_EQ(ttl, day_s) << std::hex << changed << ": " << said;
                }
                // Once it is back, another handle's deduplicating IMPORT of
                // rows the table holds.
                write_answer import;
                const auto took =
                    yvo::test::time_of([&] { import = imported(other, folder, again, "FAST", "DROP"); });
                std::filesystem::remove_all(folder);
                EXPECT_TRUE(yvo::test::within(
                    took, yvo::test::time_out_bound(std::chrono::seconds{6}, std::chrono::seconds{20})));
                // Refused while the stopped change's marker may still be its
                // mover's: nothing written, to be sent again.
                if (import.code == yvo_e_resource_locked) {
                    EXPECT_NE(import.message.find("nothing of it was written; send it again"),
                              std::string::npos)
                        << import.message;
                } else if (import.code != yvo_e_ok) {
                    expect_refusal_explained(import);
                }
                // The same handle's change run again finishes the move.
                EXPECT_EQ(yvo_ts_set_ttl(c.handle, "tt", week_s * 1000), yvo_e_ok)
                    << last_error(c.handle).second;
                for (const auto & name : bucket_names(c.handle, "tt"))
                    EXPECT_TRUE(name.ends_with(yvo::format_ts_alias_suffix(3'600'000, week_s))) << name;
                auto rows = table_rows(c.handle);
                EXPECT_EQ(rows.size(), table.rows);
            }
}

// A move whose rows all went but whose emptied buckets the nodes would not
// remove answers success and leaves no marker: a deduplicating write of
// another handle then goes through at once, and the next change removes
// the empty buckets.
TEST(ttl_move_stopped_by_a_node, a_move_whose_emptied_buckets_stay_leaves_no_marker)
{
    moved_table table{3, 24};
    auto & c = table.c;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.carried = {yvo::test_node::carried_fault::status, 1'000,
                           yvo::client::map_error(yvo_e_internal_remote),
                           yvo::protocol::ts::nuke_bucket::number};
    });
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "tt", week_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    c.heal();
    const auto names = bucket_names(c.handle, "tt");
    EXPECT_EQ(std::ranges::count(names, std::string{"..ts.tt.bkt.moving"}), 0);
    const auto again = push_rows(other, yvo_exp_batch_push_transactional, rows_made(table), true);
    EXPECT_EQ(again.code, yvo_e_ok) << again.message;
    EXPECT_EQ(table_rows(c.handle).size(), table.rows);
    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "tt", week_s * 1000), yvo_e_ok) << last_error(c.handle).second;
    for (const auto & name : bucket_names(c.handle, "tt"))
        EXPECT_TRUE(name.ends_with(yvo::format_ts_alias_suffix(3'600'000, week_s))) << name;
}

} // namespace YVO_FILE_ID
