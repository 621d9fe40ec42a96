#pragma once

// Table tb over two nodes, one-second shards, read 16 shards a pass: a read
// of it takes several passes, so that a definition change can land between
// them. Its value columns, all INT64, hold the row's index in every row.

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace yvo::api::test_support {

struct many_shard_table
{
    static constexpr std::int64_t base_s = 1'700'000'000;
    static constexpr std::int64_t shards = 120;
    static constexpr std::int64_t rows_per_shard = 10;
    static constexpr std::size_t row_count = static_cast<std::size_t>(shards * rows_per_shard);

    // Connects `other` too; both handles wait 5 s for an answer.
    static void make(connected_cluster & c, open_handle & other,
                     std::initializer_list<const char *> value_columns)
    {
        EXPECT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
        for (yvo_handle_t h : {c.handle.get(), other.get()})
            EXPECT_EQ(yvo_option_set_timeout(h, 5'000), yvo_e_ok);
        std::vector<yvo_ts_column_info_t> columns{{"$timestamp", yvo_ts_column_timestamp}};
        for (const char * name : value_columns)
            columns.push_back({name, yvo_ts_column_int64});
        EXPECT_EQ(yvo_ts_create(c.handle, "tb", 1'000, columns.data(), columns.size()), yvo_e_ok);
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> values;
        for (std::int64_t s = 0; s < shards; ++s)
            for (std::int64_t r = 0; r < rows_per_shard; ++r) {
                times.push_back({base_s + s, r * 1'000'000});
                values.push_back(static_cast<std::int64_t>(values.size()));
            }
        std::vector<yvo_exp_batch_push_column_t> pushed;
        for (const char * name : value_columns)
            pushed.push_back({name, yvo_ts_column_int64, values.data()});
        yvo_exp_batch_push_table_t table{};
        table.name = "tb";
        table.data = {times.size(), pushed.size(), times.data(), pushed.data()};
        EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
                  yvo_e_ok);
        EXPECT_EQ(yvo_option_set_client_max_batch_load(c.handle, 16), yvo_e_ok);
    }
};

} // namespace yvo::api::test_support
