#include "api/query_pass.hpp"
#include "api/stabilized_wrapper.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "query/runner/runner.hpp"
#include "query/statement/row_results.hpp"

#include "client/support/log_capture.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using test_cells::cell_text;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::query_table;
using yvo::api::test_support::run_query;

TEST(query_functions, argument_checks)
{
    open_handle handle;
    yvo_query_result_t * result = nullptr;
    yvo_query_arrow_result_t * arrow = nullptr;
    const char ** aliases = nullptr;
    size_t count = 0;
    yvo_string_t * texts = nullptr;
    const std::string too_long(100'001, 'a');
    const std::string too_long_line =
        "the statement is longer than 100000 bytes, the handle's limit (counted in "
        "bytes of UTF-8, not in characters): yvo_option_set_query_max_length "
        "raises it";
    const yvo_query_result_t table{};
    const struct
    {
        const char * what;
        std::function<yvo_error_t()> call;
        yvo_error_t code;
        std::optional<std::string> text;
    } cases[] = {
        {"empty query", [&] { return yvo_query(handle, "", &result); }, yvo_e_invalid_query,
         "at yvo_query: The provided query is invalid.\nthe query is empty"},
        {"never connected", [&] { return yvo_query(handle, "SELECT v FROM t", &result); },
         yvo_e_not_connected, "at yvo_query: The handle is not connected."},
        {"NULL query", [&] { return yvo_query(handle, nullptr, &result); }, yvo_e_invalid_argument,
         "at yvo_query: Got NULL query"},
        {"NULL result first", [&] { return yvo_query(handle, nullptr, nullptr); }, yvo_e_invalid_argument,
         "at yvo_query: Got NULL result output parameter"},
        // Also for a statement that yields no table: the pointer is required.
        {"NULL result of an ALTER TABLE",
         [&] { return yvo_query(handle, "ALTER TABLE t ADD b INT64", nullptr); }, yvo_e_invalid_argument,
         "at yvo_query: Got NULL result output parameter"},
        {"too long", [&] { return yvo_query(handle, too_long.c_str(), &result); }, yvo_e_alias_too_long,
         "at yvo_query: Got too big query (max 100000 characters)\n" + too_long_line},
        {"not UTF-8", [&] { return yvo_query(handle, "\xC3\x28", &result); }, yvo_e_invalid_argument,
         "at yvo_query: Got invalid UTF-8 string (size 2)"},
        {"validate empty", [&] { return yvo_query_validate(handle, "", &result); }, yvo_e_invalid_argument,
         "at yvo_query_validate: Got empty query"},
        {"validate too long", [&] { return yvo_query_validate(handle, too_long.c_str(), &result); },
         yvo_e_alias_too_long,
         "at yvo_query_validate: Got too big query (max 100000 characters)\n" + too_long_line},
        {"find empty", [&] { return yvo_query_find(handle, "", &aliases, &count); }, yvo_e_invalid_argument,
         "at yvo_query_find: Got empty FIND query"},
        {"find NULL aliases", [&] { return yvo_query_find(handle, "FIND(tag='a')", nullptr, &count); },
         yvo_e_invalid_argument, "at yvo_query_find: Got NULL aliases output parameter"},
        {"find NULL count", [&] { return yvo_query_find(handle, "FIND(tag='a')", &aliases, nullptr); },
         yvo_e_invalid_argument, "at yvo_query_find: Got NULL alias count output parameter"},
        {"split empty", [&] { return yvo_query_split(handle, "", &texts, &count); }, yvo_e_invalid_query,
         std::nullopt},
        {"split NULL out", [&] { return yvo_query_split(handle, "SELECT", nullptr, &count); },
         yvo_e_invalid_argument, "at yvo_query_split: Got NULL out output parameter"},
        {"split NULL count", [&] { return yvo_query_split(handle, "SELECT", &texts, nullptr); },
         yvo_e_invalid_argument, "at yvo_query_split: Got NULL count output parameter"},
        {"arrow of NULL", [&] { return yvo_query_to_arrow(handle, nullptr, &arrow); }, yvo_e_invalid_argument,
         "at yvo_query_to_arrow: Got NULL result"},
        {"arrow into NULL", [&] { return yvo_query_to_arrow(handle, &table, nullptr); },
         yvo_e_invalid_argument, "at yvo_query_to_arrow: Got NULL result_copy output parameter"},
        {"copy of NULL", [&] { return yvo_query_copy_results(handle, nullptr, &result); },
         yvo_e_invalid_argument, "at yvo_query_copy_results: Got NULL result"},
        {"copy into NULL", [&] { return yvo_query_copy_results(handle, &table, nullptr); },
         yvo_e_invalid_argument, "at yvo_query_copy_results: Got NULL result_copy output parameter"},
        {"copy of a table never handed out", [&] { return yvo_query_copy_results(handle, &table, &result); },
         yvo_e_invalid_argument, std::nullopt},
    };
    for (const auto & c : cases) {
        result = reinterpret_cast<yvo_query_result_t *>(1);
        EXPECT_EQ(c.call(), c.code) << c.what;
        if (c.text) {
            EXPECT_EQ(last_error(handle), (std::pair<yvo_error_t, std::string>{c.code, *c.text})) << c.what;
        }
    }
    EXPECT_EQ(yvo_query(nullptr, "SELECT", &result), yvo_e_invalid_handle);

    // The empty text gives its code with a line that names the cause, and an
    // output already reached is reset.
    result = reinterpret_cast<yvo_query_result_t *>(1);
    EXPECT_EQ(yvo_query(handle, "", &result), yvo_e_invalid_query);
    EXPECT_EQ(result, nullptr);
    const std::string exact(100'000, 'a');
    EXPECT_EQ(yvo_query(handle, exact.c_str(), &result), yvo_e_invalid_query)
        << "the length passes, the text not";
    yvo_release(handle, result);

    // A FIND text is checked before the outputs are reset.
    aliases = reinterpret_cast<const char **>(1);
    count = 7;
    EXPECT_EQ(yvo_query_find(handle, "", &aliases, &count), yvo_e_invalid_argument);
    EXPECT_EQ(aliases, reinterpret_cast<const char **>(1));
    EXPECT_EQ(count, 7u);
}

TEST(query_functions, copy_results_copies_only_query_results)
{
    connected_cluster c{3};
    // An alias list handed out by a search is not a result table.
    ASSERT_EQ(yvo_int_put(c.handle, "counter", 1, 0), yvo_e_ok);
    const char ** aliases = nullptr;
    size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "count", 10, &aliases, &count), yvo_e_ok);
    ASSERT_EQ(count, 1u);
    yvo_query_result_t * copy = nullptr;
    EXPECT_EQ(yvo_query_copy_results(c.handle, reinterpret_cast<const yvo_query_result_t *>(aliases), &copy),
              yvo_e_invalid_argument);
    EXPECT_EQ(copy, nullptr);
    yvo_release(c.handle, aliases);
}

TEST(query_functions, arrow_export_refuses_a_result_already_released)
{
    connected_cluster c{3};
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(c.handle, "SELECT a FROM t LIMIT x", &result), yvo_e_invalid_query);
    ASSERT_NE(result, nullptr);
    yvo_query_arrow_result_t * arrow = nullptr;
    ASSERT_EQ(yvo_query_to_arrow(c.handle, result, &arrow), yvo_e_ok);
    yvo_release(c.handle, arrow);

    // Released: the handle no longer vouches for the memory, and nothing is
    // read from it (the sanitizers would see a read of freed memory).
    yvo_release(c.handle, result);
    arrow = reinterpret_cast<yvo_query_arrow_result_t *>(1);
    EXPECT_EQ(yvo_query_to_arrow(c.handle, result, &arrow), yvo_e_invalid_argument);
    EXPECT_EQ(arrow, nullptr);
    yvo_query_result_t * copy = nullptr;
    EXPECT_EQ(yvo_query_copy_results(c.handle, result, &copy), yvo_e_invalid_argument);
    EXPECT_EQ(copy, nullptr);

    // Something else the handle handed out is not a result table either.
    ASSERT_EQ(yvo_int_put(c.handle, "counter", 1, 0), yvo_e_ok);
    const char ** aliases = nullptr;
    size_t count = 0;
    ASSERT_EQ(yvo_prefix_get(c.handle, "count", 10, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(yvo_query_to_arrow(c.handle, reinterpret_cast<const yvo_query_result_t *>(aliases), &arrow),
              yvo_e_invalid_argument);
    EXPECT_EQ(arrow, nullptr);
    yvo_release(c.handle, aliases);

    // A table of the caller's own is still read as it stands.
    const yvo::api::test_support::caller_table own;
    ASSERT_EQ(yvo_query_to_arrow(c.handle, &own.table, &arrow), yvo_e_ok);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->column_count, 1u);
    yvo_release(c.handle, arrow);
}

TEST(query_functions, a_text_that_does_not_parse_comes_back_with_its_report)
{
    connected_cluster c{3};
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(c.handle, "SELECT a FROM t LIMIT x", &result), yvo_e_invalid_query);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->row_count, 0u);
    EXPECT_EQ(result->rows, nullptr);
    const std::string message{result->error_message.data, result->error_message.length};
    EXPECT_EQ(message,
              "At line 1: expected max_rows_count.\nSELECT a FROM t LIMIT x\n                      ^");
    EXPECT_EQ(result->error_message.data[result->error_message.length], '\0');

    // A copy and its source each outlive the other; the Arrow export of
    // either is independent of both.
    yvo_query_result_t * copy = nullptr;
    ASSERT_EQ(yvo_query_copy_results(c.handle, result, &copy), yvo_e_ok);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, result);
    EXPECT_NE(copy->error_message.data, result->error_message.data);
    yvo_release(c.handle, result);
    EXPECT_EQ(std::string(copy->error_message.data, copy->error_message.length), message);
    yvo_query_arrow_result_t * arrow = nullptr;
    ASSERT_EQ(yvo_query_to_arrow(c.handle, copy, &arrow), yvo_e_ok);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->columns, nullptr);
    EXPECT_EQ(arrow->column_count, 0u);
    yvo_query_result_t * second = nullptr;
    ASSERT_EQ(yvo_query_copy_results(c.handle, copy, &second), yvo_e_ok);
    yvo_release(c.handle, copy);
    EXPECT_EQ(std::string(second->error_message.data), message);
    yvo_release(c.handle, second);
    yvo_release(c.handle, arrow);
}

// The string cells of a result, as texts, column `column` of every row.
std::vector<std::string> string_column(const yvo_query_result_t & result, std::size_t column)
{
    std::vector<std::string> out;
    for (std::size_t r = 0; r < result.row_count; ++r)
        out.push_back(cell_text(result.rows[r][column]));
    return out;
}

// The values of an exported utf8 column, "<null>" for a null, as cell_text
// gives them.
std::vector<std::string> arrow_strings(const yvo_arrow_column_t & column)
{
    EXPECT_STREQ(column.schema.format, "u");
    std::vector<std::string> out;
    const auto * validity = static_cast<const std::uint8_t *>(column.array.buffers[0]);
    const auto * offsets = static_cast<const std::int32_t *>(column.array.buffers[1]);
    const auto * bytes = static_cast<const char *>(column.array.buffers[2]);
    for (std::int64_t r = 0; r < column.array.length; ++r) {
        const bool valid = validity == nullptr || (validity[r / 8] >> (r % 8) & 1) != 0;
        out.push_back(
            valid ? std::string(bytes + offsets[r], static_cast<std::size_t>(offsets[r + 1] - offsets[r]))
                  : "<null>");
    }
    return out;
}

// A plain SELECT's string cells view the bytes the nodes sent where the
// result keeps them: long strings in the received reply itself, short ones
// copied out of it. Either way a result reads them after later statements
// on the same connection and the release of the results beside it, and its
// copy and its Arrow export read them after it is released. The strings
// repeat, are empty (NULL cells) and come from several shards.
TEST(query_functions, a_plain_select_reads_its_strings_as_long_as_it_lives)
{
    connected_cluster c{3};
    const struct
    {
        const char * table;
        std::string (*text)(int);
    } cases[] = {
        {"long_texts",
         [](int r) {
             return r % 5 == 0 ? std::string{} : "a text of forty bytes or so, row " + std::to_string(r % 7);
         }},
        {"short_texts",
         [](int r) {
             return r % 5 == 0 ? std::string{} : std::string(1 + r % 3, static_cast<char>('a' + r % 4));
         }},
    };
    for (const auto & t : cases) {
        const std::string table = t.table;
        ASSERT_EQ(run_query(c.handle, "CREATE TABLE " + table +
                                          " ($timestamp TIMESTAMP, s STRING, x INT64) SHARD_SIZE = 1h")
                      .code,
                  yvo_e_ok);
        std::string insert = "INSERT INTO " + table + " ($timestamp, s, x) VALUES ";
        std::vector<std::string> expected;
        for (int r = 0; r < 600; ++r) {
            const std::string text = t.text(r);
            insert += fmt::format("{}(2024-01-01T{:02d}:{:02d}:00, '{}', {})", r == 0 ? "" : ", ", r / 60,
                                  r % 60, text, r);
            expected.push_back(text.empty() ? "<null>" : text);
        }
        ASSERT_EQ(run_query(c.handle, insert).code, yvo_e_ok) << table;
        const std::string select = "SELECT $timestamp, s, x FROM " + table;

        yvo_query_result_t * kept = nullptr;
        ASSERT_EQ(yvo_query(c.handle, select.c_str(), &kept), yvo_e_ok) << table;
        ASSERT_EQ(string_column(*kept, 1), expected) << table;
        yvo_query_result_t * beside = nullptr;
        ASSERT_EQ(yvo_query(c.handle, select.c_str(), &beside), yvo_e_ok) << table;
        EXPECT_EQ(run_query(c.handle, "SELECT s FROM " + table + " WHERE x >= 300").rows.size(), 300u)
            << table;
        yvo_release(c.handle, beside);
        EXPECT_EQ(string_column(*kept, 1), expected) << table;

        yvo_query_result_t * copy = nullptr;
        ASSERT_EQ(yvo_query_copy_results(c.handle, kept, &copy), yvo_e_ok) << table;
        yvo_query_arrow_result_t * arrow = nullptr;
        ASSERT_EQ(yvo_query_to_arrow(c.handle, kept, &arrow), yvo_e_ok) << table;
        yvo_release(c.handle, kept);
        EXPECT_EQ(run_query(c.handle, select).rows.size(), 600u) << table;
        EXPECT_EQ(string_column(*copy, 1), expected) << table;
        ASSERT_EQ(arrow->column_count, 3u) << table;
        EXPECT_EQ(arrow_strings(arrow->columns[1]), expected) << table;
        yvo_release(c.handle, arrow);
        yvo_release(c.handle, copy);
    }
}

// A failed statement's reasons are in its table and, after the code's text,
// in the last error; a failure without a table keeps its own message there.
TEST(query_functions, the_last_error_repeats_the_reasons_of_a_failed_statement)
{
    connected_cluster c{3};
    const struct
    {
        const char * text;
        yvo_error_t (*call)(yvo_handle_t, const char *, yvo_query_result_t **);
        const char * name;
        yvo_error_t code;
        const char * reasons;
    } cases[] = {
        {"SELECT a FROM t LIMIT x", yvo_query, "yvo_query", yvo_e_invalid_query,
         "At line 1: expected max_rows_count.\nSELECT a FROM t LIMIT x\n                      ^"},
        {"SELECT a FROM t", yvo_query, "yvo_query", yvo_e_alias_not_found,
         "Could not find table 't'.\nCould not list table columns."},
        {"SELECT a FROM t", yvo_query_validate, "yvo_query_validate", yvo_e_alias_not_found,
         "Could not find table 't'.\nCould not list table columns."},
        {"CREATE TABLE twice (a INT64, a DOUBLE)", yvo_query_validate, "yvo_query_validate",
         yvo_e_invalid_query, "The 1st and 2nd columns are the same ('a')."},
    };
    for (const auto & item : cases) {
        yvo_query_result_t * result = nullptr;
        ASSERT_EQ(item.call(c.handle, item.text, &result), item.code) << item.text;
        ASSERT_NE(result, nullptr) << item.text;
        EXPECT_EQ(std::string(result->error_message.data, result->error_message.length), item.reasons);
        EXPECT_EQ(last_error(c.handle), (std::pair<yvo_error_t, std::string>{
                                            item.code, std::string{"at "} + item.name + ": " +
                                                           yvo_error(item.code) + "\n" + item.reasons}))
            << item.text;
        yvo_release(c.handle, result);
    }

    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(c.handle, nullptr, &result), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_query: Got NULL query")
        << "no table: the message stands alone";
    ASSERT_EQ(yvo_query(c.handle, "CREATE TABLE fine (a INT64)", &result), yvo_e_ok);
    EXPECT_EQ(last_error(c.handle), (std::pair<yvo_error_t, std::string>{yvo_e_ok, ""}));
}

// yvo_query_find says why it refuses an expression, after the code's text,
// as yvo_query does.
TEST(query_functions, the_last_error_of_a_refused_find_holds_its_reasons)
{
    connected_cluster c{3};
    const char ** aliases = nullptr;
    size_t count = 5;
    EXPECT_EQ(yvo_query_find(c.handle, "find(type=ts)", &aliases, &count), yvo_e_invalid_query);
    EXPECT_EQ(last_error(c.handle),
              (std::pair<yvo_error_t, std::string>{
                  yvo_e_invalid_query,
                  std::string{"at yvo_query_find: "} + yvo_error(yvo_e_invalid_query) +
                      "\nFIND requests must contain at least one of: literal tag, prefix, suffix."}));
    EXPECT_EQ(yvo_query_find(c.handle, "find(tag=", &aliases, &count), yvo_e_invalid_query);
    EXPECT_NE(last_error(c.handle).second.find("\nexpected "), std::string::npos)
        << last_error(c.handle).second;
}

TEST(query_functions, find_of_a_tag_no_entry_carries_finds_nothing)
{
    connected_cluster c{3};
    const char ** aliases = nullptr;
    size_t count = 5;
    EXPECT_EQ(yvo_query_find(c.handle, "FIND(tag='a')", &aliases, &count), yvo_e_ok);
    EXPECT_EQ(count, 0u);
}

// A table of one int64 column and one timestamp column, by hand.
struct arrow_source
{
    std::string name_a = "n", name_b = "t";
    yvo_string_t names[2] = {{name_a.c_str(), 1}, {name_b.c_str(), 1}};
    yvo_point_result_t row[2];
    yvo_point_result_t * rows[1] = {row};
    yvo_query_result_t table{names, 2, rows, 1, 0, {"", 0}};

    explicit arrow_source(std::int64_t seconds)
    {
        row[0] = {yvo_query_result_int64, {5, 0}};
        row[1] = {yvo_query_result_timestamp, {static_cast<std::uint64_t>(seconds), 0}};
    }
};

TEST(query_functions, arrow_export_of_a_table_by_hand)
{
    open_handle handle;
    arrow_source fits{9'223'372'036};
    yvo_query_arrow_result_t * arrow = nullptr;
    ASSERT_EQ(yvo_query_to_arrow(handle, &fits.table, &arrow), yvo_e_ok);
    ASSERT_EQ(arrow->column_count, 2u);
    EXPECT_STREQ(arrow->columns[1].schema.format, "tsn:");
    std::int64_t nanoseconds = 0;
    std::memcpy(&nanoseconds, arrow->columns[1].array.buffers[1], 8);
    EXPECT_EQ(nanoseconds, 9'223'372'036'000'000'000);
    // The caller keeps the first schema past the release.
    ArrowSchema kept = arrow->columns[0].schema;
    arrow->columns[0].schema.release = nullptr;
    yvo_release(handle, arrow);
    EXPECT_STREQ(kept.name, "n");
    kept.release(&kept);

    arrow_source overflows{9'223'372'037};
    arrow = reinterpret_cast<yvo_query_arrow_result_t *>(1);
    EXPECT_EQ(yvo_query_to_arrow(handle, &overflows.table, &arrow), yvo_e_internal_local);
    EXPECT_EQ(arrow, nullptr);
    EXPECT_EQ(last_error(handle).second,
              "at yvo_query_to_arrow: Arrow error: Invalid: Could not store YVO timestamp "
              "2262-04-11T23:47:17.000000000 "
              "in Arrow timestamp (an int64) : overflows after 2262-04-11T23:47:16.000000000");
}

// The retry layer's view of a handle that always allows one more pass.
struct retrying_handle
{
    yvo::crypto::thread_safe_weak_rand_generator generator{1};
    std::pair<yvo_error_t, std::int64_t> get_transaction_max_wait() const { return {yvo_e_ok, 360'000}; }
    std::int64_t stabilization_max_wait() const { return 0; }
    yvo::crypto::thread_safe_weak_rand_generator & random() { return generator; }
    yvo_error_t reset_and_wait_for_stabilization() { return yvo_e_ok; }
};

struct no_wait
{
    using clock = std::chrono::steady_clock;
    static void sleep(std::chrono::milliseconds) {}
};

TEST(query_functions, a_retried_pass_releases_the_table_of_the_one_before)
{
    yvo::client::node_client_base handle{10'000, 0,      std::uint64_t{1} << 28, std::uint64_t{1} << 28,
                                         0,      360'000};
    const std::size_t before = handle.objects().tracked_pointers_count();
    int passes = 0;
    // A door that hands out a table and meets a conflict on its first pass.
    const auto door = [&](yvo::client::node_client_base & client, yvo::slice, yvo_query_result_t ** out) {
        ++passes;
        *out = yvo::query::publish_result(client, yvo::query::make_api_result(yvo::query::make_empty_result(
                                                      "pass " + std::to_string(passes))));
        return passes == 1 ? yvo_e_conflict : yvo_e_ok;
    };
    yvo_query_result_t * result = nullptr;
    yvo::api::detail::handed_out_table earlier;
    auto body = [&] {
        return yvo::api::detail::query_pass(handle, "SELECT 1", &result, true, earlier, door);
    };
    retrying_handle retry;
    EXPECT_EQ(yvo::api::detail::stabilized_retry<no_wait>(retry, body), yvo_e_ok);
    EXPECT_EQ(passes, 2);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result->error_message.data), "pass 2");
    EXPECT_EQ(handle.objects().tracked_pointers_count(), before + 1) << "the first pass's table is gone";
    handle.objects().release(result);
}

// One connection per node for the statement's tokens (a soft limit of 2
// splits into one per pool) and a token per shard: while the first token's
// reads wait on a slow node, the next token gets no connection within the
// time-out. The statement fails with that time-out instead of reporting the
// rows of the tokens it did start, those are cancelled, and once the node
// answers in time the same statement reads every row.
void a_token_left_without_a_connection(std::uint64_t threads)
{
    yvo::test_node::cluster nodes{{.nodes = 1}};
    open_handle handle;
    ASSERT_EQ(yvo_option_set_client_max_parallelism(handle, threads), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_connection_per_address_soft_limit(handle, 2), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_client_max_batch_load(handle, 1), yvo_e_ok);
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    const query_table created =
        run_query(handle, "CREATE TABLE t ($timestamp TIMESTAMP, i INT64) SHARD_SIZE = 1d");
    ASSERT_EQ(created.code, yvo_e_ok) << created.message;
    const query_table inserted = run_query(handle, "INSERT INTO t ($timestamp, i) VALUES (2024-01-01, 1), "
                                                   "(2024-01-02, 2), (2024-01-03, 3), (2024-01-04, 4)");
    ASSERT_EQ(inserted.code, yvo_e_ok) << inserted.message;
    constexpr const char * statement = "SELECT i FROM t IN RANGE(2024-01-01, 2024-01-05)";

    ASSERT_EQ(yvo_option_set_timeout(handle, 1000), yvo_e_ok);
    nodes.change_faults([](yvo::test_node::fault_switches & f) {
        f.nodes[0].reply = {yvo::test_node::fault::delay, 100, std::chrono::milliseconds{2500},
                            yvo::protocol::ts::evaluate_select::number};
    });
    yvo::client::test_support::log_capture logs{yvo::log::level::debug};
    const query_table starved = run_query(handle, statement);
    EXPECT_EQ(starved.code, yvo_e_timeout) << std::hex << starved.code << " " << starved.message;
    EXPECT_TRUE(starved.rows.empty());
    EXPECT_THAT(logs.messages(),
                testing::Contains(testing::HasSubstr("timed out waiting creating a client")));

    nodes.change_faults([](yvo::test_node::fault_switches & f) { f.nodes[0].reply = {}; });
    ASSERT_EQ(yvo_option_set_timeout(handle, 10'000), yvo_e_ok);
    const query_table read = run_query(handle, statement);
    ASSERT_EQ(read.code, yvo_e_ok) << std::hex << read.code << " " << read.message;
    std::vector<std::string> values;
    for (const auto & row : read.rows)
        values.push_back(row.back());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(query_functions, a_token_left_without_a_connection_fails_the_statement)
{
    // Also with one pool thread, which runs every token's completions.
    for (const std::uint64_t threads : {0u, 1u}) {
        SCOPED_TRACE(threads);
        a_token_left_without_a_connection(threads);
    }
}

} // namespace YVO_FILE_ID
