#pragma once

// A table of one int64 column `v` = 0, 1, ..., one row an hour in hourly
// shards, for the tests of reads that nodes answer late or not at all.

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace yvo::api::test_support {

// Creates table `name` and pushes its `hours` rows in one transaction, the
// first at `first_second`.
inline void create_hourly_table(yvo_handle_t handle, const char * name, std::int64_t first_second,
                                std::int64_t hours)
{
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"v", yvo_ts_column_int64}};
    EXPECT_EQ(yvo_ts_create(handle, name, 3'600'000, columns, 2), yvo_e_ok);
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t h = 0; h < hours; ++h) {
        times.push_back({first_second + h * 3'600, 0});
        values.push_back(h);
    }
    const yvo_exp_batch_push_column_t pushed[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = name;
    table.data = {times.size(), 1, times.data(), pushed};
    EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
}

} // namespace yvo::api::test_support
