// The random reader through the flat interface: argument checks with their
// last errors, a fetch of pushed rows, and readers that are gone.

#include "api_test_support.hpp"
#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

constexpr std::int64_t base = 1'700'000'000;

// q: $timestamp, px double, sym symbol (px); two rows.
struct quotes
{
    cluster nodes{{.nodes = 3}};
    open_handle h;

    quotes()
    {
        EXPECT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"px", yvo_ts_column_double, nullptr},
                                                   {"sym", yvo_ts_column_symbol, "px"}};
        EXPECT_EQ(yvo_ts_create_ex(h, "q", 3'600'000, columns, 3, 0), yvo_e_ok);
        const yvo_timespec_t times[] = {{base, 0}, {base + 10, 0}};
        const double px[] = {1.25, 2.5};
        const yvo_string_t sym[] = {{"EURUSD", 6}, {"GBPUSD", 6}};
        const yvo_exp_batch_push_column_t data[] = {{"px", yvo_ts_column_double, px},
                                                    {"sym", yvo_ts_column_string, sym}};
        yvo_exp_batch_push_table_t table{};
        table.name = "q";
        table.data = {2, 2, times, data};
        EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    }
};

const yvo_ts_range_t day{{base - 3600, 0}, {base + 86'400, 0}};

TEST(random_reader_functions, creation_arguments_are_checked_with_their_texts)
{
    const char * columns[] = {"$timestamp", "px"};
    yvo_random_reader_t reader = nullptr;
    EXPECT_EQ(yvo_random_reader_init(nullptr, "q", columns, 2, nullptr, &reader), yvo_e_invalid_handle);

    quotes q;
    struct case_t
    {
        const char * table;
        const char ** columns;
        std::size_t count;
        const char * filter;
        yvo_random_reader_t * out;
        yvo_error_t code;
        const char * message;
    };
    const char * first_not_timestamp[] = {"px"};
    const std::string long_filter(1025, 'x');
    const std::vector<case_t> cases{
        {"..q", columns, 2, nullptr, &reader, yvo_e_reserved_alias, "Got table with reserved alias name"},
        {"q", nullptr, 2, nullptr, &reader, yvo_e_invalid_argument, "Got zero columns"},
        {"q", columns, 0, nullptr, &reader, yvo_e_invalid_argument, "Got zero columns"},
        {"q", columns, 2, "", &reader, yvo_e_invalid_argument, "Got empty filter"},
        {"q", columns, 2, long_filter.c_str(), &reader, yvo_e_alias_too_long,
         "Got too big filter (max 1024 characters)"},
        {"q", columns, 2, nullptr, nullptr, yvo_e_invalid_argument, "Got NULL reader output parameter"},
        {"q", first_not_timestamp, 1, nullptr, &reader, yvo_e_invalid_argument, nullptr},
        {"q", columns, 2, "((", &reader, yvo_e_invalid_argument, nullptr},
        {"missing", columns, 2, nullptr, &reader, yvo_e_alias_not_found, nullptr},
    };
    for (const auto & c : cases) {
        reader = reinterpret_cast<yvo_random_reader_t>(&q);
        EXPECT_EQ(yvo_random_reader_init(q.h, c.table, c.columns, c.count, c.filter, c.out), c.code)
            << c.table;
        if (c.message == nullptr) {
            EXPECT_EQ(reader, nullptr);
        } else {
            EXPECT_EQ(last_error(q.h).second, std::string{"at yvo_random_reader_init: "} + c.message);
        }
    }
}

TEST(random_reader_functions, pushed_rows_come_back_and_a_released_reader_is_refused)
{
    quotes q;
    const char * columns[] = {"$timestamp", "sym", "px"};
    yvo_random_reader_t reader = nullptr;
    ASSERT_EQ(yvo_random_reader_init(q.h, "q", columns, 3, "WHERE px > 2", &reader), yvo_e_ok);
    ASSERT_NE(reader, nullptr);

    yvo_exp_batch_push_table_data_t data{};
    EXPECT_EQ(yvo_random_reader_fetch(reader, nullptr, 1, &data), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(q.h).second, "at yvo_random_reader_fetch: Got zero ranges");
    EXPECT_EQ(yvo_random_reader_fetch(reader, &day, 0, &data), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_random_reader_fetch(reader, &day, 1, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(q.h).second, "at yvo_random_reader_fetch: Got NULL data output parameter");

    data.row_count = 99;
    ASSERT_EQ(yvo_random_reader_fetch(reader, &day, 1, &data), yvo_e_ok);
    ASSERT_EQ(data.row_count, 1u);
    ASSERT_EQ(data.column_count, 2u);
    EXPECT_EQ(data.timestamps[0].tv_sec, base + 10);
    EXPECT_STREQ(data.columns[0].name, "sym");
    EXPECT_EQ(data.columns[0].data_type, yvo_ts_column_symbol);
    const auto & symbol = static_cast<const yvo_string_t *>(data.columns[0].data)[0];
    EXPECT_EQ(std::string(symbol.data, symbol.length), "GBPUSD");
    EXPECT_EQ(static_cast<const double *>(data.columns[1].data)[0], 2.5);

    // Without a filter every row is read.
    yvo_random_reader_t all = nullptr;
    ASSERT_EQ(yvo_random_reader_init(q.h, "q", columns, 3, nullptr, &all), yvo_e_ok);
    ASSERT_EQ(yvo_random_reader_fetch(all, &day, 1, &data), yvo_e_ok);
    EXPECT_EQ(data.row_count, 2u);

    yvo_release(q.h, reader);
    EXPECT_EQ(yvo_random_reader_fetch(reader, &day, 1, &data), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_random_reader_fetch(nullptr, &day, 1, &data), yvo_e_invalid_argument);
    std::uint32_t not_a_reader[4] = {0x5E271337u, 0, 0, 0};
    EXPECT_EQ(yvo_random_reader_fetch(reinterpret_cast<yvo_random_reader_t>(not_a_reader), &day, 1, &data),
              yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID
