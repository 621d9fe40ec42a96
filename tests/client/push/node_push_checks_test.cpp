// The test node refuses the pushes a real node would refuse: what the
// client's end-to-end tests prove holds only if a wrong push fails there.

#include "errors/map_error.hpp"
#include "node/offline_nodes.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using kernel::column_type;
using protocol::ts::byte_range;
using protocol::ts::column_kind;

constexpr std::int64_t day_ms = 86'400'000;

boost::asio::const_buffer text(std::string_view name)
{
    return {name.data(), name.size()};
}

// "t": int64 "v" (index 0), string "s" (index 1), double "d" (index 2),
// timestamp "w" (index 3); daily shards kept an hour, so that its shard
// entries are named with the shard size.
constexpr std::int64_t ttl_s = 3600;

kernel::ts_root table_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day_ms};
    schema.ttl = std::chrono::seconds{ttl_s};
    schema.columns = {{text("v"), column_type::int64, 0, {}},
                      {text("s"), column_type::string, 1, {}},
                      {text("d"), column_type::double_, 2, {}},
                      {text("w"), column_type::timestamp, 3, {}}};
    return schema;
}

std::string entry(const std::string & table, std::int64_t start, std::int64_t shard_size)
{
    return compute_ts_bucket_alias(slice{table}, start, slice{format_ts_alias_suffix(shard_size, ttl_s)})
        .name;
}

// A push of two rows into one shard of "t", as the client builds it; each
// case changes one thing.
struct push
{
    std::string table = "t";
    std::int64_t start = 1000 * day_ms;
    std::uint64_t described_shard_size = day_ms;
    // The entry of the shard start and the table's own suffix when unset.
    std::optional<std::string> shard;
    std::vector<std::int64_t> offsets{0, 5'000'000};
    std::vector<std::string> names{"v", "s"};
    std::vector<kernel::ts_column_index> indexes{0, 1};
    column_kind v_kind = column_kind::int64;
    std::size_t v_count = 2;
    column_kind s_kind = column_kind::buffer;
    std::vector<kernel::ts_column_index> duplicates;

    std::vector<std::uint8_t> bytes() const
    {
        static const std::int64_t ints[4] = {7, 8, 9, 10};
        static const byte_range strings[2] = {{"a", 1}, {"bc", 2}};
        protocol::ts::batch_push message;
        auto & d = message.data;
        d.table = table;
        d.table_info.columns.emplace("v", kernel::column_info{column_type::int64, 0, std::nullopt});
        d.table_info.columns.emplace("s", kernel::column_info{column_type::string, 1, std::nullopt});
        d.table_info.shard_size = described_shard_size;
        d.table_info.ttl = ttl_s;
        d.table_info.flags = kernel::ts_table_flag_plain;
        d.shard = shard ? *shard : entry(table, start, day_ms);
        d.shard_start = start;
        d.timestamps = offsets;
        d.columns = names;
        d.column_indexes = indexes;
        for (const auto & name : names)
            d.column_data.push_back(name == "v" ? protocol::ts::column_view{v_kind, ints, v_count}
                                                : protocol::ts::column_view{s_kind, strings, 2});
        d.where_duplicate = duplicates;
        // The payload views bytes that the serialized tuple owns.
        const auto serialized = protocol::ts::serialize_as_payload(message);
        const auto & payload = std::get<1>(serialized);
        return {payload.data, payload.data + payload.size};
    }
};

struct node
{
    node() { nodes.tables().put("t", table_schema()); }

    yvo_error_t answer(const std::vector<std::uint8_t> & payload)
    {
        chord::chord_carrier_request request;
        request.payload = {protocol::ts::batch_push::kind, payload.data(), payload.size()};
        std::string content;
        const auto reply = nodes.answer(0, request, content);
        return reply.result.error ? client::map_error(reply.result.error, yvo_e_origin_system_remote)
                                  : yvo_e_ok;
    }

    test_node::offline_nodes nodes{1};
};

TEST(node_push_checks, a_push_that_fits_the_schema_is_stored)
{
    node n;
    ASSERT_EQ(n.answer(push{}.bytes()), yvo_e_ok);
    const auto rows = n.nodes.pushes(0).rows("t");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells.at("s"), "bc");
    // Deduplication by the time and a known column passes too.
    push deduplicated;
    deduplicated.duplicates = {static_cast<kernel::ts_column_index>(-1), 1};
    EXPECT_EQ(n.answer(deduplicated.bytes()), yvo_e_ok);
}

TEST(node_push_checks, pushes_that_disagree_with_the_schema_are_refused_and_store_nothing)
{
    struct refusal
    {
        const char * what;
        std::function<void(push &)> change;
        yvo_error_t expected;
    };
    const std::vector<refusal> cases{
        {"index of no column",
         [](push & p) {
             p.indexes = {0, 7};
         },
         yvo_e_column_not_found},
        {"index of another column",
         [](push & p) {
             p.indexes = {1, 0};
         },
         yvo_e_column_not_found},
        {"push position as index",
         [](push & p) {
             p.names = {"s"};
             p.indexes = {0};
         },
         yvo_e_column_not_found},
        {"unknown deduplication column", [](push & p) { p.duplicates = {5}; }, yvo_e_column_not_found},
        {"double kind for int64", [](push & p) { p.v_kind = column_kind::double_; }, yvo_e_incompatible_type},
        {"timespec kind for int64",
         [](push & p) {
             p.v_kind = column_kind::timespec;
             p.v_count = 1;
         },
         yvo_e_incompatible_type},
        {"int64 kind for string", [](push & p) { p.s_kind = column_kind::int64; }, yvo_e_incompatible_type},
        {"sixteen-byte values read as rows", [](push & p) { p.v_count = 4; }, yvo_e_invalid_argument},
        {"fewer values than rows", [](push & p) { p.v_count = 1; }, yvo_e_invalid_argument},
        {"an hourly shard's start", [](push & p) { p.start = 1000 * day_ms + 3'600'000; },
         yvo_e_invalid_argument},
        {"a row past its shard",
         [](push & p) {
             p.offsets = {0, day_ms * 1'000'000};
         },
         yvo_e_invalid_argument},
        {"a row before its shard",
         [](push & p) {
             p.offsets = {-1, 0};
         },
         yvo_e_invalid_argument},
        {"rows out of time order",
         [](push & p) {
             p.offsets = {5, 4};
         },
         yvo_e_invalid_argument},
        {"another shard size in the description", [](push & p) { p.described_shard_size = 3'600'000; },
         yvo_e_invalid_argument},
        {"entry named with another shard size",
         [](push & p) { p.shard = entry(p.table, p.start, 3'600'000); }, yvo_e_invalid_argument},
        {"entry of another start", [](push & p) { p.shard = entry(p.table, 0, day_ms); },
         yvo_e_invalid_argument},
        {"entry without the time to live",
         [](push & p) {
             p.shard = compute_ts_bucket_alias(slice{p.table}, p.start, slice{std::string{}}).name;
         },
         yvo_e_invalid_argument},
        {"unknown table", [](push & p) { p.table = "u"; }, yvo_e_alias_not_found},
    };
    for (const auto & c : cases) {
        node n;
        push p;
        c.change(p);
        EXPECT_EQ(n.answer(p.bytes()), c.expected) << c.what;
        EXPECT_TRUE(n.nodes.pushes(0).rows("t").empty()) << c.what;
        EXPECT_TRUE(n.nodes.pushes(0).rows("u").empty()) << c.what;
    }
}

TEST(node_push_checks, unknown_versions_and_kind_bytes_are_protocol_faults)
{
    // One int64 column of two rows last: its kind byte lies before its
    // count (one byte), its 16 bytes of values and the empty duplicate list.
    push only_v;
    only_v.names = {"v"};
    only_v.indexes = {0};
    const auto valid = only_v.bytes();
    const std::size_t kind_at = valid.size() - 1 - 16 - 1 - 1;
    ASSERT_EQ(valid[kind_at], 0);
    struct refusal
    {
        std::size_t at;
        std::uint8_t byte;
        yvo_error_t expected;
    };
    for (const auto & c :
         {refusal{2, 0, yvo_e_invalid_version}, refusal{2, 2, yvo_e_invalid_version},
          refusal{kind_at, 4, yvo_e_invalid_protocol}, refusal{kind_at, 0xFF, yvo_e_invalid_protocol}}) {
        node n;
        auto bytes = valid;
        bytes[c.at] = c.byte;
        EXPECT_EQ(n.answer(bytes), c.expected) << c.at << " " << int(c.byte);
        EXPECT_TRUE(n.nodes.pushes(0).rows("t").empty());
    }
    node n;
    EXPECT_EQ(n.answer(valid), yvo_e_ok);
}

// `count` rows of "v" and "s" into the first shard, their values from
// `first` on.
std::vector<std::uint8_t> rows_push(std::size_t count, std::int64_t first)
{
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < count; ++r) {
        ints.push_back(first + static_cast<std::int64_t>(r));
        texts.push_back("text " + std::to_string(ints.back()));
    }
    std::vector<byte_range> strings;
    for (const auto & t : texts)
        strings.push_back({t.data(), t.size()});
    std::vector<std::int64_t> offsets;
    for (std::size_t r = 0; r < count; ++r)
        offsets.push_back(static_cast<std::int64_t>(r) * 1000);
    const std::vector<std::string> names{"v", "s"};
    const std::vector<kernel::ts_column_index> indexes{0, 1};
    const std::vector<protocol::ts::column_view> columns{{column_kind::int64, ints.data(), count},
                                                         {column_kind::buffer, strings.data(), count}};
    protocol::ts::batch_push message;
    auto & d = message.data;
    d.table = "t";
    d.table_info.columns.emplace("v", kernel::column_info{column_type::int64, 0, std::nullopt});
    d.table_info.columns.emplace("s", kernel::column_info{column_type::string, 1, std::nullopt});
    d.table_info.shard_size = day_ms;
    d.table_info.ttl = ttl_s;
    d.table_info.flags = kernel::ts_table_flag_plain;
    d.shard = entry("t", 1000 * day_ms, day_ms);
    d.shard_start = 1000 * day_ms;
    d.timestamps = offsets;
    d.columns = names;
    d.column_indexes = indexes;
    d.column_data = columns;
    const auto serialized = protocol::ts::serialize_as_payload(message);
    const auto & payload = std::get<1>(serialized);
    return {payload.data, payload.data + payload.size};
}

// The node keeps the storage of a removed table for later pushes: what
// they store is theirs alone, whether smaller or as large as the rows before.
TEST(node_push_checks, pushes_after_a_removed_table_store_only_their_own_rows)
{
    node n;
    constexpr std::size_t large = 20'000;
    ASSERT_EQ(n.answer(rows_push(large, 0)), yvo_e_ok);
    n.nodes.pushes(0).remove_table("t");
    for (const auto & [count, first] : {std::pair<std::size_t, std::int64_t>{3, 500'000}, {large, 900'000}}) {
        n.nodes.pushes(0).remove_table("t");
        ASSERT_EQ(n.answer(rows_push(count, first)), yvo_e_ok);
        // A second push appends to the rows stored in kept room.
        ASSERT_EQ(n.answer(rows_push(2, -10)), yvo_e_ok);
        const auto rows = n.nodes.pushes(0).rows("t");
        ASSERT_EQ(rows.size(), count + 2) << count;
        for (std::size_t r = 0; r < count; ++r) {
            const auto value = std::to_string(first + static_cast<std::int64_t>(r));
            // By time, then arrival: row r of the first push, then the
            // second push's rows beside its first two.
            const auto & row = rows[r < 2 ? 2 * r : r + 2];
            ASSERT_EQ(row.cells.at("v"), value) << count << ' ' << r;
            ASSERT_EQ(row.cells.at("s"), "text " + value) << count << ' ' << r;
        }
        EXPECT_EQ(rows[1].cells.at("s"), "text -10");
    }
}

} // namespace YVO_FILE_ID
