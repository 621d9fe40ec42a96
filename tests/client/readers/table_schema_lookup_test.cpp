#include "client/handle/user_properties.hpp"
#include "client/readers/table_schema_lookup.hpp"
#include "client/requests/node_exchange.hpp"
#include "errors/chord_error.hpp"

#include "client/support/fake_cluster.hpp"
#include "client/support/fake_schema_node.hpp"
#include "client/support/log_capture.hpp"
#include "client/support/simulated_ring_handle.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using kernel::column_type;
using test_support::scripted_requests;
using test_support::simulated_ring;

struct silent_tracker
{
    std::vector<std::string> names;
    bool enabled() const noexcept { return true; }
    void append(std::string_view name, std::span<const perf::measurement>) { names.emplace_back(name); }
};

// A handle over a simulated ring whose nodes serve table schemas.
struct schema_handle : test_support::simulated_ring_handle
{
    silent_tracker tracker;
    table_cache_storage cache;
    test_support::schema_tables tables;
    bool is_valid = true;
    bool seeds = true;
    bool connected = true;
    int drops = 0;

    schema_handle()
    {
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return tables.answer(cluster, endpoint, request, reply);
        };
    }

    bool valid() const { return is_valid; }
    bool ring_empty() { return !connected; }
    bool has_seed_endpoints() const { return seeds; }
    yvo_error_t connect_to_seeds()
    {
        connected = true;
        return yvo_e_ok;
    }
    void drop_connections() { ++drops; }
    table_cache_storage & table_cache() { return cache; }
    silent_tracker & perf() { return tracker; }

    std::size_t schema_requests() const { return tables.served; }
};

std::string_view text(boost::asio::const_buffer range)
{
    return {static_cast<const char *>(range.data()), range.size()};
}

const yvo::alias<> trades = make_alias("trades");

TEST(table_schema_lookup, request_names_the_table_with_its_terminating_zero)
{
    const std::string name = "abc";
    const auto request = client::detail::schema_request(name);
    EXPECT_EQ(text(request.table), std::string_view("abc\0", 4));
    EXPECT_EQ(client::detail::schema_request(std::string{}).table.size(), 0u);

    const auto [error, payload, owner] = protocol::serialize_as_payload(request);
    ASSERT_FALSE(error);
    const std::vector<std::uint8_t> wire(payload.data, payload.data + payload.size);
    EXPECT_EQ(wire, (std::vector<std::uint8_t>{0x75, 0x00, 0x02, 0x04, 0x61, 0x62, 0x63, 0x00}));
}

TEST(table_schema_lookup, a_second_lookup_within_the_ttl_sends_nothing)
{
    schema_handle handle;
    const auto [first, error] = ts_get_table_info(handle, trades, read_from_cache::yes);
    ASSERT_EQ(error, yvo_e_ok);
    EXPECT_EQ(handle.schema_requests(), 1u);
    EXPECT_EQ(first->shard_size.count(), 60'000);
    EXPECT_EQ(first->ttl.count(), 3600);
    ASSERT_EQ(first->columns.size(), 2u);
    EXPECT_EQ(text(first->columns[1].name), "sym");
    EXPECT_EQ(text(first->columns[1].symtable), "sym_t");
    EXPECT_EQ(handle.tracker.names, std::vector<std::string>{"get_columns"});

    const auto [second, again] = ts_get_table_info(handle, trades, read_from_cache::yes);
    EXPECT_EQ(again, yvo_e_ok);
    EXPECT_EQ(handle.schema_requests(), 1u);
    EXPECT_EQ(text(second->columns[0].name), "px");
}

TEST(table_schema_lookup, not_reading_from_cache_always_sends_and_refreshes)
{
    schema_handle handle;
    (void)ts_get_table_info(handle, trades, read_from_cache::yes);
    const auto before = handle.cache.get_table(trades.id, true);
    (void)ts_get_table_info(handle, trades, read_from_cache::no);
    (void)ts_get_table_info(handle, trades, read_from_cache::no);
    EXPECT_EQ(handle.schema_requests(), 3u);
    const auto after = handle.cache.get_table(trades.id, true);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
}

TEST(table_schema_lookup, removal_from_the_cache_makes_the_next_lookup_send)
{
    schema_handle handle;
    (void)ts_get_table_info(handle, trades, read_from_cache::yes);
    EXPECT_EQ(ts_remove_table_from_cache(handle, trades), yvo_e_ok);
    (void)ts_get_table_info(handle, trades, read_from_cache::yes);
    EXPECT_EQ(handle.schema_requests(), 2u);
}

TEST(table_schema_lookup, ttl_zero_sends_every_time_and_returns_whole_schemas)
{
    schema_handle handle;
    handle.cache.set_ttl(0);
    for (int i = 0; i < 2; ++i) {
        const auto [schema, error] = ts_get_table_info(handle, trades, read_from_cache::yes);
        EXPECT_EQ(error, yvo_e_ok);
        ASSERT_EQ(schema->columns.size(), 2u);
        EXPECT_EQ(text(schema->columns[0].name), "px");
    }
    EXPECT_EQ(handle.schema_requests(), 2u);
}

// The copy handed out shares nothing with the cache entry: it stays readable
// after the entry is gone.
TEST(table_schema_lookup, the_returned_schema_outlives_the_cache_entry)
{
    schema_handle handle;
    auto [schema, error] = ts_get_table_info(handle, trades, read_from_cache::yes);
    ASSERT_EQ(error, yvo_e_ok);
    handle.cache.remove_all_tables();
    const owned_schema copy = schema;
    schema = owned_schema{};
    EXPECT_EQ(text(copy->columns[1].symtable), "sym_t");
}

TEST(table_schema_lookup, an_empty_reply_is_invalid_and_nothing_is_cached)
{
    schema_handle handle;
    const yvo::alias<> empty = make_alias("empty");
    const auto [schema, error] = ts_get_table_info(handle, empty, read_from_cache::yes);
    EXPECT_EQ(error, yvo_e_invalid_reply);
    EXPECT_TRUE(schema->columns.empty());
    EXPECT_FALSE(handle.cache.get_table(empty.id, false));
}

TEST(table_schema_lookup, remote_and_decoding_failures_cache_nothing)
{
    schema_handle handle;
    const yvo::alias<> missing = make_alias("missing");
    EXPECT_EQ(ts_get_table_info(handle, missing, read_from_cache::yes).second,
              map_error(kernel::make_error_code(kernel::error::not_found), yvo_e_origin_system_remote));
    EXPECT_FALSE(handle.cache.get_table(missing.id, false));

    handle.tables.records["broken"] =
        test_support::bytes{0xA7, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0x00};
    const yvo::alias<> broken = make_alias("broken");
    EXPECT_EQ(ts_get_table_info(handle, broken, read_from_cache::yes).second,
              map_error(serialization::make_error_code(serialization::error::unsupported),
                        yvo_e_origin_system_local));
    EXPECT_FALSE(handle.cache.get_table(broken.id, false));
}

// A status of severity 0 (informational, as "element not found") is no
// schema either: it is returned, and nothing is cached for the time to live.
TEST(table_schema_lookup, an_informational_status_is_returned_and_nothing_is_cached)
{
    schema_handle handle;
    handle.tables.statuses["trades"] = kernel::make_error_code(kernel::error::element_not_found);
    const auto [schema, error] = ts_get_table_info(handle, trades, read_from_cache::yes);
    EXPECT_EQ(error, yvo_e_element_not_found);
    EXPECT_TRUE(schema->columns.empty());
    EXPECT_FALSE(handle.cache.get_table(trades.id, false));
    EXPECT_EQ(ts_get_column_info(handle, trades, "px").error, yvo_e_element_not_found);
    EXPECT_FALSE(handle.cache.get_table(trades.id, false));

    // Once the node has the table, the next lookup asks again and gets it.
    handle.tables.statuses.clear();
    EXPECT_EQ(ts_get_table_info(handle, trades, read_from_cache::yes).second, yvo_e_ok);
    EXPECT_EQ(handle.schema_requests(), 3u);
}

// A bare success instead of a carrier reply passes the reply translation but
// is no schema: the handle starts afresh with its connections and ring.
TEST(table_schema_lookup, a_reply_of_another_kind_drops_the_connections)
{
    test_support::log_capture capture;
    schema_handle handle;
    handle.tables.odd_answer = chord::chord_message{protocol::result{}};
    const auto [schema, error] = ts_get_table_info(handle, trades, read_from_cache::yes);
    EXPECT_TRUE(is_failure(error));
    EXPECT_EQ(handle.drops, 1);
    EXPECT_FALSE(handle.cache.get_table(trades.id, false));

    // What the translation itself refuses is a failed exchange.
    handle.tables.odd_answer = chord::chord_message{yvo::uuid{}};
    EXPECT_EQ(ts_get_table_info(handle, trades, read_from_cache::yes).second,
              map_error(make_error_code(chord::error::unexpected_reply), yvo_e_origin_system_local));
    EXPECT_EQ(handle.drops, 1);
}

TEST(table_schema_lookup, handle_and_ring_checks)
{
    schema_handle handle;
    handle.is_valid = false;
    EXPECT_EQ(ts_get_table_info(handle, trades, read_from_cache::yes).second, yvo_e_invalid_handle);

    handle.is_valid = true;
    handle.connected = false;
    handle.seeds = false;
    EXPECT_EQ(ts_get_table_info(handle, trades, read_from_cache::yes).second, yvo_e_not_connected);
    EXPECT_EQ(handle.schema_requests(), 0u);

    handle.seeds = true;
    EXPECT_EQ(ts_get_table_info(handle, trades, read_from_cache::yes).second, yvo_e_ok);
    EXPECT_TRUE(handle.connected);
}

TEST(table_schema_lookup, column_lookup)
{
    schema_handle handle;
    const auto sym = ts_get_column_info(handle, trades, "sym");
    EXPECT_EQ(sym.error, yvo_e_ok);
    EXPECT_EQ(sym.type, column_type::symbol);
    EXPECT_EQ(sym.index, 1u);
    EXPECT_EQ(sym.symtable, "sym_t");
    EXPECT_EQ(sym.ttl.count(), 3600);
    EXPECT_EQ(sym.shard_size.count(), 60'000);

    const auto px = ts_get_column_info(handle, trades, "px");
    EXPECT_EQ(px.type, column_type::double_);
    EXPECT_FALSE(px.symtable.has_value());

    // Case matters, and an unknown column neither refetches nor uncaches.
    const auto upper = ts_get_column_info(handle, trades, "PX");
    EXPECT_EQ(upper.error, yvo_e_column_not_found);
    EXPECT_EQ(upper.type, no_column_type);
    EXPECT_EQ(upper.ttl.count(), 0);
    EXPECT_EQ(handle.schema_requests(), 1u);
    EXPECT_TRUE(handle.cache.get_table(trades.id, true));

    const auto missing = ts_get_column_info(handle, make_alias("missing"), "px");
    EXPECT_TRUE(is_failure(missing.error));
    EXPECT_EQ(missing.type, no_column_type);
}

} // namespace YVO_FILE_ID
