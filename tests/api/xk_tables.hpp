#pragma once

// Tables of "$timestamp TIMESTAMP, x INT64, k INT64" with hourly shards,
// made through yvo_query and filled through the batch push, as the
// statement tests over several tables use them.

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::api::test_support {

inline void create_xk_table(yvo_handle_t handle, const std::string & name,
                            const std::vector<yvo_timespec_t> & times, const std::vector<std::int64_t> & x,
                            const std::vector<std::int64_t> & k)
{
    yvo_query_result_t * result = nullptr;
    const std::string create =
        "CREATE TABLE " + name + " ($timestamp TIMESTAMP, x INT64, k INT64) SHARD_SIZE = 1h";
    EXPECT_EQ(yvo_query(handle, create.c_str(), &result), yvo_e_ok) << create;
    if (result != nullptr) yvo_release(handle, result);
    const yvo_exp_batch_push_column_t columns[2] = {{"x", yvo_ts_column_int64, x.data()},
                                                    {"k", yvo_ts_column_int64, k.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = name.c_str();
    table.data = {times.size(), 2, times.data(), columns};
    EXPECT_EQ(yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok)
        << name;
}

} // namespace yvo::api::test_support
