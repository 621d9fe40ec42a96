#include "client/push/sorted_batch_tables.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::client;

yvo_exp_batch_push_table_t make_table(const char * name, std::vector<yvo_timespec_t> & times,
                                      std::vector<yvo_exp_batch_push_column_t> & columns)
{
    yvo_exp_batch_push_table_t t{};
    t.name = name;
    t.data = {times.size(), columns.size(), times.data(), columns.data()};
    return t;
}

TEST(sorted_batch_tables, tables_in_order_are_not_copied)
{
    std::vector<yvo_timespec_t> ordered{{1, 0}, {1, 0}, {2, 5}};
    std::vector<yvo_timespec_t> one{{9, 0}};
    std::vector<yvo_exp_batch_push_column_t> none;
    auto a = make_table("a", ordered, none);
    auto b = make_table("b", one, none);
    auto c = make_table("c", one, none);
    c.data.timestamps = nullptr;
    const yvo_exp_batch_push_table_t tables[] = {a, b, c};
    EXPECT_FALSE(sort_tables(tables));
    EXPECT_FALSE(sort_tables({}));
}

// Wherever the one pair out of order lies, the table is sorted.
TEST(sorted_batch_tables, one_pair_out_of_order_anywhere_sorts_the_table)
{
    struct order_case
    {
        std::vector<std::int64_t> seconds;
        bool sorted;
    };
    for (const auto & c :
         {order_case{{2, 1, 3}, true}, order_case{{1, 3, 2}, true}, order_case{{1, 2, 3, 5, 4}, true},
          order_case{{1, 2, 2, 3}, false}, order_case{{3}, false}}) {
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> ints;
        for (const auto second : c.seconds) {
            times.push_back({second, 0});
            ints.push_back(second * 10);
        }
        std::vector<yvo_exp_batch_push_column_t> columns{{"i", yvo_ts_column_int64, ints.data()}};
        const yvo_exp_batch_push_table_t tables[] = {make_table("t", times, columns)};
        const auto sorted = sort_tables(tables);
        ASSERT_EQ(sorted.has_value(), c.sorted) << c.seconds.size() << " rows from " << c.seconds.front();
        if (!sorted) continue;
        const auto & data = sorted->tables()[0].data;
        for (std::size_t k = 1; k < times.size(); ++k) {
            EXPECT_LE(data.timestamps[k - 1].tv_sec, data.timestamps[k].tv_sec);
            EXPECT_EQ(static_cast<const std::int64_t *>(data.columns[0].data)[k],
                      data.timestamps[k].tv_sec * 10);
        }
    }
}

TEST(sorted_batch_tables, rows_are_sorted_stably_in_every_column)
{
    // 5.2 s before 5.1 s is out of order; the two rows at 3 s keep their order.
    std::vector<yvo_timespec_t> times{{5, 200'000'000}, {5, 100'000'000}, {3, 0}, {3, 0}};
    std::vector<std::int64_t> ints{0, 1, 2, 3};
    std::vector<double> doubles{0.5, 1.5, 2.5, 3.5};
    std::vector<yvo_string_t> strings{{"w", 1}, {"x", 1}, {"y", 1}, {"z", 1}};
    std::vector<yvo_blob_t> blobs{{"W", 1}, {"X", 1}, {"Y", 1}, {"Z", 1}};
    std::vector<yvo_timespec_t> stamps{{10, 0}, {11, 0}, {12, 0}, {13, 0}};
    std::vector<yvo_exp_batch_push_column_t> columns{{"i", yvo_ts_column_int64, ints.data()},
                                                     {"d", yvo_ts_column_double, doubles.data()},
                                                     {"s", yvo_ts_column_string, strings.data()},
                                                     {"b", yvo_ts_column_blob, blobs.data()},
                                                     {"t", yvo_ts_column_timestamp, stamps.data()}};
    std::vector<yvo_timespec_t> other_times{{1, 0}, {2, 0}};
    std::vector<yvo_exp_batch_push_column_t> other_columns{{"i", yvo_ts_column_int64, ints.data()}};
    const yvo_exp_batch_push_table_t tables[] = {make_table("ordered", other_times, other_columns),
                                                 make_table("mixed", times, columns)};
    const auto sorted = sort_tables(tables);
    ASSERT_TRUE(sorted);
    const auto out = sorted->tables();
    ASSERT_EQ(out.size(), 2u);
    // The table in order still points to the caller's data.
    EXPECT_EQ(out[0].data.timestamps, other_times.data());
    EXPECT_EQ(out[0].data.columns, other_columns.data());

    const auto & data = out[1].data;
    EXPECT_NE(data.timestamps, times.data());
    const std::size_t order[] = {2, 3, 1, 0};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t from = order[k];
        EXPECT_EQ(data.timestamps[k].tv_sec, times[from].tv_sec);
        EXPECT_EQ(data.timestamps[k].tv_nsec, times[from].tv_nsec);
        EXPECT_EQ(static_cast<const std::int64_t *>(data.columns[0].data)[k], ints[from]);
        EXPECT_EQ(static_cast<const double *>(data.columns[1].data)[k], doubles[from]);
        // Descriptors move; the bytes stay the caller's.
        EXPECT_EQ(static_cast<const yvo_string_t *>(data.columns[2].data)[k].data, strings[from].data);
        EXPECT_EQ(static_cast<const yvo_blob_t *>(data.columns[3].data)[k].content, blobs[from].content);
        EXPECT_EQ(static_cast<const yvo_timespec_t *>(data.columns[4].data)[k].tv_sec, stamps[from].tv_sec);
    }
    EXPECT_EQ(std::string_view{data.columns[4].name}, "t");
    // The caller's arrays are untouched.
    EXPECT_EQ(times[0].tv_nsec, 200'000'000);
    EXPECT_EQ(ints[0], 0);
}

} // namespace YVO_FILE_ID
