#pragma once

// Rows of every column kind for the readers' end-to-end tests: a schema with
// one column per pushable kind, and rows whose values tell which row they
// belong to.

#include "records/tables/ts_root.hpp"

#include <yvo/batch_push.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client::test_support {

using kernel::column_type;

inline boost::asio::const_buffer text(std::string_view name)
{
    return {name.data(), name.size()};
}

constexpr std::int64_t day = 86'400;
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

// Columns of every kind the push writes: d double (0), i int64 (1),
// ts timestamp (2), b blob (3), s string (4); daily shards.
inline kernel::ts_root every_kind(std::chrono::seconds ttl = std::chrono::seconds{0})
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.ttl = ttl;
    schema.columns = {{text("d"), column_type::double_, 0, {}},
                      {text("i"), column_type::int64, 1, {}},
                      {text("ts"), column_type::timestamp, 2, {}},
                      {text("b"), column_type::blob, 3, {}},
                      {text("s"), column_type::string, 4, {}}};
    return schema;
}

// `count` rows over three days: row r at day r % 3 plus r seconds; the
// values say which row they belong to.
struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> doubles;
    std::vector<std::int64_t> ints;
    std::vector<yvo_timespec_t> stamps;
    std::vector<std::string> texts;
    std::vector<yvo_blob_t> blobs;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_exp_batch_push_column_t> columns;

    explicit rows(std::size_t count)
    {
        for (std::size_t r = 0; r < count; ++r) {
            const auto i = static_cast<std::int64_t>(r);
            times.push_back({1000 * day + i % 3 * day + i, 0});
            doubles.push_back(static_cast<double>(i) + 0.5);
            ints.push_back(i);
            stamps.push_back({i, 7});
            texts.push_back("row " + std::to_string(r));
        }
        for (const auto & t : texts) {
            blobs.push_back({t.data(), t.size()});
            strings.push_back({t.data(), t.size()});
        }
        columns = {{"d", yvo_ts_column_double, doubles.data()},
                   {"i", yvo_ts_column_int64, ints.data()},
                   {"ts", yvo_ts_column_timestamp, stamps.data()},
                   {"b", yvo_ts_column_blob, blobs.data()},
                   {"s", yvo_ts_column_string, strings.data()}};
    }

    yvo_exp_batch_push_table_t table(const char * name)
    {
        yvo_exp_batch_push_table_t t{};
        t.name = name;
        t.data = {times.size(), columns.size(), times.data(), columns.data()};
        return t;
    }
};

} // namespace yvo::client::test_support
