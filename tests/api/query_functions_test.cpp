#include "api/query_pass.hpp"
#include "api/stabilized_wrapper.hpp"
#include "query/runner/row_results.hpp"
#include "query/runner/runner.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

TEST(query_functions, argument_checks)
{
    open_handle handle;
    yvo_query_result_t * result = nullptr;
    yvo_query_arrow_result_t * arrow = nullptr;
    const char ** aliases = nullptr;
    size_t count = 0;
    yvo_string_t * texts = nullptr;
    const std::string too_long(100'001, 'a');
    const yvo_query_result_t table{};
    const struct
    {
        const char * what;
        std::function<yvo_error_t()> call;
        yvo_error_t code;
        const char * text;
    } cases[] = {
        {"empty query", [&] { return yvo_query(handle, "", &result); }, yvo_e_invalid_query, nullptr},
        {"NULL query", [&] { return yvo_query(handle, nullptr, &result); }, yvo_e_invalid_argument,
         "at yvo_query: Got NULL query"},
        {"NULL result first", [&] { return yvo_query(handle, nullptr, nullptr); }, yvo_e_invalid_argument,
         "at yvo_query: Got NULL result output parameter"},
        {"too long", [&] { return yvo_query(handle, too_long.c_str(), &result); }, yvo_e_alias_too_long,
         "at yvo_query: Got too big query (max 100000 characters)"},
        {"not UTF-8", [&] { return yvo_query(handle, "\xC3\x28", &result); }, yvo_e_invalid_argument,
         "at yvo_query: Got invalid UTF-8 string (size 2)"},
        {"validate empty", [&] { return yvo_query_validate(handle, "", &result); }, yvo_e_invalid_argument,
         "at yvo_query_validate: Got empty query"},
        {"validate too long", [&] { return yvo_query_validate(handle, too_long.c_str(), &result); },
         yvo_e_alias_too_long, "at yvo_query_validate: Got too big query (max 100000 characters)"},
        {"find empty", [&] { return yvo_query_find(handle, "", &aliases, &count); }, yvo_e_invalid_argument,
         "at yvo_query_find: Got empty FIND query"},
        {"find NULL aliases", [&] { return yvo_query_find(handle, "FIND(tag='a')", nullptr, &count); },
         yvo_e_invalid_argument, "at yvo_query_find: Got NULL aliases output parameter"},
        {"find NULL count", [&] { return yvo_query_find(handle, "FIND(tag='a')", &aliases, nullptr); },
         yvo_e_invalid_argument, "at yvo_query_find: Got NULL alias count output parameter"},
        {"split empty", [&] { return yvo_query_split(handle, "", &texts, &count); }, yvo_e_invalid_query, nullptr},
        {"split NULL out", [&] { return yvo_query_split(handle, "SELECT", nullptr, &count); }, yvo_e_invalid_argument,
         "at yvo_query_split: Got NULL out output parameter"},
        {"split NULL count", [&] { return yvo_query_split(handle, "SELECT", &texts, nullptr); },
         yvo_e_invalid_argument, "at yvo_query_split: Got NULL count output parameter"},
        {"arrow of NULL", [&] { return yvo_query_to_arrow(handle, nullptr, &arrow); }, yvo_e_invalid_argument,
         "at yvo_query_to_arrow: Got NULL result"},
        {"arrow into NULL", [&] { return yvo_query_to_arrow(handle, &table, nullptr); }, yvo_e_invalid_argument,
         "at yvo_query_to_arrow: Got NULL result_copy output parameter"},
        {"copy of NULL", [&] { return yvo_query_copy_results(handle, nullptr, &result); }, yvo_e_invalid_argument,
         "at yvo_query_copy_results: Got NULL result"},
        {"copy into NULL", [&] { return yvo_query_copy_results(handle, &table, nullptr); }, yvo_e_invalid_argument,
         "at yvo_query_copy_results: Got NULL result_copy output parameter"},
        {"copy of a table never handed out", [&] { return yvo_query_copy_results(handle, &table, &result); },
         yvo_e_invalid_argument, nullptr},
    };
    for (const auto & c : cases) {
        result = reinterpret_cast<yvo_query_result_t *>(1);
        EXPECT_EQ(c.call(), c.code) << c.what;
        if (c.text != nullptr) {
            EXPECT_EQ(last_error(handle), (std::pair<yvo_error_t, std::string>{c.code, c.text})) << c.what;
        }
    }
    EXPECT_EQ(yvo_query(nullptr, "SELECT", &result), yvo_e_invalid_handle);

    // The empty text gives its code without a message of its own, and an
    // output already reached is reset.
    result = reinterpret_cast<yvo_query_result_t *>(1);
    EXPECT_EQ(yvo_query(handle, "", &result), yvo_e_invalid_query);
    EXPECT_EQ(result, nullptr);
    const std::string exact(100'000, 'a');
    EXPECT_EQ(yvo_query(handle, exact.c_str(), &result), yvo_e_invalid_query) << "the length passes, the text not";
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

TEST(query_functions, a_text_that_does_not_parse_comes_back_with_its_report)
{
    connected_cluster c{3};
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(c.handle, "SELECT a FROM t LIMIT x", &result), yvo_e_invalid_query);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->row_count, 0u);
    EXPECT_EQ(result->rows, nullptr);
    const std::string message{result->error_message.data, result->error_message.length};
    EXPECT_EQ(message, "At line 1: expected max_rows_count.\nSELECT a FROM t LIMIT x\n                      ^");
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

TEST(query_functions, statements_not_built_yet_are_refused_without_a_request)
{
    connected_cluster c{3};
    const std::size_t before = c.nodes.requests().size();
    for (const char * text : {"INSERT INTO n SELECT a FROM t", "CREATE TABLE n AS SELECT a FROM t"}) {
        yvo_query_result_t * result = reinterpret_cast<yvo_query_result_t *>(1);
        EXPECT_EQ(yvo_query(c.handle, text, &result), yvo_e_not_implemented) << text;
        EXPECT_EQ(result, nullptr) << text;
    }
    EXPECT_EQ(c.nodes.requests().size(), before);

    // FIND runs: a tag that no entry carries finds nothing.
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
              "at yvo_query_to_arrow: Arrow error: Invalid: Could not store YVO timestamp 2262-04-11T23:47:17.000000000 "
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
    yvo::client::node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    const std::size_t before = handle.objects().tracked_pointers_count();
    int passes = 0;
    // A door that hands out a table and meets a conflict on its first pass.
    const auto door = [&](yvo::client::node_client_base & client, yvo::slice, yvo_query_result_t ** out) {
        ++passes;
        *out = yvo::query::publish_result(
            client, yvo::query::make_api_result(yvo::query::make_empty_result("pass " + std::to_string(passes))));
        return passes == 1 ? yvo_e_conflict : yvo_e_ok;
    };
    yvo_query_result_t * result = nullptr;
    yvo::api::detail::handed_out_table earlier;
    auto body = [&] { return yvo::api::detail::query_pass(handle, "SELECT 1", &result, true, earlier, door); };
    retrying_handle retry;
    EXPECT_EQ(yvo::api::detail::stabilized_retry<no_wait>(retry, body), yvo_e_ok);
    EXPECT_EQ(passes, 2);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result->error_message.data), "pass 2");
    EXPECT_EQ(handle.objects().tracked_pointers_count(), before + 1) << "the first pass's table is gone";
    handle.objects().release(result);
}

} // namespace YVO_FILE_ID
