// What a client keeps from one call to the next, beside another client's
// change of its table: the local reader (read whole, and streamed), the
// random reader (with a filter too), the bulk reader, and the handle's
// cached definition behind a push and a SELECT. Handle A makes table t
// ($timestamp, w, k, v), writes one row and makes its objects; handle B then
// drops the table and makes it again under the name with other columns,
// drops it, or adds, renames or drops a column, and writes a row of its own;
// then A uses its objects. Each reads the columns by the names it was made
// with (a renamed column keeps its number and values, and goes on being
// read), or refuses naming the change, within the handle's time-out: never
// another column's cells under a name. The rows are checked against what
// the two handles wrote (`holds`), not against what a reader says.

#include "errors/map_error.hpp"
#include "serialization/protocol/ts/get_range.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include "support/time_bound.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using std::chrono::milliseconds;

constexpr int time_out_ms = 5'000;
// The readers' calls retry a conflict within the time-out, and a read's
// last attempt may meet it too: two time-outs, and a margin.
const auto call_bound = yvo::test::time_out_bound(milliseconds{2 * time_out_ms}, milliseconds{20'000});

const char * const first_row = "INSERT INTO t ($timestamp, w, k, v) VALUES (2024-01-01T00:00:01, 3, 1, 2)";
const yvo_ts_range_t every_row{{1'704'067'200, 0}, {1'704'153'600, 0}};

// "k,v" of a row; "NULL" for a cell without a value.
std::string row_text(const std::string & k, const std::string & v)
{
    return k + "," + v;
}

struct kept_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::vector<std::string> rows;
    std::chrono::nanoseconds took{0};

    std::string text() const
    {
        char head[32];
        std::snprintf(head, sizeof head, "0x%08X", code);
        std::string joined;
        for (const auto & row : rows)
            joined += " (" + row + ")";
        return std::string{head} + joined + "; \"" + message + "\"";
    }
};

// What a kept reader must answer after a change: these rows, or a refusal
// with this code whose message holds `names`.
struct kept_expected
{
    std::vector<std::string> rows;
    yvo_error_t code = yvo_e_ok;
    const char * names = "";
};

struct change_case
{
    const char * what;
    std::vector<std::string> statements;
    // What a reader of (k, v) made before answers after it.
    kept_expected reader;
    // The rows (k, v) the table holds after it, by name (none when k or v
    // is gone).
    std::optional<std::vector<std::string>> holds;
    // Whether a push of (k, v) by name after it is taken.
    bool push_taken = false;
};

const kept_expected gone{{}, yvo_e_alias_not_found, ""};

const change_case changes[] = {
    {"DROP TABLE + CREATE TABLE (x STRING, w, k, v): each column one further",
     {"DROP TABLE t", "CREATE TABLE t ($timestamp TIMESTAMP, x STRING, w INT64, k INT64, v INT64)",
      "INSERT INTO t ($timestamp, x, w, k, v) VALUES (2024-01-01T00:00:02, 'x', 4, 5, 6)"},
     {{"5,6"}},
     std::vector<std::string>{"5,6"},
     true},
    {"DROP TABLE + CREATE TABLE (w STRING, k, v)",
     {"DROP TABLE t", "CREATE TABLE t ($timestamp TIMESTAMP, w STRING, k INT64, v INT64)",
      "INSERT INTO t ($timestamp, w, k, v) VALUES (2024-01-01T00:00:02, 'x', 5, 6)"},
     {{"5,6"}},
     std::vector<std::string>{"5,6"},
     true},
    {"DROP TABLE + CREATE TABLE (v, k): the same types, other numbers",
     {"DROP TABLE t", "CREATE TABLE t ($timestamp TIMESTAMP, v INT64, k INT64)",
      "INSERT INTO t ($timestamp, v, k) VALUES (2024-01-01T00:00:02, 6, 5)"},
     {{"5,6"}},
     std::vector<std::string>{"5,6"},
     true},
    {"DROP TABLE + CREATE TABLE (k STRING, v)",
     {"DROP TABLE t", "CREATE TABLE t ($timestamp TIMESTAMP, k STRING, v INT64)",
      "INSERT INTO t ($timestamp, k, v) VALUES (2024-01-01T00:00:02, 'x', 6)"},
     {{}, yvo_e_conflict, "column 'k' changed its type"},
     std::vector<std::string>{"x,6"},
     false},
    {"DROP TABLE + CREATE TABLE (k, v) with another shard size",
     {"DROP TABLE t", "CREATE TABLE t ($timestamp TIMESTAMP, k INT64, v INT64) SHARD_SIZE = 1h",
      "INSERT INTO t ($timestamp, k, v) VALUES (2024-01-01T00:00:02, 5, 6)"},
     {{}, yvo_e_conflict, "shard size changed"},
     std::vector<std::string>{"5,6"},
     true},
    // Its shards start where none of the reader's windows does: a stream
    // that skips to the listed shards goes on all the same.
    {"DROP TABLE + CREATE TABLE (k, v) with shards of an hour, a row in the sixth",
     {"DROP TABLE t", "CREATE TABLE t ($timestamp TIMESTAMP, k INT64, v INT64) SHARD_SIZE = 1h",
      "INSERT INTO t ($timestamp, k, v) VALUES (2024-01-01T05:00:02, 5, 6)"},
     {{}, yvo_e_conflict, "shard size changed"},
     std::vector<std::string>{"5,6"},
     true},
    {"DROP TABLE", {"DROP TABLE t"}, gone, std::nullopt, false},
    {"ALTER TABLE DROP COLUMN w, numbering k and v anew",
     {"ALTER TABLE t DROP COLUMN w", "INSERT INTO t ($timestamp, k, v) VALUES (2024-01-01T00:00:02, 5, 6)"},
     {{"1,2", "5,6"}},
     std::vector<std::string>{"1,2", "5,6"},
     true},
    {"ALTER TABLE DROP COLUMN k",
     {"ALTER TABLE t DROP COLUMN k"},
     {{}, yvo_e_conflict, "column 'k' was dropped"},
     std::nullopt,
     false},
    {"ALTER TABLE ADD x",
     {"ALTER TABLE t ADD x INT64",
      "INSERT INTO t ($timestamp, w, k, v, x) VALUES (2024-01-01T00:00:02, 4, 5, 6, 7)"},
     {{"1,2", "5,6"}},
     std::vector<std::string>{"1,2", "5,6"},
     true},
    {"ALTER TABLE RENAME COLUMN k TO k2",
     {"ALTER TABLE t RENAME COLUMN k TO k2",
      "INSERT INTO t ($timestamp, w, k2, v) VALUES (2024-01-01T00:00:02, 4, 5, 6)"},
     {{"1,2", "5,6"}},
     std::nullopt,
     false},
};

struct two_clients : connected_cluster
{
    open_handle other;

    explicit two_clients(std::size_t nodes) : connected_cluster{nodes}
    {
        connect_another(other, time_out_ms);
        EXPECT_EQ(yvo_option_set_timeout(handle, time_out_ms), yvo_e_ok);
        EXPECT_EQ(run_query(handle, "CREATE TABLE t ($timestamp TIMESTAMP, w INT64, k INT64, v INT64)").code,
                  yvo_e_ok);
        EXPECT_EQ(run_query(handle, first_row).code, yvo_e_ok);
    }

    void change(const change_case & c)
    {
        for (const auto & statement : c.statements)
            ASSERT_EQ(run_query(other, statement).code, yvo_e_ok)
                << statement << ": " << last_error(other).second;
    }
};

// A reader kept across the change: made by `make` before it, read by `read`
// after it.
struct kept_reader
{
    const char * what;
    std::function<void *(yvo_handle_t)> make;
    std::function<kept_outcome(void *)> read;
};

kept_outcome finished(yvo_handle_t handle, kept_outcome got, std::chrono::steady_clock::time_point start)
{
    got.took = std::chrono::steady_clock::now() - start;
    if (got.code != yvo_e_ok) got.message = last_error(handle).second;
    return got;
}

std::string int64_text(const std::int64_t * values, std::size_t row)
{
    return values[row] == std::numeric_limits<std::int64_t>::min() ? "NULL" : std::to_string(values[row]);
}

void * make_random(yvo_handle_t handle, const char * filter)
{
    const char * names[] = {"$timestamp", "k", "v"};
    yvo_random_reader_t reader = nullptr;
    EXPECT_EQ(yvo_random_reader_init(handle, "t", names, 3, filter, &reader), yvo_e_ok);
    return reader;
}

kept_outcome read_random(yvo_handle_t handle, void * made)
{
    const auto start = std::chrono::steady_clock::now();
    yvo_exp_batch_push_table_data_t data{};
    kept_outcome got;
    got.code = yvo_random_reader_fetch(static_cast<yvo_random_reader_t>(made), &every_row, 1, &data);
    if (got.code == yvo_e_ok)
        for (std::size_t r = 0; r < data.row_count; ++r)
            got.rows.push_back(
                row_text(int64_text(static_cast<const std::int64_t *>(data.columns[0].data), r),
                         int64_text(static_cast<const std::int64_t *>(data.columns[1].data), r)));
    return finished(handle, std::move(got), start);
}

void * make_local(yvo_handle_t handle)
{
    const yvo_ts_column_info_t infos[] = {{"k", yvo_ts_column_int64}, {"v", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    EXPECT_EQ(yvo_ts_local_table_init(handle, "t", infos, 2, &reader), yvo_e_ok);
    return reader;
}

std::string cell_of(yvo_local_table_t reader, std::size_t column)
{
    std::int64_t value = 0;
    const auto code = yvo_ts_row_get_int64(reader, column, &value);
    if (code == yvo_e_element_not_found) return "NULL";
    return code == yvo_e_ok ? std::to_string(value) : "error " + std::to_string(code);
}

kept_outcome read_local(yvo_handle_t handle, void * made, bool streamed)
{
    auto * reader = static_cast<yvo_local_table_t>(made);
    const auto start = std::chrono::steady_clock::now();
    kept_outcome got;
    got.code = streamed ? yvo_ts_table_stream_ranges(reader, &every_row, 1)
                        : yvo_ts_table_get_ranges(reader, &every_row, 1);
    while (got.code == yvo_e_ok) {
        yvo_timespec_t at{};
        const auto step = yvo_ts_table_next_row(reader, &at);
        if (step == yvo_e_iterator_end) break;
        got.code = step;
        if (step == yvo_e_ok) got.rows.push_back(row_text(cell_of(reader, 0), cell_of(reader, 1)));
    }
    return finished(handle, std::move(got), start);
}

kept_reader kept_readers(yvo_handle_t handle, int which)
{
    switch (which) {
    case 0:
        return {"random reader", [](yvo_handle_t h) { return make_random(h, nullptr); },
                [handle](void * r) { return read_random(handle, r); }};
    case 1:
        return {"random reader, WHERE v > 0", [](yvo_handle_t h) { return make_random(h, "WHERE v > 0"); },
                [handle](void * r) { return read_random(handle, r); }};
    case 2:
        return {"local reader, read whole", make_local,
                [handle](void * r) { return read_local(handle, r, false); }};
    default:
        return {"local reader, streamed", make_local,
                [handle](void * r) { return read_local(handle, r, true); }};
    }
}

constexpr int kept_reader_count = 4;

void expect_kept(const kept_outcome & got, const kept_expected & expected)
{
    EXPECT_TRUE(yvo::test::within(got.took, call_bound)) << got.text();
    EXPECT_EQ(got.code, expected.code) << got.text();
    if (expected.code == yvo_e_ok) {
        EXPECT_EQ(got.rows, expected.rows) << got.text();
    } else {
        EXPECT_TRUE(got.rows.empty()) << got.text();
        EXPECT_NE(got.message.find(expected.names), std::string::npos) << got.text();
        if (expected.code == yvo_e_conflict) {
            EXPECT_NE(got.message.find("table 't'"), std::string::npos) << got.text();
        }
    }
}

class kept_objects : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(kept_objects, a_reader_made_before_another_clients_change_reads_by_name_or_names_the_change)
{
    for (const auto & c : changes)
        for (int which = 0; which < kept_reader_count; ++which) {
            two_clients clients{GetParam()};
            const auto reader = kept_readers(clients.handle, which);
            SCOPED_TRACE(std::string{reader.what} + " beside " + c.what);
            void * made = reader.make(clients.handle);
            ASSERT_NE(made, nullptr);
            clients.change(c);
            const auto got = reader.read(made);
            std::printf("%-28s %-62s %s\n", reader.what, c.what, got.text().c_str());
            expect_kept(got, c.reader);
            // Read again: the reader's answer stays the table's.
            expect_kept(reader.read(made), c.reader);
            yvo_release(clients.handle, made);
        }
}

// The bulk reader's fetch read the table before the change: its blocks hand
// out those rows, the table as it stood, under the names they had.
TEST_P(kept_objects, a_bulk_reader_fetched_before_another_clients_change_hands_out_the_table_as_it_stood)
{
    for (const auto & c : changes) {
        SCOPED_TRACE(c.what);
        two_clients clients{GetParam()};
        const char * columns[] = {"k", "v"};
        const yvo_bulk_reader_table_t table{"t", nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        ASSERT_EQ(yvo_bulk_reader_fetch(clients.handle, columns, 2, &table, 1, &reader), yvo_e_ok);
        clients.change(c);
        std::vector<std::string> rows;
        yvo_error_t code = yvo_e_ok;
        while (code == yvo_e_ok) {
            yvo_exp_batch_push_table_data_t * data = nullptr;
            code = yvo_bulk_reader_get_data(reader, &data, 0);
            if (code != yvo_e_ok) break;
            ASSERT_EQ(data->column_count, 2u);
            EXPECT_EQ(std::string{data->columns[0].name}, "k");
            for (std::size_t r = 0; r < data->row_count; ++r)
                rows.push_back(
                    row_text(int64_text(static_cast<const std::int64_t *>(data->columns[0].data), r),
                             int64_text(static_cast<const std::int64_t *>(data->columns[1].data), r)));
            yvo_release(clients.handle, data);
        }
        yvo_release(clients.handle, reader);
        EXPECT_EQ(code, yvo_e_iterator_end) << last_error(clients.handle).second;
        EXPECT_EQ(rows, std::vector<std::string>{"1,2"});
    }
}

// The rows "k,v" a SELECT gave, sorted: the pushed row's time may come
// before or after those the other handle wrote.
std::vector<std::string> selected_rows(const query_table & table)
{
    std::vector<std::string> rows;
    for (const auto & row : table.rows)
        rows.push_back(row_text(row.at(0), row.at(1)));
    std::ranges::sort(rows);
    return rows;
}

// The handle that made the table keeps its definition cached: a SELECT of
// (k, v) and a push of them by name after the change read and write the
// table as it is now, by name, or the push is refused naming what it lacks
// and stores nothing.
TEST_P(kept_objects, a_cached_definition_meets_another_clients_change_by_name)
{
    for (const auto & c : changes) {
        SCOPED_TRACE(c.what);
        two_clients clients{GetParam()};
        // The cache of the handle holds the definition as it was made.
        ASSERT_EQ(run_query(clients.handle, "SELECT k, v FROM t").code, yvo_e_ok);
        clients.change(c);
        if (c.holds) {
            const auto selected = run_query(clients.handle, "SELECT k, v FROM t");
            EXPECT_EQ(selected.code, yvo_e_ok) << selected.message;
            EXPECT_EQ(selected_rows(selected), *c.holds);
        }
        yvo_timespec_t at{1'704'067'203, 0};
        std::int64_t k = 7;
        std::int64_t v = 8;
        yvo_exp_batch_push_column_t pushed[] = {{"k", yvo_ts_column_int64, &k},
                                                {"v", yvo_ts_column_int64, &v}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {1, 2, &at, pushed};
        const auto code =
            yvo_exp_batch_push(clients.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
        const auto message = last_error(clients.handle).second;
        if (!c.push_taken) {
            EXPECT_NE(code, yvo_e_ok);
            if (c.holds) {
                // Nothing stored: a fresh handle reads what the table held.
                EXPECT_EQ(selected_rows(run_query(clients.other, "SELECT k, v FROM t")), *c.holds);
            }
            continue;
        }
        ASSERT_EQ(code, yvo_e_ok) << message;
        auto expected = *c.holds;
        expected.push_back("7,8");
        std::ranges::sort(expected);
        EXPECT_EQ(selected_rows(run_query(clients.other, "SELECT k, v FROM t")), expected);
    }
}

// A symbol column read through a reader made before another client added
// a symbol, or made the table again: each row's code is read by the symbol
// table the definition names now, and one added since the reader loaded it
// is learned, never handed out as unknown.
struct symbol_change
{
    const char * what;
    std::vector<std::string> statements;
    std::vector<std::string> rows;
};

const symbol_change symbol_changes[] = {
    {"another client adds a symbol",
     {"INSERT INTO s ($timestamp, c, v) VALUES (2024-01-01T00:00:03, 'c', 3)"},
     {"a,1", "b,2", "c,3"}},
    {"made again with the same symbol table",
     {"DROP TABLE s", "CREATE TABLE s ($timestamp TIMESTAMP, c SYMBOL(names), v INT64)",
      "INSERT INTO s ($timestamp, c, v) VALUES (2024-01-01T00:00:03, 'c', 3)"},
     {"c,3"}},
    {"made again with another symbol table",
     {"DROP TABLE s", "CREATE TABLE s ($timestamp TIMESTAMP, c SYMBOL(other_names), v INT64)",
      "INSERT INTO s ($timestamp, c, v) VALUES (2024-01-01T00:00:03, 'c', 3)"},
     {"c,3"}},
};

std::vector<std::string> symbol_rows(yvo_handle_t handle, yvo_random_reader_t random, yvo_local_table_t local)
{
    std::vector<std::string> rows;
    yvo_error_t code = yvo_e_ok;
    if (local != nullptr) {
        code = yvo_ts_table_get_ranges(local, &every_row, 1);
        yvo_timespec_t at{};
        while (code == yvo_e_ok && yvo_ts_table_next_row(local, &at) == yvo_e_ok) {
            const char * text = nullptr;
            std::size_t size = 0;
            EXPECT_EQ(yvo_ts_row_get_string_no_copy(local, 0, &text, &size), yvo_e_ok);
            rows.push_back(row_text(std::string{text, size}, cell_of(local, 1)));
        }
    } else {
        yvo_exp_batch_push_table_data_t data{};
        code = yvo_random_reader_fetch(random, &every_row, 1, &data);
        for (std::size_t r = 0; code == yvo_e_ok && r < data.row_count; ++r) {
            const auto & text = static_cast<const yvo_string_t *>(data.columns[0].data)[r];
            rows.push_back(row_text(std::string{text.data, text.length},
                                    int64_text(static_cast<const std::int64_t *>(data.columns[1].data), r)));
        }
    }
    EXPECT_EQ(code, yvo_e_ok) << last_error(handle).second;
    return rows;
}

TEST_P(kept_objects, a_reader_made_before_another_clients_symbols_reads_them_by_the_definition_now)
{
    for (const auto & c : symbol_changes)
        for (const bool local : {false, true}) {
            SCOPED_TRACE(std::string{local ? "local reader" : "random reader"} + ", " + c.what);
            two_clients clients{GetParam()};
            ASSERT_EQ(
                run_query(clients.handle, "CREATE TABLE s ($timestamp TIMESTAMP, c SYMBOL(names), v INT64)")
                    .code,
                yvo_e_ok);
            ASSERT_EQ(run_query(clients.handle,
                                "INSERT INTO s ($timestamp, c, v) VALUES (2024-01-01T00:00:01, "
                                "'a', 1), (2024-01-01T00:00:02, 'b', 2)")
                          .code,
                      yvo_e_ok);
            yvo_random_reader_t random = nullptr;
            yvo_local_table_t reader = nullptr;
            if (local) {
                const yvo_ts_column_info_t infos[] = {{"c", yvo_ts_column_symbol},
                                                      {"v", yvo_ts_column_int64}};
                ASSERT_EQ(yvo_ts_local_table_init(clients.handle, "s", infos, 2, &reader), yvo_e_ok);
            } else {
                const char * names[] = {"$timestamp", "c", "v"};
                ASSERT_EQ(yvo_random_reader_init(clients.handle, "s", names, 3, nullptr, &random), yvo_e_ok);
            }
            for (const auto & statement : c.statements)
                ASSERT_EQ(run_query(clients.other, statement).code, yvo_e_ok) << statement;
            EXPECT_EQ(symbol_rows(clients.handle, random, reader), c.rows);
            yvo_release(clients.handle, random);
            yvo_release(clients.handle, reader);
        }
}

// A local read the nodes refuse as a conflict at each attempt (a state it
// needs is gone) is retried as every read is, a few times within the
// handle's time-out, never for the whole transaction wait, and ends with the
// conflict.
TEST_P(kept_objects, a_local_read_refused_at_each_attempt_ends_with_the_conflict_within_the_time_out)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "read whole");
        two_clients clients{GetParam()};
        ASSERT_EQ(yvo_option_set_transaction_max_wait(clients.handle, 60'000), yvo_e_ok);
        auto * reader = static_cast<yvo_local_table_t>(make_local(clients.handle));
        ASSERT_NE(reader, nullptr);
        clients.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.carried = {yvo::test_node::carried_fault::status, 1'000'000,
                             yvo::client::map_error(yvo_e_conflict), yvo::protocol::ts::get_range::number};
        });
        const auto got = read_local(clients.handle, reader, streamed);
        EXPECT_EQ(got.code, yvo_e_conflict) << got.text();
        EXPECT_NE(got.message.find("retried"), std::string::npos) << got.text();
        EXPECT_TRUE(yvo::test::within(got.took, call_bound)) << got.text();
        yvo_release(clients.handle, reader);
    }
}

INSTANTIATE_TEST_SUITE_P(nodes, kept_objects, ::testing::Values(std::size_t{1}, std::size_t{3}));

} // namespace YVO_FILE_ID
