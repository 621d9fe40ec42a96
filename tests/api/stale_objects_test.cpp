// Calls on a closed handle, and on readers and iterators that were released
// or whose handle was closed, in both orders: each is refused with its code,
// nothing of the freed objects is read (the sanitizer would report it), and
// a new object is never reached through a stale one's pointer.

#include "api/live_handle.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::caller_table;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

// A table "t" ($timestamp, x double) with three rows, on a connected handle.
struct table_on_cluster
{
    cluster nodes{{.nodes = 3}};
    open_handle handle;

    table_on_cluster()
    {
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double}};
        EXPECT_EQ(yvo_ts_create(handle, "t", 3'600'000, columns, 2), yvo_e_ok);
        const yvo_timespec_t times[] = {{1'700'000'000, 0}, {1'700'000'001, 0}, {1'700'000'002, 0}};
        const double xs[] = {1, 2, 3};
        const yvo_exp_batch_push_column_t column{"x", yvo_ts_column_double, xs};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {3, 1, times, &column};
        EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    }
};

const yvo_ts_column_info_t read_x[] = {{"x", yvo_ts_column_double}};
const yvo_ts_range_t whole{{1'699'999'999, 0}, {1'700'000'003, 0}};
const yvo_bulk_reader_table_t whole_t{"t", nullptr, 0};

// One kind of handed-out object: how to make it, and one call on it with
// the name that call records.
struct object_kind
{
    const char * label;
    std::function<const void *(yvo_handle_t)> make;
    std::function<yvo_error_t(const void *)> use;
    const char * function;
};

std::vector<object_kind> object_kinds()
{
    return {
        {"local table",
         [](yvo_handle_t h) {
             yvo_local_table_t reader = nullptr;
             EXPECT_EQ(yvo_ts_local_table_init(h, "t", read_x, 1, &reader), yvo_e_ok);
             return static_cast<const void *>(reader);
         },
         [](const void * reader) {
             return yvo_ts_table_get_ranges(static_cast<yvo_local_table_t>(const_cast<void *>(reader)),
                                            &whole, 1);
         },
         "yvo_ts_table_get_ranges"},
        {"bulk reader",
         [](yvo_handle_t h) {
             yvo_bulk_reader_t reader = nullptr;
             EXPECT_EQ(yvo_bulk_reader_fetch(h, nullptr, 0, &whole_t, 1, &reader), yvo_e_ok);
             return static_cast<const void *>(reader);
         },
         [](const void * reader) {
             yvo_exp_batch_push_table_data_t * data = nullptr;
             return yvo_bulk_reader_get_data(static_cast<yvo_bulk_reader_t>(const_cast<void *>(reader)),
                                             &data, 1);
         },
         "yvo_bulk_reader_get_data"},
        {"raw table iterator",
         [](yvo_handle_t h) {
             yvo_raw_table_iterator_t it = nullptr;
             EXPECT_EQ(yvo_raw_table_data_iteration_begin(h, "t", nullptr, &it), yvo_e_ok);
             return static_cast<const void *>(it);
         },
         [](const void * it) {
             yvo_raw_table_serialized_chunk_t * chunks = nullptr;
             std::uint64_t count = 0;
             return yvo_raw_table_data_iteration_next(
                 static_cast<yvo_raw_table_iterator_t>(const_cast<void *>(it)), &chunks, &count);
         },
         "yvo_raw_table_data_iteration_next"},
    };
}

TEST(stale_handles, a_closed_handle_is_refused_and_never_read)
{
    table_on_cluster on;
    ASSERT_EQ(yvo_int_put(on.handle, "n", 41, 0), yvo_e_ok);

    yvo_handle_t closed = nullptr;
    ASSERT_EQ(yvo_open(&closed, yvo_p_tcp), yvo_e_ok);
    ASSERT_EQ(yvo_connect(closed, on.nodes.uri().c_str()), yvo_e_ok);
    const void * buffer = nullptr;
    ASSERT_EQ(yvo_alloc_buffer(closed, 8, &buffer), yvo_e_ok);
    ASSERT_EQ(yvo_close(closed), yvo_e_ok);

    // Handles opened after the close may take its memory: none of them is
    // ever reached through the closed one's pointer.
    open_handle later[3];
    for (auto & h : later) {
        ASSERT_EQ(yvo_connect(h, on.nodes.uri().c_str()), yvo_e_ok);
        EXPECT_NE(h.get(), closed);
    }
    std::int64_t value = 7;
    EXPECT_EQ(yvo_int_get(closed, "n", &value), yvo_e_invalid_handle);
    EXPECT_EQ(value, 7) << "the output is not touched";
    EXPECT_EQ(yvo_int_get(later[0], "n", &value), yvo_e_ok);
    EXPECT_EQ(value, 41);
    EXPECT_EQ(yvo_option_set_timeout(closed, 1000), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_ts_create(closed, "u", 1000, read_x, 1), yvo_e_invalid_handle);
    yvo_error_t code = 0;
    EXPECT_EQ(yvo_get_last_error(closed, &code, nullptr), yvo_e_invalid_handle);
    yvo_release(closed, buffer);
    EXPECT_EQ(yvo_close(closed), yvo_e_invalid_handle) << "closed once";
    for (auto & h : later)
        EXPECT_EQ(last_error(h), std::make_pair(yvo_e_ok, std::string{})) << "no other handle hears of it";
}

TEST(stale_handles, a_handle_is_not_its_clients_address)
{
    open_handle h;
    auto * client = yvo::api::live_client(h);
    ASSERT_NE(client, nullptr);
    EXPECT_NE(static_cast<const void *>(client), static_cast<const void *>(h.get()));
    int timeout = 0;
    EXPECT_EQ(yvo_option_get_timeout(reinterpret_cast<yvo_handle_t>(client), &timeout), yvo_e_invalid_handle);
}

TEST(stale_objects, a_released_object_is_refused_and_its_handle_says_why)
{
    table_on_cluster on;
    for (const auto & kind : object_kinds()) {
        SCOPED_TRACE(kind.label);
        const void * stale = kind.make(on.handle);
        ASSERT_NE(stale, nullptr);
        EXPECT_NE(kind.use(stale), yvo_e_invalid_argument);
        yvo_release(on.handle, stale);

        // A new object of the same kind, which may sit where the released one was.
        const void * fresh = kind.make(on.handle);
        ASSERT_NE(fresh, stale);
        EXPECT_EQ(kind.use(stale), yvo_e_invalid_argument);
        EXPECT_EQ(last_error(on.handle),
                  std::make_pair(yvo_e_invalid_argument,
                                 "at " + std::string{kind.function} + ": Got released " + kind.label));
        EXPECT_NE(kind.use(fresh), yvo_e_invalid_argument) << "the new one is untouched";
        yvo_release(on.handle, stale);
        yvo_release(on.handle, fresh);
    }
}

TEST(stale_objects, an_object_of_a_closed_handle_is_refused)
{
    table_on_cluster on;
    for (const auto & kind : object_kinds()) {
        SCOPED_TRACE(kind.label);
        yvo_handle_t owner = nullptr;
        ASSERT_EQ(yvo_open(&owner, yvo_p_tcp), yvo_e_ok);
        ASSERT_EQ(yvo_connect(owner, on.nodes.uri().c_str()), yvo_e_ok);
        const void * orphan = kind.make(owner);
        ASSERT_NE(orphan, nullptr);
        // Used first: what that call found must not outlive the close.
        EXPECT_NE(kind.use(orphan), yvo_e_invalid_argument);
        // The close frees the object with everything else the handle owns.
        ASSERT_EQ(yvo_close(owner), yvo_e_ok);
        open_handle later;
        EXPECT_EQ(kind.use(orphan), yvo_e_invalid_argument);
        EXPECT_EQ(last_error(later), std::make_pair(yvo_e_ok, std::string{}));
        yvo_release(later, orphan);
    }
}

TEST(stale_objects, an_object_of_another_kind_is_named)
{
    table_on_cluster on;
    const auto kinds = object_kinds();
    const void * local = kinds[0].make(on.handle);
    const void * bulk = kinds[1].make(on.handle);
    EXPECT_EQ(kinds[1].use(local), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(on.handle).second,
              "at yvo_bulk_reader_get_data: Got local table where a bulk reader is expected");
    EXPECT_EQ(kinds[0].use(bulk), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(on.handle).second,
              "at yvo_ts_table_get_ranges: Got bulk reader where a local table is expected");
    // A block the reader handed out is not a reader either.
    yvo_exp_batch_push_table_data_t * block = nullptr;
    ASSERT_EQ(yvo_bulk_reader_get_data(static_cast<yvo_bulk_reader_t>(const_cast<void *>(bulk)), &block, 1),
              yvo_e_ok);
    EXPECT_EQ(kinds[1].use(block), yvo_e_invalid_argument);
    yvo_release(on.handle, block);
    yvo_release(on.handle, local);
    yvo_release(on.handle, bulk);
}

// A release through a handle that did not hand the object out does nothing;
// through its own handle it frees it, and the token stays refused however
// many releases follow.
TEST(stale_objects, only_the_owner_releases_and_a_release_is_for_ever)
{
    table_on_cluster on;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, on.nodes.uri().c_str()), yvo_e_ok);
    for (const auto & kind : object_kinds()) {
        SCOPED_TRACE(kind.label);
        const void * object = kind.make(on.handle);
        ASSERT_NE(object, nullptr);
        yvo_release(other, object);
        EXPECT_NE(kind.use(object), yvo_e_invalid_argument) << "another handle released nothing";
        yvo_release(on.handle, object);
        EXPECT_EQ(kind.use(object), yvo_e_invalid_argument);
        for (int i = 0; i < 10'000; ++i) {
            const void * buffer = nullptr;
            ASSERT_EQ(yvo_alloc_buffer(i % 2 == 0 ? on.handle.get() : other.get(), 16, &buffer), yvo_e_ok);
            yvo_release(i % 2 == 0 ? on.handle.get() : other.get(), buffer);
        }
        EXPECT_EQ(kind.use(object), yvo_e_invalid_argument);
    }
}

// What a handle hands out that a caller may give back where a result table
// is expected: a statement's table, its copy, its Arrow export.
struct result_kind
{
    const char * label;
    std::function<const void *(yvo_handle_t)> make;
    // Whether the functions that take a table read it as one.
    bool is_table;
};

// A statement that does not parse: its table carries the parser's report.
constexpr const char * unparsed = "SELECT a FROM t LIMIT x";

yvo_query_result_t * unparsed_result(yvo_handle_t h)
{
    yvo_query_result_t * result = nullptr;
    EXPECT_EQ(yvo_query(h, unparsed, &result), yvo_e_invalid_query);
    EXPECT_NE(result, nullptr);
    return result;
}

// What `function` makes of a new statement table, which is then released.
template <typename Out>
const void * made_from_a_table(yvo_error_t (*function)(yvo_handle_t, const yvo_query_result_t *, Out **),
                               yvo_handle_t h)
{
    yvo_query_result_t * source = unparsed_result(h);
    Out * made = nullptr;
    EXPECT_EQ(function(h, source, &made), yvo_e_ok);
    yvo_release(h, source);
    return made;
}

std::vector<result_kind> result_kinds()
{
    return {
        {"query result", [](yvo_handle_t h) -> const void * { return unparsed_result(h); }, true},
        {"query result copy", [](yvo_handle_t h) { return made_from_a_table(&yvo_query_copy_results, h); },
         true},
        {"query arrow result", [](yvo_handle_t h) { return made_from_a_table(&yvo_query_to_arrow, h); },
         false},
    };
}

// A function that takes a result table: its code for `table` given to
// `h`. What it hands out is released; a refusal hands out nothing.
struct result_call
{
    const char * function;
    std::function<yvo_error_t(yvo_handle_t, const void *)> call;
};

// `function(h, table, &out)`, whose refusal must leave `out` null; what it
// hands out is released.
template <typename Out>
yvo_error_t call_with_output(yvo_error_t (*function)(yvo_handle_t, const yvo_query_result_t *, Out **),
                             yvo_handle_t h, const void * table)
{
    auto * out = reinterpret_cast<Out *>(1);
    const yvo_error_t code = function(h, static_cast<const yvo_query_result_t *>(table), &out);
    if (code != yvo_e_ok) {
        EXPECT_EQ(out, nullptr);
    }
    yvo_release(h, out);
    return code;
}

std::vector<result_call> result_calls()
{
    return {
        {"yvo_query_to_arrow",
         [](yvo_handle_t h, const void * table) { return call_with_output(&yvo_query_to_arrow, h, table); }},
        {"yvo_query_copy_results",
         [](yvo_handle_t h, const void * table) {
             return call_with_output(&yvo_query_copy_results, h, table);
         }},
    };
}

// Every function that takes a result table, through both handles, on a
// table `owner` handed out and has not released: only the owner reads it,
// and only a table.
void expect_read_by_its_owner_alone(const result_kind & kind, const void * object, yvo_handle_t owner,
                                    yvo_handle_t other)
{
    for (const auto & call : result_calls()) {
        SCOPED_TRACE(call.function);
        EXPECT_EQ(call.call(owner, object), kind.is_table ? yvo_e_ok : yvo_e_invalid_argument);
        EXPECT_EQ(call.call(other, object), yvo_e_invalid_argument) << "another handle's";
    }
}

void expect_refused_everywhere(const void * object, yvo_handle_t first, yvo_handle_t second)
{
    for (const auto & call : result_calls()) {
        SCOPED_TRACE(call.function);
        EXPECT_EQ(call.call(first, object), yvo_e_invalid_argument);
        EXPECT_EQ(call.call(second, object), yvo_e_invalid_argument);
    }
}

// A table, copy or export released through its handle is refused by every
// function of every handle, and nothing of it is read (the sanitizer would
// report a read of freed memory), also after 10 000 later releases of
// others; a release through another handle frees nothing.
TEST(stale_results, a_released_result_is_refused_by_every_handle_for_ever)
{
    table_on_cluster on;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, on.nodes.uri().c_str()), yvo_e_ok);
    const auto kinds = result_kinds();
    std::vector<const void *> released;
    for (const auto & kind : kinds) {
        SCOPED_TRACE(kind.label);
        const void * object = kind.make(on.handle);
        ASSERT_NE(object, nullptr);
        expect_read_by_its_owner_alone(kind, object, on.handle, other);
        yvo_release(other, object);
        expect_read_by_its_owner_alone(kind, object, on.handle, other);

        yvo_release(on.handle, object);
        expect_refused_everywhere(object, on.handle, other);
        yvo_release(on.handle, object);
        released.push_back(object);
    }
    for (int i = 0; i < 10'000; ++i) {
        const yvo_handle_t h = i % 2 == 0 ? on.handle.get() : other.get();
        yvo_release(h, kinds[static_cast<std::size_t>(i) % kinds.size()].make(h));
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].label);
        expect_refused_everywhere(released[k], on.handle, other);
    }
}

// Another handle's live objects, and tokens of readers live or released,
// are no result tables; a table of the caller's own still is.
TEST(stale_results, what_is_no_table_of_this_handle_is_refused)
{
    table_on_cluster on;
    open_handle other;
    ASSERT_EQ(yvo_connect(other, on.nodes.uri().c_str()), yvo_e_ok);
    // Bytes that would read as a table, in a buffer the other handle owns.
    const caller_table own;
    const void * buffer = nullptr;
    ASSERT_EQ(yvo_copy_alloc_buffer(other, &own.table, sizeof own.table, &buffer), yvo_e_ok);
    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_int_put(on.handle, "counter", 1, 0), yvo_e_ok);
    ASSERT_EQ(yvo_prefix_get(other, "count", 10, &aliases, &count), yvo_e_ok);
    const auto kinds = object_kinds();
    const void * live_reader = kinds[1].make(other);
    const void * released_reader = kinds[0].make(on.handle);
    yvo_release(on.handle, released_reader);
    for (const auto & call : result_calls()) {
        SCOPED_TRACE(call.function);
        for (const void * object : {buffer, static_cast<const void *>(aliases), live_reader, released_reader})
            EXPECT_EQ(call.call(on.handle, object), yvo_e_invalid_argument);
        EXPECT_EQ(call.call(on.handle, other.get()), yvo_e_invalid_argument) << "a handle";
    }
    EXPECT_EQ(result_calls()[0].call(on.handle, &own.table), yvo_e_ok) << "the caller's own table";
    EXPECT_EQ(result_calls()[1].call(on.handle, &own.table), yvo_e_invalid_argument) << "copies only its own";
    yvo_release(other, buffer);
    yvo_release(other, aliases);
    yvo_release(other, live_reader);
}

} // namespace YVO_FILE_ID
