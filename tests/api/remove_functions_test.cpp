#include "compression/compressor.hpp"

#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::wire;

constexpr std::uint16_t get_and_remove_number = 4;
constexpr std::uint16_t remove_if_number = 13;

void store_removable(connected_cluster & c, const std::string & alias, std::uint8_t type,
                     const std::string & bytes)
{
    c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        auto & entry = store.entries[alias];
        entry.type = type;
        entry.bytes = bytes;
    });
}

bool is_stored(connected_cluster & c, const std::string & alias)
{
    return c.nodes.entries(c.owner_of(alias)).contains(alias);
}

TEST(remove_functions, remove_drops_the_entry_and_its_links)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "abc", 3, yvo_never_expires), yvo_e_ok);
    store_removable(c, "..tag.'t1'.'e1'.tag", 7, {});
    store_removable(c, "..tag.'t1'.'e2'.tag", 7, {});
    EXPECT_EQ(yvo_remove(c.handle, "e1"), yvo_e_ok);
    EXPECT_FALSE(is_stored(c, "e1"));
    EXPECT_FALSE(is_stored(c, "..tag.'t1'.'e1'.tag"));
    EXPECT_TRUE(is_stored(c, "..tag.'t1'.'e2'.tag"));

    EXPECT_EQ(yvo_remove(c.handle, "e1"), yvo_e_alias_not_found);
    EXPECT_EQ(last_error(c.handle).first, yvo_e_alias_not_found);
}

TEST(remove_functions, removing_a_tag_drops_the_tag_and_its_links)
{
    connected_cluster c{3};
    store_removable(c, "t", 5, {});
    store_removable(c, "..tag.'t'.'a'.tag", 7, {});
    store_removable(c, "..tag.'t'.'b'.tag", 7, {});
    EXPECT_EQ(yvo_remove(c.handle, "t"), yvo_e_ok);
    EXPECT_FALSE(is_stored(c, "t"));
    EXPECT_FALSE(is_stored(c, "..tag.'t'.'a'.tag"));
    EXPECT_FALSE(is_stored(c, "..tag.'t'.'b'.tag"));
}

TEST(remove_functions, arguments_are_checked_first)
{
    connected_cluster c{1};
    EXPECT_EQ(yvo_remove(nullptr, "a"), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_remove(c.handle, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_remove(c.handle, "..reserved"), yvo_e_reserved_alias);
    const void * content = &c;
    std::size_t size = 9;
    EXPECT_EQ(yvo_blob_get_and_remove(c.handle, "a", nullptr, &size), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_blob_get_and_remove(c.handle, "..a", &content, &size), yvo_e_reserved_alias);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(yvo_blob_remove_if(c.handle, "a", nullptr, 1), yvo_e_invalid_argument);
    EXPECT_TRUE(c.nodes.requests().empty() || c.sent(get_and_remove_number).empty());
}

TEST(remove_functions, get_and_remove_hands_out_the_content_once)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "g", "hello", 5, yvo_never_expires), yvo_e_ok);
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get_and_remove(c.handle, "g", &content, &size), yvo_e_ok);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), "hello");
    yvo_release(c.handle, content);
    EXPECT_EQ(c.sent(get_and_remove_number).front().payload, wire({0x04, 0x00, 0x00, 0x02, 'g', 0x00, 0x00}));

    EXPECT_EQ(yvo_blob_get_and_remove(c.handle, "g", &content, &size), yvo_e_alias_not_found);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(size, 0u);

    // An empty blob: nothing to hand out.
    ASSERT_EQ(yvo_blob_put(c.handle, "empty", nullptr, 0, yvo_never_expires), yvo_e_ok);
    content = &size;
    EXPECT_EQ(yvo_blob_get_and_remove(c.handle, "empty", &content, &size), yvo_e_ok);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(is_stored(c, "empty"));

    // A string is not a blob: the node refuses and the string stays.
    store_removable(c, "s", 12, "text");
    EXPECT_EQ(yvo_blob_get_and_remove(c.handle, "s", &content, &size), yvo_e_incompatible_type);
    EXPECT_TRUE(is_stored(c, "s"));
}

TEST(remove_functions, get_and_remove_expands_legacy_content_before_the_commit)
{
    connected_cluster c{3};
    const std::string plain(300, 'z');
    compression::obsolete::data_compressor squeeze{slice{plain}, {}, 1, {}};
    squeeze.compress();
    const std::string packed{reinterpret_cast<const char *>(squeeze.output.data()), squeeze.output.size()};
    ASSERT_NE(packed, plain);
    store_removable(c, "z", 0, packed);

    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get_and_remove(c.handle, "z", &content, &size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), plain);
    yvo_release(c.handle, content);
    const auto changes = c.nodes.entries(c.owner_of("z")).state_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].transition, protocol::transaction_transition::direct_commit);
}

TEST(remove_functions, remove_if_removes_only_on_a_matching_comparand)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "r", "abc", 3, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_blob_remove_if(c.handle, "r", "abd", 3), yvo_e_unmatched_content);
    EXPECT_TRUE(is_stored(c, "r"));
    EXPECT_EQ(c.sent(remove_if_number).front().payload,
              wire({0x0D, 0x00, 0x00, 0x02, 'r', 0x00, 0x03, 'a', 'b', 'd', 0x00}));
    EXPECT_EQ(yvo_blob_remove_if(c.handle, "r", "abc", 3), yvo_e_ok);
    EXPECT_FALSE(is_stored(c, "r"));

    // An empty comparand is the single length byte 0.
    ASSERT_EQ(yvo_blob_put(c.handle, "r", "abc", 3, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_blob_remove_if(c.handle, "r", nullptr, 0), yvo_e_unmatched_content);
    EXPECT_EQ(c.sent(remove_if_number).back().payload, wire({0x0D, 0x00, 0x00, 0x02, 'r', 0x00, 0x00, 0x00}));
}

} // namespace YVO_FILE_ID
