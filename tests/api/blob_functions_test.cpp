#include "compression/compressor.hpp"
#include "errors/map_error.hpp"

#include "connected_cluster.hpp"
#include "reported_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using test_node::carried_fault;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::expect_reported;
using yvo::api::test_support::last_error;
using yvo::api::test_support::reported_error;
using yvo::api::test_support::wire;

constexpr std::uint16_t get_number = 1;
constexpr std::uint16_t put_number = 30;

std::string text_of(const void * content, std::size_t size)
{
    return content == nullptr ? std::string{} : std::string{static_cast<const char *>(content), size};
}

void store_blob(connected_cluster & c, const std::string & alias, const std::string & bytes)
{
    c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        auto & entry = store.entries[alias];
        entry.type = 0;
        entry.bytes = bytes;
    });
}

std::string stored_blob(connected_cluster & c, const std::string & alias)
{
    return c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        return store.entries.at(alias).bytes;
    });
}

TEST(blob_functions, writes_and_reads_on_three_nodes)
{
    connected_cluster c{3};
    EXPECT_EQ(yvo_blob_put(c.handle, "a", "abc", 3, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_blob_put(c.handle, "a", "abc", 3, yvo_never_expires), yvo_e_alias_already_exists);
    EXPECT_EQ(yvo_blob_update(c.handle, "new", "x", 1, yvo_never_expires), yvo_e_ok_created);
    EXPECT_EQ(yvo_blob_update(c.handle, "new", "xy", 2, yvo_never_expires), yvo_e_ok);

    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "a", &content, &size), yvo_e_ok);
    EXPECT_EQ(text_of(content, size), "abc");
    yvo_release(c.handle, content);

    char buffer[8] = {};
    size = 2;
    EXPECT_EQ(yvo_blob_get_noalloc(c.handle, "a", buffer, &size), yvo_e_buffer_too_small);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buffer[0], 0);
    size = 3;
    EXPECT_EQ(yvo_blob_get_noalloc(c.handle, "a", buffer, &size), yvo_e_ok);
    EXPECT_EQ(std::string(buffer, size), "abc");

    // A partial read from an offset.
    size = 2;
    ASSERT_EQ(yvo_reserved_blob_get(c.handle, "a", &content, &size, 1), yvo_e_ok);
    EXPECT_EQ(c.sent(get_number).back().payload,
              wire({0x01, 0x00, 0x00, 0x02, 0x61, 0x00, 0x01, 0x02, 0x00}));

    // Reads of missing entries and of integers.
    content = &size;
    size = 5;
    EXPECT_EQ(yvo_blob_get(c.handle, "none", &content, &size), yvo_e_alias_not_found);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(yvo_int_put(c.handle, "i", 1, 0), yvo_e_ok);
    EXPECT_EQ(yvo_blob_get(c.handle, "i", &content, &size), yvo_e_incompatible_type);
}

TEST(blob_functions, empty_blobs_read_as_nothing)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_blob_put(c.handle, "e", nullptr, 0, 0), yvo_e_ok);
    EXPECT_EQ(c.sent(put_number).back().payload,
              wire({0x1E, 0x00, 0x00, 0x02, 0x65, 0x00, 0x00, 0x00, 0x00}));
    const void * content = &content;
    std::size_t size = 5;
    EXPECT_EQ(yvo_blob_get(c.handle, "e", &content, &size), yvo_e_ok);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(size, 0u);
    // The copying read agrees with the handing-out one.
    char buffer[4];
    size = 4;
    EXPECT_EQ(yvo_blob_get_noalloc(c.handle, "e", buffer, &size), yvo_e_ok);
    EXPECT_EQ(size, 0u);
}

TEST(blob_functions, wire_bytes_of_writes)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_blob_put(c.handle, "a", "abc", 3, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(c.sent(put_number).back().payload,
              wire({0x1E, 0x00, 0x00, 0x02, 0x61, 0x00, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00}));
    EXPECT_EQ(c.sent(put_number).back().carrier_type, 16);
    ASSERT_EQ(yvo_reserved_blob_merge(c.handle, "a", "Z", 1, 300, 1, 1500), yvo_e_ok);
    EXPECT_EQ(c.sent(33).back().payload, wire({0x21, 0x00, 0x00, 0x02, 0x61, 0x00, 0x01, 'Z', 0xAC, 0x02,
                                               0x80, 0x01, 0x80, 0xCA, 0xB5, 0xEE, 0x01}));
    EXPECT_EQ(c.sent(33).back().carrier_type, 0);
    ASSERT_EQ(yvo_blob_get(c.handle, "a", nullptr, nullptr), yvo_e_invalid_argument);
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "a", &content, &size), yvo_e_ok);
    EXPECT_EQ(size, 301u);
    EXPECT_EQ(text_of(content, size).substr(0, 3), "abc");
    EXPECT_EQ(text_of(content, size).back(), 'Z');
}

TEST(blob_functions, compare_and_swap_and_get_and_update)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "a", "abc", 3, 0), yvo_e_ok);
    const void * original = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(yvo_blob_compare_and_swap(c.handle, "a", "new", 3, "xyz", 3, 0, &original, &size),
              yvo_e_unmatched_content);
    EXPECT_EQ(text_of(original, size), "abc");
    yvo_release(c.handle, original);
    EXPECT_EQ(yvo_blob_compare_and_swap(c.handle, "a", "new", 3, "abc", 3, 0, &original, &size), yvo_e_ok);
    EXPECT_EQ(original, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(stored_blob(c, "a"), "new");

    EXPECT_EQ(yvo_reserved_blob_cas_partial(c.handle, "a", "W", 1, "w", 1, 2, 0, &original, &size), yvo_e_ok);
    EXPECT_EQ(stored_blob(c, "a"), "neW");

    EXPECT_EQ(yvo_blob_get_and_update(c.handle, "a", "later", 5, 0, &original, &size), yvo_e_ok);
    EXPECT_EQ(text_of(original, size), "neW");
    EXPECT_EQ(stored_blob(c, "a"), "later");
    EXPECT_EQ(yvo_blob_get_and_update(c.handle, "none", "x", 1, 0, &original, &size), yvo_e_alias_not_found);
    EXPECT_EQ(original, nullptr);
}

TEST(blob_functions, legacy_compressed_content_reads_back_expanded)
{
    connected_cluster c{1};
    const std::string plain(1000, 'q');
    compression::obsolete::data_compressor squeeze{slice{plain}, {}, 1, {}};
    squeeze.compress();
    ASSERT_LT(squeeze.output.size(), plain.size());
    store_blob(c, "z",
               std::string{reinterpret_cast<const char *>(squeeze.output.data()), squeeze.output.size()});

    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "z", &content, &size), yvo_e_ok);
    EXPECT_EQ(text_of(content, size), plain);
    std::string buffer(1000, '\0');
    size = 999;
    EXPECT_EQ(yvo_blob_get_noalloc(c.handle, "z", buffer.data(), &size), yvo_e_buffer_too_small);
    EXPECT_EQ(size, 1000u);
    size = 1000;
    EXPECT_EQ(yvo_blob_get_noalloc(c.handle, "z", buffer.data(), &size), yvo_e_ok);
    EXPECT_EQ(buffer, plain);

    // A header whose size the block could never expand to passes through.
    std::string forged = "BB";
    forged += wire({0x00, 0x00, 0x00, 0x10});
    forged += "tiny";
    store_blob(c, "f", forged);
    ASSERT_EQ(yvo_blob_get(c.handle, "f", &content, &size), yvo_e_ok);
    EXPECT_EQ(text_of(content, size), forged);
}

TEST(blob_functions, argument_checks)
{
    connected_cluster c{1};
    const auto check = [&](yvo_error_t got, const reported_error & expected) {
        expect_reported(c.handle, got, expected);
    };
    const std::string too_long(1025, 'x');
    check(yvo_blob_put(c.handle, "..x", "a", 1, 0),
          {yvo_e_reserved_alias, "at yvo_blob_put: Got alias with reserved alias name"});
    check(yvo_blob_put(c.handle, too_long.c_str(), "a", 1, 0),
          {yvo_e_alias_too_long, "at yvo_blob_put: Got too big alias (max 1024 characters)"});
    check(yvo_blob_put(c.handle, "a", nullptr, 5, 0),
          {yvo_e_invalid_argument, "at yvo_blob_put: Got NULL blob with size > 0"});
    const void * content = &content;
    std::size_t size = 9;
    check(yvo_blob_compare_and_swap(c.handle, "a", "x", 1, "y", 1, 0, &content, nullptr),
          {yvo_e_invalid_argument,
           "at yvo_blob_compare_and_swap: Got NULL original blob length output parameter"});
    EXPECT_EQ(content, nullptr);
    check(yvo_blob_get_noalloc(c.handle, "a", nullptr, &size),
          {yvo_e_invalid_argument, "at yvo_blob_get_noalloc: Got NULL blob destination"});
    content = &content;
    check(yvo_reserved_blob_get(c.handle, "a", &content, nullptr, 0),
          {yvo_e_invalid_argument, "at yvo_reserved_blob_get: Got NULL blob length"});
    EXPECT_EQ(content, nullptr);
    check(yvo_blob_get_and_update(c.handle, "a", nullptr, 1, 0, &content, &size),
          {yvo_e_invalid_argument, "at yvo_blob_get_and_update: Got NULL new blob with size > 0"});
    EXPECT_TRUE(c.sent(put_number).empty());

    // Plain reads accept reserved aliases and go to the cluster.
    check(yvo_blob_get(c.handle, "..x", &content, &size),
          {yvo_e_alias_not_found, "at yvo_blob_get: An entry matching the provided alias cannot be found."});
    EXPECT_EQ(c.sent(get_number).size(), 1u);

    EXPECT_EQ(yvo_blob_put(nullptr, "a", "a", 1, 0), yvo_e_invalid_handle);
    EXPECT_EQ(last_error(c.handle).first, yvo_e_alias_not_found);
}

TEST(blob_functions, conflicts_are_retried_and_arcs_are_not_forever)
{
    connected_cluster c{1};
    c.carried_fault(0, carried_fault::status, 2, client::map_error(yvo_e_conflict));
    EXPECT_EQ(yvo_blob_put(c.handle, "a", "abc", 3, 0), yvo_e_ok);
    EXPECT_EQ(c.sent(put_number).size(), 3u);

    c.carried_fault(0, carried_fault::arc, 3);
    EXPECT_EQ(yvo_blob_update(c.handle, "a", "abc", 3, 0), yvo_e_unstable_cluster);
    EXPECT_EQ(c.sent(31).size(), 3u);

    // An answer a byte too long: the node made the blob, which may have been
    // made as far as the call can tell (blob.h).
    c.carried_fault(0, carried_fault::extra_byte, 1);
    EXPECT_EQ(yvo_blob_put(c.handle, "b", "abc", 3, 0), yvo_e_partial_failure);
}

TEST(blob_functions, balanced_reads_fall_back_from_a_copy_to_the_owner)
{
    connected_cluster c{3, 3};
    store_blob(c, "a", "abc");
    ASSERT_EQ(yvo_int_put(c.handle, "i", 7, 0), yvo_e_ok);
    ASSERT_EQ(yvo_option_enable_client_load_balancing(c.handle), yvo_e_ok);
    const auto stale_copies = [&](std::uint32_t times) {
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            for (auto & node : f.nodes)
                node.stale_replica_reads = times;
        });
    };
    // The carrier types of the reads sent since `before`.
    const auto reads_since = [&](std::size_t before) {
        const auto sent = c.sent(get_number);
        std::vector<std::uint16_t> types;
        for (std::size_t i = before; i < sent.size(); ++i)
            types.push_back(sent[i].carrier_type);
        return types;
    };

    // A copy that answers serves the read alone.
    std::size_t before = c.sent(get_number).size();
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "a", &content, &size), yvo_e_ok);
    EXPECT_EQ(text_of(content, size), "abc");
    yvo_release(c.handle, content);
    EXPECT_EQ(reads_since(before), (std::vector<std::uint16_t>{2}));

    // A copy that has not caught up: the owner is asked once more.
    stale_copies(1);
    before = c.sent(get_number).size();
    ASSERT_EQ(yvo_blob_get(c.handle, "a", &content, &size), yvo_e_ok);
    EXPECT_EQ(text_of(content, size), "abc");
    yvo_release(c.handle, content);
    EXPECT_EQ(reads_since(before), (std::vector<std::uint16_t>{2, 0}));
    EXPECT_EQ(c.sent(get_number).back().node, c.owner_of("a"));

    stale_copies(1);
    before = c.sent(get_number).size();
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_get(c.handle, "i", &value), yvo_e_ok);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(reads_since(before), (std::vector<std::uint16_t>{2, 0}));

    // A buffer too small is a failure too: both are asked, and the second
    // answer writes the size back.
    stale_copies(0);
    before = c.sent(get_number).size();
    char buffer[2] = {};
    size = sizeof buffer;
    EXPECT_EQ(yvo_blob_get_noalloc(c.handle, "a", buffer, &size), yvo_e_buffer_too_small);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(reads_since(before), (std::vector<std::uint16_t>{2, 0}));
}

TEST(blob_functions, scans_find_matching_blobs_on_every_node)
{
    connected_cluster c{3};
    std::vector<std::string> matching;
    for (int i = 0; i < 9; ++i) {
        const std::string alias = "blob." + std::to_string(i);
        const std::string content = i % 3 == 0 ? "hay needle hay" : "only hay";
        ASSERT_EQ(yvo_blob_put(c.handle, alias.c_str(), content.data(), content.size(), 0), yvo_e_ok);
        if (i % 3 == 0) matching.push_back(alias);
    }
    ASSERT_EQ(yvo_int_put(c.handle, "needle.int", 1, 0), yvo_e_ok);
    std::set<std::size_t> owners;
    for (const auto & alias : matching)
        owners.insert(c.owner_of(alias));

    const auto sorted = [](const char ** aliases, std::size_t count) {
        std::vector<std::string> out{aliases, aliases + count};
        std::sort(out.begin(), out.end());
        return out;
    };
    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_blob_scan(c.handle, "needle", 6, 10, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(sorted(aliases, count), matching);
    yvo_release(c.handle, aliases);
    ASSERT_EQ(yvo_blob_scan_regex(c.handle, "ne+dle", 10, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(sorted(aliases, count), matching);
    // Every node was asked while aliases were still wanted.
    EXPECT_EQ(c.sent(35).size(), 6u);

    aliases = reinterpret_cast<const char **>(&count);
    EXPECT_EQ(yvo_blob_scan(c.handle, "absent", 6, 10, &aliases, &count), yvo_e_alias_not_found);
    EXPECT_EQ(aliases, nullptr);
    EXPECT_EQ(count, 0u);

    // With one alias wanted, the walk stops at the first node that has one.
    ASSERT_EQ(yvo_blob_scan(c.handle, "needle", 6, 1, &aliases, &count), yvo_e_ok);
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(yvo_blob_scan(c.handle, nullptr, 0, 10, &aliases, &count), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_blob_scan: Got zero pattern");
    EXPECT_EQ(yvo_blob_scan_regex(c.handle, "", 10, &aliases, &count), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_blob_scan_regex: Got empty pattern");
}

// A node that matches nothing may answer with its status alone: that is its
// share of the answer, and the scan goes on to the nodes after it. Found by
// the fault soak, seed 1570385019: a scan answered "not found" at the first
// such node while a later node held a match.
TEST(blob_functions, a_scan_goes_on_past_a_node_that_answers_its_no_match_bare)
{
    connected_cluster c{3};
    std::size_t last = 0;
    for (std::size_t n = 1; n < c.nodes.size(); ++n)
        if (c.nodes.node(last).reference < c.nodes.node(n).reference) last = n;
    std::string alias;
    for (int i = 0; alias.empty() || c.owner_of(alias) != last; ++i)
        alias = "needle." + std::to_string(i);
    ASSERT_EQ(yvo_blob_put(c.handle, alias.c_str(), "hay needle", 10, 0), yvo_e_ok);
    c.nodes.change_faults([&](test_node::fault_switches & f) {
        for (std::size_t n = 0; n < c.nodes.size(); ++n)
            if (n != last) f.nodes.at(n).carried = {carried_fault::bare_result, 1, {}, 35};
    });
    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_blob_scan(c.handle, "needle", 6, 10, &aliases, &count), yvo_e_ok)
        << last_error(c.handle).second;
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::string{aliases[0]}, alias);
    yvo_release(c.handle, aliases);
}

TEST(blob_functions, scan_wire_bytes_on_one_node)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_blob_put(c.handle, "a", "xabcx", 5, 0), yvo_e_ok);
    const char ** aliases = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_blob_scan(c.handle, "abc", 3, 5, &aliases, &count), yvo_e_ok);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(aliases[0], "a");
    EXPECT_EQ(c.sent(35).back().payload, wire({0x23, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0x05, 0x00}));
    EXPECT_EQ(c.sent(35).back().carrier_type, 0);
}

} // namespace YVO_FILE_ID
