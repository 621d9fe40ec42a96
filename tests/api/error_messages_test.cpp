// The last error names the argument and the reason: one line per refused
// call, with the code the call returns and the exact text the handle keeps.

#include "node/test_node.hpp"

#include "api_test_support.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

struct refused_call
{
    const char * what;
    std::function<yvo_error_t()> call;
    yvo_error_t code;
    std::string message;
};

void expect_messages(yvo_handle_t handle, const std::vector<refused_call> & calls)
{
    for (const auto & c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(last_error(handle), std::make_pair(c.code, c.message));
    }
}

TEST(error_messages, a_refused_uri_says_what_is_wrong_with_it)
{
    open_handle h;
    const auto connect = [&](const char * uri) { return [&h, uri] { return yvo_connect(h, uri); }; };
    expect_messages(
        h, {
               {"no port", connect("yvo://127.0.0.1"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://127.0.0.1\": the host '127.0.0.1' at offset 6 has "
                "no port "
                "(expected host:port, port 0 to 65535)"},
               {"port too large", connect("yvo://127.0.0.1:65536"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://127.0.0.1:65536\": the host '127.0.0.1' at offset 6 "
                "has no "
                "port (expected host:port, port 0 to 65535)"},
               {"second address without port", connect("yvo://127.0.0.1:1,[::1]"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://127.0.0.1:1,[::1]\": the host '::1' at offset 18 "
                "has no "
                "port (expected host:port, port 0 to 65535)"},
               {"scheme", connect("http://127.0.0.1:1"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"http://127.0.0.1:1\": it does not begin with \"yvo://\""},
               {"no host", connect("yvo://:::"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://:::\": no host at offset 6 (expected host:port)"},
               {"nothing resolves", connect("yvo://host.invalid:1"), yvo_e_host_not_found,
                "at yvo_connect: Got uri \"yvo://host.invalid:1\" of which no address could be resolved"},
           });
}

TEST(error_messages, table_calls_name_the_column_the_range_and_the_table)
{
    cluster nodes{{.nodes = 3}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_double}};
    ASSERT_EQ(yvo_ts_create(h, "t", 3'600'000, columns, 2), yvo_e_ok);
    yvo_local_table_t reader = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(h, "t", columns + 1, 1, &reader), yvo_e_ok);
    yvo_local_table_t released = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(h, "t", columns + 1, 1, &released), yvo_e_ok);
    yvo_release(h, released);

    const auto init = [&](yvo_ts_column_info_t column) {
        return [&h, column] {
            yvo_local_table_t made = nullptr;
            return yvo_ts_local_table_init(h, "t", &column, 1, &made);
        };
    };
    const yvo_ts_column_info_t twice[] = {
        {"$timestamp", yvo_ts_column_timestamp}, {"a", yvo_ts_column_double}, {"a", yvo_ts_column_int64}};
    const yvo_ts_range_t whole_range{{0, 0}, {1, 0}};
    const yvo_timespec_t time{1'700'000'000, 0};
    const double value = 1;
    const yvo_exp_batch_push_column_t pushed{"x", yvo_ts_column_double, &value};
    const auto push_missing = [&](yvo_exp_batch_creation_mode_t creation) {
        return [&h, &pushed, &time, creation] {
            yvo_exp_batch_push_table_t table{};
            table.name = "w";
            table.data = {1, 1, &time, &pushed};
            table.creation = creation;
            return yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1);
        };
    };
    expect_messages(
        h,
        {
            {"reader column of another type", init({"x", yvo_ts_column_int64}), yvo_e_incompatible_type,
             "at yvo_ts_local_table_init: Column type mismatch in columns info[0] ('x') of table 't': "
             "expected "
             "double, but got int64"},
            {"reader column missing", init({"y", yvo_ts_column_double}), yvo_e_column_not_found,
             "at yvo_ts_local_table_init: Column not found in columns info[0] ('y'): table 't' has no such "
             "column"},
            {"reader column empty", init({"", yvo_ts_column_double}), yvo_e_invalid_argument,
             "at yvo_ts_local_table_init: Got empty name in columns info[0]"},
            {"column named twice", [&] { return yvo_ts_create(h, "u", 1000, twice, 3); },
             yvo_e_invalid_argument,
             "at yvo_ts_create: Got column name 'a' more than once in columns info ([1] and [2])"},
            {"ranges NULL with a count", [&] { return yvo_ts_table_get_ranges(reader, nullptr, 1); },
             yvo_e_invalid_argument, "at yvo_ts_table_get_ranges: Got NULL ranges with size > 0"},
            {"no ranges", [&] { return yvo_ts_table_get_ranges(reader, &whole_range, 0); },
             yvo_e_invalid_argument, "at yvo_ts_table_get_ranges: Got zero ranges"},
            {"push into a missing table", push_missing(yvo_exp_batch_dont_create), yvo_e_alias_not_found,
             "at yvo_exp_batch_push_with_options: Table not found in tables[0] ('w')"},
            {"push creating a table without its schema", push_missing(yvo_exp_batch_create_new_table),
             yvo_e_alias_not_found,
             "at yvo_exp_batch_push_with_options: Table not found in tables[0] ('w'): creating a table by "
             "push "
             "needs its schema in table_schemas"},
            {"released reader",
             [&] {
                 yvo_timespec_t at;
                 return yvo_ts_table_next_row(released, &at);
             },
             yvo_e_invalid_argument, "at yvo_ts_table_next_row: Got released local table"},
        });
    yvo_release(h, reader);
}

} // namespace YVO_FILE_ID
