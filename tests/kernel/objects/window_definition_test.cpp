#include "kernel/objects/window_definition.hpp"
#include "records/aggregation/aggregation_type.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::kernel {
namespace YVO_FILE_ID {

column_mapping mapping(std::string_view name, column_type type, ts_column_index index)
{
    return {boost::asio::const_buffer{name.data(), name.size()}, type, index, {}};
}

std::vector<ts_column_index> keys_of(const auto & map)
{
    std::vector<ts_column_index> keys;
    for (const auto & [key, value] : map)
        keys.push_back(key);
    return keys;
}

TEST(window_definition, row_window_from_a_table_description)
{
    ts_aggregated table;
    table.sample_size = 77; // plays no part
    table.watermark = std::chrono::seconds{30};
    table.durations = {std::chrono::nanoseconds{3}, std::chrono::nanoseconds{1}};
    table.window_size = std::uint64_t{100};
    table.hop_size = std::uint64_t{10};
    table.partition_columns = {
        mapping("sym", column_type::string, 3), mapping("price", column_type::double_, 2),
        mapping("again", column_type::int64, 2), mapping("venue", column_type::symbol, 1)};
    table.columns = {
        {mapping("avg_price", column_type::double_, 5),
         static_cast<std::uint8_t>(aggregation_type::arithmetic_mean), 2},
        {mapping("trades", column_type::int64, 4), static_cast<std::uint8_t>(aggregation_type::count), 3},
        {mapping("replaced", column_type::blob, 5), static_cast<std::uint8_t>(aggregation_type::first), 3},
    };

    const window_info info = make_window_info(table);
    // The key order is the stored order; the maps come out by index.
    EXPECT_EQ(std::vector<ts_column_index>(info.partition_columns.begin(), info.partition_columns.end()),
              (std::vector<ts_column_index>{3, 1}));
    EXPECT_EQ(keys_of(info.columns), (std::vector<ts_column_index>{1, 2, 3}));
    EXPECT_EQ(info.columns.at(2).name, "price"); // the first of index 2 stays
    EXPECT_EQ(info.columns.at(2).type, 0);
    EXPECT_EQ(info.columns.at(3).name, "sym");
    EXPECT_EQ(info.columns.at(3).type, 4);
    EXPECT_EQ(info.columns.at(1).type, 5);

    EXPECT_EQ(keys_of(info.aggregations), (std::vector<ts_column_index>{4, 5}));
    const auto & mean = info.aggregations.at(5);
    EXPECT_EQ(mean.type, static_cast<std::uint8_t>(aggregation_type::arithmetic_mean));
    EXPECT_EQ(mean.source, 2u);
    EXPECT_EQ(mean.name, "avg_price");
    EXPECT_EQ(mean.column_type, 0);
    EXPECT_EQ(info.aggregations.at(4).name, "trades");
    EXPECT_EQ(info.aggregations.at(4).column_type, 2);
    EXPECT_EQ(info.aggregations.at(4).source, 3u);

    EXPECT_EQ(std::get<std::uint64_t>(info.window_size), 100u);
    EXPECT_EQ(std::get<std::uint64_t>(info.hop_size), 10u);
    EXPECT_EQ(info.watermark, 30);

    // The definition owns its names.
    const window_info copy = info;
    table.partition_columns.clear();
    EXPECT_EQ(copy.columns.at(3).name, "sym");
}

TEST(window_definition, time_window_without_partitions)
{
    ts_aggregated table;
    table.window_size = time::duration{0, 1, 0, 0, 0};
    table.hop_size = time::duration{}; // copied as it stands
    table.partition_columns = {mapping("v", column_type::int64, 7)};
    table.columns = {
        {mapping("", column_type::timestamp, 8), static_cast<std::uint8_t>(aggregation_type::max), 7}};

    const window_info info = make_window_info(table);
    EXPECT_TRUE(info.partition_columns.empty());
    EXPECT_EQ(std::get<time::duration>(info.window_size).months, 1);
    const auto & hop = std::get<time::duration>(info.hop_size);
    EXPECT_EQ(std::vector<std::int64_t>({hop.years, hop.months, hop.days, hop.seconds, hop.nanoseconds}),
              std::vector<std::int64_t>(5, 0));
    EXPECT_EQ(info.watermark, 0);
    EXPECT_EQ(info.columns.at(7).name, "v");
    EXPECT_EQ(info.aggregations.at(8).name, "");
    EXPECT_EQ(info.aggregations.at(8).column_type, 3);
    EXPECT_EQ(info.aggregations.at(8).source, 7u);
}

TEST(window_definition, a_name_without_bytes_but_with_a_length_is_refused)
{
    const column_mapping broken{boost::asio::const_buffer{nullptr, 3}, column_type::double_, 1, {}};
    EXPECT_THROW(make_window_column(broken), std::logic_error);
    EXPECT_EQ(make_window_column(column_mapping{}).name, "");
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
