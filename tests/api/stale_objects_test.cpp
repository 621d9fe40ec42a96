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

namespace YVO_FILE_ID {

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

} // namespace YVO_FILE_ID
