#include "client/readers/table_cache_storage.hpp"
#include "serialization/kernel/ts_root_codec.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using client::table_cache_storage;
using kernel::column_type;
using namespace std::chrono_literals;

// The time the cache under test sees.
std::atomic<std::int64_t> fake_ns{1'700'000'000'000'000'000};

table_cache_storage::clock::time_point fake_now() noexcept
{
    return table_cache_storage::clock::time_point{std::chrono::nanoseconds{fake_ns.load()}};
}

void advance(std::chrono::nanoseconds by)
{
    fake_ns += by.count();
}

std::string_view text(boost::asio::const_buffer range)
{
    return {static_cast<const char *>(range.data()), range.size()};
}

boost::asio::const_buffer range(std::string_view text)
{
    return {text.data(), text.size()};
}

kernel::column_mapping column(std::string_view name, column_type type, std::uint64_t index,
                              std::string_view symtable = {})
{
    return {range(name), type, index, range(symtable)};
}

kernel::ts_root schema_of(std::vector<kernel::column_mapping> columns)
{
    kernel::ts_root root;
    root.shard_size = 60'000ms;
    root.ttl = 3600s;
    root.columns = std::move(columns);
    return root;
}

const yvo::id table_a = compute_alias_id("a");
const yvo::id table_b = compute_alias_id("b");

TEST(table_cache_storage, stores_and_finds_by_id)
{
    table_cache_storage cache{&fake_now};
    EXPECT_EQ(cache.ttl(), 60);
    EXPECT_FALSE(cache.get_table(table_a, true));
    const auto stored = cache.add_table(table_a, schema_of({column("x", column_type::int64, 1)}));
    EXPECT_EQ(cache.get_table(table_a, true), stored);
    EXPECT_FALSE(cache.get_table(table_b, true));
    cache.remove_table(table_a);
    EXPECT_FALSE(cache.get_table(table_a, true));
    cache.remove_table(table_a);
}

TEST(table_cache_storage, ttl_zero_keeps_nothing)
{
    table_cache_storage cache{&fake_now};
    cache.add_table(table_a, schema_of({}));
    cache.set_ttl(0);
    EXPECT_FALSE(cache.get_table(table_a, false));
    const auto built = cache.add_table(table_b, schema_of({column("x", column_type::blob, 0)}));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->columns.size(), 1u);
    EXPECT_FALSE(cache.get_table(table_b, false));
}

TEST(table_cache_storage, an_entry_expires_at_its_expiry_exactly)
{
    table_cache_storage cache{&fake_now};
    const auto stored = cache.add_table(table_a, schema_of({}));
    EXPECT_EQ(stored->expiry, fake_now() + 60s);
    advance(60s - 1ns);
    EXPECT_EQ(cache.get_table(table_a, true), stored);
    advance(1ns);
    // Without the check an expired entry is still handed out and kept.
    EXPECT_EQ(cache.get_table(table_a, false), stored);
    EXPECT_FALSE(cache.get_table(table_a, true));
    EXPECT_FALSE(cache.get_table(table_a, false));
}

TEST(table_cache_storage, a_second_add_replaces_and_restarts_the_ttl)
{
    table_cache_storage cache{&fake_now};
    const auto first = cache.add_table(table_a, schema_of({column("old", column_type::int64, 0)}));
    advance(30s);
    const auto second = cache.add_table(table_a, schema_of({column("new", column_type::int64, 0)}));
    advance(45s);
    EXPECT_EQ(cache.get_table(table_a, true), second);
    EXPECT_EQ(text(first->schema.columns[0].name), "old");
}

TEST(table_cache_storage, a_new_ttl_leaves_stored_entries_alone)
{
    table_cache_storage cache{&fake_now};
    cache.add_table(table_a, schema_of({}));
    cache.set_ttl(5);
    cache.add_table(table_b, schema_of({}));
    advance(10s);
    EXPECT_TRUE(cache.get_table(table_a, true));
    EXPECT_FALSE(cache.get_table(table_b, true));
}

TEST(table_cache_storage, remove_all_tables_empties_the_cache_but_not_held_entries)
{
    table_cache_storage cache{&fake_now};
    const auto held = cache.add_table(table_a, schema_of({column("x", column_type::string, 4)}));
    cache.add_table(table_b, schema_of({}));
    cache.remove_all_tables();
    EXPECT_FALSE(cache.get_table(table_a, false));
    EXPECT_FALSE(cache.get_table(table_b, false));
    EXPECT_EQ(text(held->schema.columns[0].name), "x");
}

// A huge time to live would overflow the expiry in nanoseconds: it is held at
// the clock's end instead, so the entry never expires.
TEST(table_cache_storage, huge_ttl_saturates_the_expiry)
{
    table_cache_storage cache{&fake_now};
    cache.set_ttl(INT64_MAX / 1000);
    const auto stored = cache.add_table(table_a, schema_of({}));
    EXPECT_EQ(stored->expiry, table_cache_storage::clock::time_point::max());
    advance(1000 * 24h);
    EXPECT_TRUE(cache.get_table(table_a, true));
}

TEST(table_cache_storage, columns_by_name)
{
    table_cache_storage cache{&fake_now};
    const auto stored = cache.add_table(table_a, schema_of({column("px", column_type::double_, 0),
                                                            column("sym", column_type::symbol, 1, "t1"),
                                                            column("qty", column_type::int64, 2)}));
    ASSERT_EQ(stored->columns.size(), 3u);
    const auto & sym = stored->columns.at("sym");
    EXPECT_EQ(sym.type, column_type::symbol);
    EXPECT_EQ(sym.index, 1u);
    EXPECT_EQ(sym.symtable, "t1");
    EXPECT_FALSE(stored->columns.at("px").symtable.has_value());
    EXPECT_EQ(stored->columns.count("PX"), 0u);
    EXPECT_TRUE(stored->aggregated_columns.empty());
}

// The map entry takes the later column's type and number and keeps the only
// symbol table named; each schema column keeps its own symbol-table name.
TEST(table_cache_storage, two_columns_of_one_name)
{
    table_cache_storage cache{&fake_now};
    const auto stored = cache.add_table(table_a, schema_of({column("c", column_type::symbol, 1, "first"),
                                                            column("c", column_type::int64, 2)}));
    ASSERT_EQ(stored->columns.size(), 1u);
    const auto & info = stored->columns.at("c");
    EXPECT_EQ(info.type, column_type::int64);
    EXPECT_EQ(info.index, 2u);
    EXPECT_EQ(info.symtable, "first");
    EXPECT_EQ(stored->schema.columns[0].name.data(), stored->schema.columns[1].name.data());

    const auto renamed = cache.add_table(table_b, schema_of({column("c", column_type::symbol, 1, "first"),
                                                             column("c", column_type::symbol, 2, "second")}));
    EXPECT_EQ(renamed->columns.at("c").symtable, "second");
    EXPECT_EQ(text(renamed->schema.columns[0].symtable), "first");
    EXPECT_EQ(text(renamed->schema.columns[1].symtable), "second");
}

// Names are read from the entry after the reply that carried them is gone.
TEST(table_cache_storage, an_entry_owns_every_name_of_its_schema)
{
    table_cache_storage cache{&fake_now};
    table_cache_storage::entry stored;
    {
        const std::vector<std::uint8_t> reply{
            0xA7, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0x00, // header, version 3
            0x05, 0xE0, 0xD4, 0x03, 0x00,                                           // opaque, shard, ttl
            0x01, 0x02, 0x70, 0x78, 0x05, 0x00, 0x02, 0x73, 0x31,                   // "px" symbol in "s1"
            0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,                         // definition: rows 1/1
            0x01, 0x01, 0x70, 0x05, 0x00, 0x02, 0x73, 0x32,                         // partition "p" in "s2"
            0x01, 0x03, 0x61, 0x76, 0x67, 0x00, 0x01, 0x00, 0x07, 0x01,             // output "avg"
            0x02};
        serialization::read_view view{reply.data(), reply.size()};
        kernel::ts_root decoded;
        ASSERT_FALSE(serialization::versioned_codec<kernel::ts_root>::decode(view, decoded));
        stored = cache.add_table(table_a, std::move(decoded));
    }
    const auto & schema = stored->schema;
    EXPECT_EQ(text(schema.columns[0].name), "px");
    EXPECT_EQ(text(schema.columns[0].symtable), "s1");
    ASSERT_TRUE(schema.aggregated.has_value());
    EXPECT_EQ(text(schema.aggregated->partition_columns[0].name), "p");
    EXPECT_EQ(text(schema.aggregated->partition_columns[0].symtable), "s2");
    EXPECT_EQ(text(schema.aggregated->columns[0].column.name), "avg");
    EXPECT_EQ(stored->aggregated_columns.at("avg").index, 1u);
    EXPECT_EQ(stored->columns.at("px").symtable, "s1");
}

// Every thread of a handle may use the cache at once, also while it is
// emptied; held entries stay readable throughout.
TEST(table_cache_storage, concurrent_use)
{
    table_cache_storage cache{&fake_now};
    std::vector<yvo::id> ids;
    for (int i = 0; i < 16; ++i)
        ids.push_back(compute_alias_id("t" + std::to_string(i)));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                const auto & id = ids[static_cast<std::size_t>(round + t) % ids.size()];
                const auto held = cache.add_table(id, schema_of({column("x", column_type::int64, 7)}));
                if (const auto found = cache.get_table(id, true)) {
                    EXPECT_EQ(found->columns.at("x").index, 7u);
                }
                if (round % 7 == t) cache.remove_table(id);
                if (round % 97 == t) cache.remove_all_tables();
                EXPECT_EQ(text(held->schema.columns[0].name), "x");
            }
        });
    }
    for (auto & thread : threads)
        thread.join();
}

} // namespace YVO_FILE_ID
