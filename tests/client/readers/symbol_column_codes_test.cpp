#include "client/readers/symbol_column_codes.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_remote.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using kernel::column_type;
using std::chrono::nanoseconds;

using payload_sets = std::variant<timeseries_payload_set<slice>, timeseries_payload_set<std::int64_t>>;

constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

timeseries_payload<std::int64_t> codes(std::int64_t base, std::vector<std::int64_t> offsets,
                                       std::vector<std::int64_t> values)
{
    timeseries_payload<std::int64_t> payload;
    payload.shard_size = 1000;
    payload.base_time = base;
    for (const auto offset : offsets)
        payload.time_offsets.push_back(nanoseconds{offset});
    payload.values.assign(values.begin(), values.end());
    return payload;
}

// (offset, symbol) of every point; "-" for the null slice.
std::vector<std::pair<std::int64_t, std::string>> points(const timeseries_payload<slice> & payload)
{
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (std::size_t k = 0; k < payload.values.size(); ++k) {
        const auto value = payload.values[k];
        out.emplace_back(payload.time_offsets[k].count(),
                         value.begin() == nullptr ? std::string{"-"} : std::string{value.as_string_view()});
    }
    return out;
}

// A handle that never connects: everything it needs is in its cache.
class symbol_column_codes : public ::testing::Test
{
  protected:
    symbol_column_codes()
    {
        auto & table = sym::symbol_tables(handle).find_or_create("px").content;
        table.version = 1;
        for (const auto & [symbol, code] : {std::pair{"EURUSD", 0}, {"GBPUSD", 1}, {"", 2}}) {
            table.symbol_to_code.emplace(symbol, code);
            table.code_to_symbol.emplace(code, symbol);
        }
    }

    node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
};

TEST_F(symbol_column_codes, payloads_of_one_base_time_become_one_sorted_payload)
{
    std::vector<kernel::column_mapping> columns{{text("v"), column_type::int64, 0, {}},
                                                {text("s"), column_type::symbol, 1, text("px")}};
    timeseries_payload_set<std::int64_t> ints;
    ints.insert(codes(0, {5}, {77}));
    timeseries_payload_set<std::int64_t> symbols;
    symbols.insert(codes(1000, {30, 10}, {0, 1}));
    symbols.insert(codes(1000, {10, 20}, {2, null_code}));
    symbols.insert(codes(0, {}, {}));
    std::vector<payload_sets> sets;
    sets.emplace_back(std::in_place_index<1>, std::move(ints));
    sets.emplace_back(std::in_place_index<1>, std::move(symbols));

    ASSERT_EQ(resolve_sym_codes(handle, std::span{columns}, std::span{sets}), yvo_e_ok);
    // Other columns are left alone.
    ASSERT_EQ(sets[0].index(), 1u);
    const auto & converted = std::get<0>(sets[1]);
    ASSERT_EQ(converted.size(), 2u);
    // An empty payload keeps its base time.
    EXPECT_EQ(converted.begin()->base_time, 0);
    EXPECT_TRUE(converted.begin()->values.empty());
    const auto & merged = *std::next(converted.begin());
    EXPECT_EQ(merged.base_time, 1000);
    EXPECT_EQ(merged.shard_size, 1000);
    // Equal offsets keep the first payload's point first; the empty symbol
    // and the null code are null slices.
    EXPECT_EQ(points(merged), (std::vector<std::pair<std::int64_t, std::string>>{
                                  {10, "GBPUSD"}, {10, "-"}, {20, "-"}, {30, "EURUSD"}}));
    // The symbols live in the payload's own arena.
    const auto first = merged.values[0];
    EXPECT_NE(first.begin(),
              reinterpret_cast<const std::uint8_t *>(
                  sym::symbol_tables(handle).find_or_create("px").content.code_to_symbol.at(1).data()));
}

TEST_F(symbol_column_codes, an_empty_set_or_no_symbol_column_changes_nothing_else)
{
    std::vector<kernel::column_mapping> columns{{text("s"), column_type::symbol, 0, text("px")},
                                                {text("t"), column_type::string, 1, {}}};
    std::vector<payload_sets> sets;
    sets.emplace_back(std::in_place_index<1>);
    sets.emplace_back(std::in_place_index<0>);
    ASSERT_EQ(resolve_sym_codes(handle, std::span{columns}, std::span{sets}), yvo_e_ok);
    EXPECT_EQ(sets[0].index(), 0u);
    EXPECT_TRUE(std::get<0>(sets[0]).empty());
    EXPECT_EQ(sets[1].index(), 0u);
}

TEST(symbol_payloads, reserve_extra_grows_to_exactly_what_is_asked)
{
    timeseries_payload<slice> payload;
    payload.values.resize(3);
    payload.time_offsets.resize(3);
    reserve_extra(payload, 4);
    EXPECT_EQ(payload.values.capacity(), 7u);
    EXPECT_EQ(payload.time_offsets.capacity(), 7u);
    EXPECT_EQ(payload.values.size(), 3u);
}

TEST(symbol_column_codes_end_to_end, codes_the_cache_lacks_are_read_and_unknown_ones_are_null)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    test_node::connected_handle writer{nodes};
    sym::symbol_code_map known;
    ASSERT_EQ(sym::remote{*writer}.lookup_or_insert_syms("px", {"a", "b"}, known), yvo_e_ok);

    // Two columns of one table and a table of their own.
    std::vector<kernel::column_mapping> columns{{text("s"), column_type::symbol, 0, text("px")},
                                                {text("u"), column_type::symbol, 1, text("px")}};
    timeseries_payload_set<std::int64_t> first, second;
    first.insert(codes(0, {1, 2}, {known.at("a"), 99}));
    second.insert(codes(0, {1}, {known.at("b")}));
    std::vector<payload_sets> sets;
    sets.emplace_back(std::in_place_index<1>, first);
    sets.emplace_back(std::in_place_index<1>, second);
    ASSERT_EQ(resolve_sym_codes(*handle, std::span{columns}, std::span{sets}), yvo_e_ok);
    EXPECT_EQ(points(*std::get<0>(sets[0]).begin()),
              (std::vector<std::pair<std::int64_t, std::string>>{{1, "a"}, {2, "-"}}));
    EXPECT_EQ(points(*std::get<0>(sets[1]).begin()),
              (std::vector<std::pair<std::int64_t, std::string>>{{1, "b"}}));

    // A table that cannot be read leaves every set with its codes.
    nodes.stop();
    std::vector<kernel::column_mapping> other{{text("s"), column_type::symbol, 0, text("qx")}};
    std::vector<payload_sets> unread;
    unread.emplace_back(std::in_place_index<1>, first);
    EXPECT_TRUE(is_failure(resolve_sym_codes(*handle, std::span{other}, std::span{unread})));
    EXPECT_EQ(unread[0].index(), 1u);
}

} // namespace YVO_FILE_ID
