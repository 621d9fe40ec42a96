#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using privileges = auth::acl::entry_privileges;

constexpr auth::uid_t alice = 5;
constexpr std::uint64_t select = 0x2;
constexpr std::uint64_t insert = 0x4;

void give_list(connected_cluster & c, const std::string & alias, std::uint64_t specific)
{
    c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        auto & entry = store.entries[alias];
        entry.type = 5;
        entry.acl.add_specific(alice, specific);
    });
}

privileges inherited(connected_cluster & c, const std::string & alias)
{
    return c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        const auto & list = store.entries.at(alias).acl;
        const auto found = list.entries().find(alice);
        return found == list.entries().end() ? privileges{} : found->second;
    });
}

TEST(tag_acl_functions, attaching_a_tag_with_a_list_copies_its_privileges_to_the_entry)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    give_list(c, "t1", select);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    EXPECT_EQ(inherited(c, "e1"), (privileges{0, select}));
    ASSERT_EQ(yvo_detach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    EXPECT_EQ(inherited(c, "e1"), (privileges{}));
}

TEST(tag_acl_functions, replacing_and_removing_every_tag_move_the_privileges)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    give_list(c, "a", select);
    give_list(c, "b", insert);
    const char * first[] = {"a"};
    ASSERT_EQ(yvo_set_tags(c.handle, "e1", first, 1), yvo_e_ok);
    EXPECT_EQ(inherited(c, "e1"), (privileges{0, select}));
    const char * second[] = {"b"};
    ASSERT_EQ(yvo_set_tags_fast(c.handle, "e1", second, 1), yvo_e_ok);
    EXPECT_EQ(inherited(c, "e1"), (privileges{0, insert}));
    ASSERT_EQ(yvo_set_tags(c.handle, "e1", nullptr, 0), yvo_e_ok);
    EXPECT_EQ(inherited(c, "e1"), (privileges{}));
    // The fast form checks its arguments as the others do.
    EXPECT_EQ(yvo_set_tags_fast(c.handle, nullptr, second, 1), yvo_e_invalid_argument);
}

} // namespace YVO_FILE_ID
