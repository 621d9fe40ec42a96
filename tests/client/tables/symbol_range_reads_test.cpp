// Range reads of symbol columns: the nodes return codes, the read hands out
// their texts through the handle's symbol-table cache.

#include "client/readers/symbol_table_remote.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tables/ts_ranges.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::cluster;
using test_node::connected_handle;

std::string varint(std::uint64_t value)
{
    std::string out;
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
    return out;
}

std::string word(std::uint64_t value)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// An int64 payload set (kind 2) of one bucket, as a node writes it.
std::string code_set(std::int64_t base_ms, std::vector<std::int64_t> offsets, std::vector<std::int64_t> codes)
{
    std::string out = std::string{char(2)} + varint(1) + varint(1000) +
                      varint(static_cast<std::uint64_t>(base_ms)) + varint(offsets.size());
    for (auto offset : offsets)
        out += word(static_cast<std::uint64_t>(offset));
    out += varint(codes.size());
    for (auto code : codes)
        out += word(static_cast<std::uint64_t>(code));
    return out;
}

std::string text_of(const shared_buffer & buffer)
{
    return {reinterpret_cast<const char *>(buffer->data()), buffer->size()};
}

struct symbol_range_reads : ::testing::Test
{
    cluster nodes{{.nodes = 3}};
    connected_handle handle{nodes, 1000};
    connected_handle writer{nodes, 1000};
    client::transaction_token token;

    void SetUp() override
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"s", yvo_ts_column_symbol, "px"},
                                                   {"x", yvo_ts_column_double, nullptr}};
        ASSERT_EQ(client::ts_create(*handle, make_alias("t"), std::chrono::milliseconds{1000},
                                    std::chrono::seconds{0}, std::span{columns}, false),
                  yvo_e_ok);
        ASSERT_EQ(token.initialize(*handle, make_alias("t").id, client::ring_mapping::cached,
                                   client::uuid_generation::none),
                  yvo_e_ok);
    }

    yvo_error_t read(client::range_points<shared_buffer> & points, const char * column = "s")
    {
        return client::ts_get_symbol_ranges(*handle, points, token, make_alias("t"), column,
                                            time::interval_list{{{0, 0}, {10, 0}}});
    }
};

TEST_F(symbol_range_reads, codes_come_back_as_their_texts)
{
    client::sym::symbol_code_map codes;
    ASSERT_EQ(client::sym::remote{*writer}.lookup_or_insert_syms("px", {"EURUSD", "GBPUSD"}, codes),
              yvo_e_ok);
    constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();
    nodes.tables().set_range_reply(1, "t",
                                   code_set(1000, {0, 5, 7, 9}, {codes.at("EURUSD"), null_code, 42, -7}));
    nodes.tables().set_range_reply(2, "t", code_set(2000, {1}, {codes.at("GBPUSD")}));

    client::range_points<shared_buffer> points;
    ASSERT_EQ(read(points), yvo_e_ok);
    ASSERT_EQ(points.values.size(), 5u);
    std::vector<std::string> texts;
    for (const auto & value : points.values)
        texts.push_back(text_of(value));
    // A null code is empty; codes the table does not know read as digits.
    EXPECT_EQ(texts, (std::vector<std::string>{"EURUSD", "", "42", "-7", "GBPUSD"}));
    EXPECT_EQ(points.timestamps[1], (yvo::timespec{1, 5}));
    EXPECT_EQ(points.timestamps[4], (yvo::timespec{2, 1}));
}

TEST_F(symbol_range_reads, other_columns_and_unreadable_tables_fail)
{
    client::range_points<shared_buffer> points;
    EXPECT_EQ(read(points, "x"), yvo_e_incompatible_type);

    nodes.tables().set_range_reply(0, "t", code_set(1000, {0}, {3}));
    nodes.stop();
    points.values.push_back(nullptr);
    EXPECT_NE(read(points), yvo_e_ok);
    // The output is left as it was.
    EXPECT_EQ(points.values.size(), 1u);
}

} // namespace YVO_FILE_ID
