#include "client/entries/full_metadata.hpp"
#include "client/entries/metadata.hpp"
#include "client/entries/metadata_batch.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/kernel_error.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

constexpr std::size_t batched_kind = 9;

void store_blob(cluster & nodes, std::size_t node, const std::string & alias, const std::string & bytes)
{
    nodes.entries(node).with_contents([&](auto & store) {
        auto & entry = store.entries[alias];
        entry.type = 0;
        entry.bytes = bytes;
    });
}

// The node that owns `alias` on an evenly spaced ring.
std::size_t owner_of(const cluster & nodes, const std::string & alias)
{
    const auto id = compute_alias_id(alias);
    std::size_t node = 0;
    while (node < nodes.size() && nodes.node(node).reference < id)
        ++node;
    return node == nodes.size() ? 0 : node;
}

std::string alias_text(const kernel::entry_metadata & record)
{
    return {reinterpret_cast<const char *>(record.alias.data()), record.alias.size()};
}

kernel::entry_metadata untouched()
{
    kernel::entry_metadata record;
    record.size = 42;
    return record;
}

TEST(metadata_end_to_end, single_entry_descriptions)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    store_blob(nodes, 0, "abc", "12345");

    kernel::entry_metadata record;
    ASSERT_EQ(get_metadata(*client, alias<const char *>{compute_alias_id("abc"), "abc"}, record), yvo_e_ok);
    EXPECT_EQ(alias_text(record), std::string("abc", 4));
    EXPECT_EQ(record.size, 5u);
    EXPECT_EQ(record.type, kernel::entry_type::blob);

    kernel::entry_metadata by_id;
    ASSERT_EQ(get_metadata_by_id(*client, compute_alias_id("abc"), by_id), yvo_e_ok);
    EXPECT_EQ(alias_text(by_id), std::string("abc", 4));

    auto missing = untouched();
    EXPECT_EQ(get_metadata(*client, make_alias("nothing"), missing), yvo_e_alias_not_found);
}

TEST(metadata_end_to_end, damaged_replies_are_invalid)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    store_blob(nodes, 0, "abc", "12345");
    const auto entry = make_alias("abc");

    struct row
    {
        std::size_t limit;
        yvo_error_t expected;
    };
    // No payload at all; a payload that ends inside the second stamp.
    for (const auto & [limit, expected] : {row{0, yvo_e_invalid_reply}, row{45, yvo_e_invalid_reply}}) {
        nodes.change_faults([limit](test_node::fault_switches & f) { f.nodes[0].content_limit = limit; });
        auto record = untouched();
        EXPECT_EQ(get_metadata(*client, entry, record), expected);
        if (limit == 0) {
            EXPECT_EQ(record.size, 42u);
        }
    }
    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[0].content_limit = static_cast<std::size_t>(-1);
        f.nodes[0].failed_status = kernel::make_error_code(kernel::error::incompatible_type);
    });
    auto record = untouched();
    EXPECT_EQ(
        get_metadata(*client, entry, record),
        map_error(kernel::make_error_code(kernel::error::incompatible_type), yvo_e_origin_system_remote));
}

TEST(metadata_end_to_end, without_a_ring_nothing_is_sent)
{
    node_client_base offline{1000, 0, std::uint64_t{1} << 20, std::uint64_t{1} << 20, 0, 1000};
    kernel::entry_metadata record;
    EXPECT_EQ(get_metadata(offline, make_alias("abc"), record), yvo_e_not_connected);
    EXPECT_EQ(expires_from_now(offline, alias<const char *>{compute_alias_id("a"), "a"},
                               std::chrono::milliseconds{1})
                  .code,
              yvo_e_not_connected);
}

TEST(metadata_end_to_end, expiry_changes)
{
    cluster nodes{{.nodes = 2}};
    connected_handle client{nodes};
    const std::string name = "a";
    const std::size_t owner = owner_of(nodes, name);
    store_blob(nodes, owner, name, "x");
    const alias<const char *> entry{compute_alias_id(name), name.c_str()};
    const auto expiry = [&] {
        return nodes.entries(owner).with_contents(
            [&](auto & store) { return store.entries.at(name).expiry; });
    };

    ASSERT_EQ(expires_at(*client, entry, yvo::timespec{2, 5}).code, yvo_e_ok);
    EXPECT_EQ(expiry(), (yvo::timespec{2, 5}));
    ASSERT_EQ(expires_from_now(*client, entry, std::chrono::milliseconds{1500}).code, yvo_e_ok);
    EXPECT_EQ(expiry(), (yvo::timespec{1, 500'000'000}));

    const alias<const char *> missing{compute_alias_id("b"), "b"};
    EXPECT_EQ(expires_at(*client, missing, yvo::timespec{1, 0}).code, yvo_e_alias_not_found);

    // A good status that comes with a payload is not a reply to an expiry:
    // the node may have set it all the same.
    nodes.change_faults([owner](test_node::fault_switches & f) { f.nodes[owner].extra_content = "?"; });
    EXPECT_EQ(expires_from_now(*client, entry, std::chrono::milliseconds{1}).code, yvo_e_partial_failure);
}

TEST(metadata_end_to_end, versions_bring_the_stored_package)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    store_blob(nodes, 0, "abc", "content");
    kernel::entry package;
    ASSERT_EQ(get_full_metadata(*client, make_alias("abc"), package), yvo_e_ok);
    EXPECT_EQ(package.id, compute_alias_id("abc"));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(package.content.data()), package.content.size()),
              "content");
}

std::vector<std::string> aliases_of(const std::vector<kernel::entry_metadata> & records)
{
    std::vector<std::string> out;
    for (const auto & record : records)
        out.push_back(alias_text(record));
    return out;
}

transaction_token token_of(node_client_base & handle)
{
    transaction_token token;
    EXPECT_EQ(token.initialize(handle, yvo::id{}, ring_mapping::cached, uuid_generation::none), yvo_e_ok);
    return token;
}

TEST(metadata_end_to_end, batched_fetch_on_one_node_keeps_alias_order)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    store_blob(nodes, 0, "one", "1");
    store_blob(nodes, 0, "three", "333");
    const auto token = token_of(*client);

    std::vector<kernel::entry_metadata> records(1);
    const std::size_t before = nodes.requests().size();
    ASSERT_EQ(get_metadata(*client, token, {}, records), yvo_e_ok);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(nodes.requests().size(), before);

    ASSERT_EQ(get_metadata(*client, token, {"one", "two", "three"}, records), yvo_e_ok);
    EXPECT_EQ(aliases_of(records),
              (std::vector<std::string>{std::string("one", 4), std::string("three", 6)}));
    const auto log = nodes.requests();
    EXPECT_EQ(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                            [](const auto & entry) { return entry.kind == batched_kind; }),
              1);
}

TEST(metadata_end_to_end, batched_fetch_over_three_nodes)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        names.push_back("m" + std::to_string(i));
        store_blob(nodes, owner_of(nodes, names.back()), names.back(), "v");
    }
    const auto token = token_of(*client);
    std::vector<kernel::entry_metadata> records;
    ASSERT_EQ(get_metadata(*client, token, names, records), yvo_e_ok);
    auto found = aliases_of(records);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (const auto & name : names)
        expected.push_back(name + '\0');
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // The search form: alias and type, sorted whatever the answer order.
    std::vector<kernel::search_result> results;
    ASSERT_EQ(get_metadata(*client, token, {"m8", "m1"}, results), yvo_e_ok);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(results[0].alias.data()), results[0].alias.size()),
              std::string("m1", 3));
    EXPECT_EQ(results[1].type, kernel::entry_type::blob);
}

TEST(metadata_end_to_end, batched_fetch_failures)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    store_blob(nodes, 0, "one", "1");
    const auto token = token_of(*client);

    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[0].failed_status = kernel::make_error_code(kernel::error::incompatible_type);
    });
    std::vector<kernel::entry_metadata> records;
    EXPECT_TRUE(is_failure(get_metadata(*client, token, {"one"}, records)));

    std::vector<kernel::search_result> results(1);
    EXPECT_TRUE(is_failure(get_metadata(*client, token, {"one"}, results)));
    EXPECT_EQ(results.size(), 1u);

    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[0].failed_status = {};
        f.nodes[0].content_limit = 3;
    });
    EXPECT_EQ(get_metadata(*client, token, {"one"}, records), yvo_e_invalid_reply);

    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[0].content_limit = static_cast<std::size_t>(-1);
        f.nodes[0].reply = {test_node::fault::short_reply, 1};
    });
    EXPECT_TRUE(is_failure(get_metadata(*client, token, {"one"}, records)));
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
