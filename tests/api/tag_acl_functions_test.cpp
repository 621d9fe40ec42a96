#include "connected_cluster.hpp"

#include "errors/map_error.hpp"
#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using privileges = auth::acl::entry_privileges;

constexpr auth::uid_t alice = 5;
constexpr std::uint64_t denied = 0x1;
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

// The tag's list names alice with exactly `specific`, written straight into
// the store (as a grant would leave it, without handing anything down).
void replace_list(connected_cluster & c, const std::string & alias, std::uint64_t specific)
{
    c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) {
        auto & list = store.entries.at(alias).acl;
        list.clear();
        list.add_specific(alice, specific);
    });
}

bool stored(connected_cluster & c, const std::string & alias)
{
    return c.nodes.entries(c.owner_of(alias)).contains(alias);
}

std::string link_of(const std::string & tag, const std::string & entry)
{
    return "..tag.'" + tag + "'.'" + entry + "'.tag";
}

// The aliases a listing hands out, released.
std::vector<std::string> listed(yvo_handle_t handle, const char ** list, std::size_t count)
{
    std::vector<std::string> out(list, list + count);
    yvo_release(handle, list);
    return out;
}

std::vector<std::string> tags_of(connected_cluster & c, const char * entry)
{
    const char ** list = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(yvo_get_tags(c.handle, entry, &list, &count), yvo_e_ok);
    return listed(c.handle, list, count);
}

std::vector<std::string> tagged_by(connected_cluster & c, const char * tag)
{
    const char ** list = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(yvo_get_tagged(c.handle, tag, &list, &count), yvo_e_ok);
    return listed(c.handle, list, count);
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

// Names in UTF-8 are linked like any other: every reader of the links finds
// them again, and taking the tags off takes their privileges back.
TEST(tag_acl_functions, names_in_utf8_are_read_back_and_detached_with_their_privileges)
{
    connected_cluster c{3};
    const std::string entry = "donn\u00e9es";
    const std::string tag = "t\u00f6g";
    ASSERT_EQ(yvo_blob_put(c.handle, entry.c_str(), "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "e2", "x", 1, yvo_never_expires), yvo_e_ok);
    give_list(c, "a", select);
    give_list(c, tag, insert);
    ASSERT_EQ(yvo_attach_tag(c.handle, entry.c_str(), "a"), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e2", tag.c_str()), yvo_e_ok);
    EXPECT_EQ(inherited(c, entry), (privileges{0, select}));
    EXPECT_EQ(inherited(c, "e2"), (privileges{0, insert}));

    EXPECT_EQ(tags_of(c, entry.c_str()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(tags_of(c, "e2"), (std::vector<std::string>{tag}));
    EXPECT_EQ(tagged_by(c, "a"), (std::vector<std::string>{entry}));
    EXPECT_EQ(tagged_by(c, tag.c_str()), (std::vector<std::string>{"e2"}));
    std::size_t count = 0;
    ASSERT_EQ(yvo_get_tagged_count(c.handle, "a", &count), yvo_e_ok);
    EXPECT_EQ(count, 1u);
    yvo_tag_iterator_t it{};
    ASSERT_EQ(yvo_tag_iterator_begin(c.handle, "a", &it), yvo_e_ok);
    ASSERT_NE(it.alias, nullptr);
    EXPECT_EQ(std::string{it.alias}, entry);
    EXPECT_EQ(yvo_tag_iterator_next(&it), yvo_e_iterator_end);
    EXPECT_EQ(yvo_tag_iterator_close(&it), yvo_e_ok);

    // Every tag off: the link and the privilege it gave go together.
    ASSERT_EQ(yvo_set_tags(c.handle, entry.c_str(), nullptr, 0), yvo_e_ok);
    EXPECT_FALSE(stored(c, link_of("a", entry)));
    EXPECT_EQ(inherited(c, entry), (privileges{}));
    // Replaced by another tag: the UTF-8 one is detached, its INSERT withdrawn.
    const char * other[] = {"b"};
    ASSERT_EQ(yvo_set_tags(c.handle, "e2", other, 1), yvo_e_ok);
    EXPECT_EQ(tags_of(c, "e2"), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(stored(c, link_of(tag, "e2")));
    EXPECT_EQ(inherited(c, "e2"), (privileges{}));
    ASSERT_EQ(yvo_attach_tag(c.handle, "e2", tag.c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_detach_tag(c.handle, "e2", tag.c_str()), yvo_e_ok);
    EXPECT_EQ(yvo_has_tag(c.handle, "e2", tag.c_str()), yvo_e_tag_not_set);
    EXPECT_EQ(inherited(c, "e2"), (privileges{}));
}

// A detach that fails part way leaves the link and the privileges it gave
// together, so that the same call can be made again: the tag's list is
// read before the link goes, and a withdrawal that fails puts the link back.
TEST(tag_acl_functions, a_failed_detach_keeps_link_and_privileges_and_can_be_retried)
{
    struct detach_case
    {
        const char * name;
        std::uint16_t failing_message;
        // Detaches "t1" from "e1"; the tag "t2", also carried, gives nothing.
        yvo_error_t (*detach)(yvo_handle_t);
    };
    const detach_case cases[] = {
        {"detach_tag, list read fails", protocol::common::get_acl::number,
         [](yvo_handle_t h) { return yvo_detach_tag(h, "e1", "t1"); }},
        {"detach_tag, withdrawal fails", protocol::common::copy_inherited_acls::number,
         [](yvo_handle_t h) { return yvo_detach_tag(h, "e1", "t1"); }},
        {"every tag off, list read fails", protocol::common::get_acl::number,
         [](yvo_handle_t h) { return yvo_set_tags(h, "e1", nullptr, 0); }},
        {"every tag off, withdrawal fails", protocol::common::copy_inherited_acls::number,
         [](yvo_handle_t h) { return yvo_set_tags(h, "e1", nullptr, 0); }},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        connected_cluster c{3};
        ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
        give_list(c, "t1", select);
        const char * both[] = {"t1", "t2"};
        ASSERT_EQ(yvo_attach_tags(c.handle, "e1", both, 2), yvo_e_ok);
        ASSERT_EQ(inherited(c, "e1"), (privileges{0, select}));

        // The list read fails where the tag lives, the withdrawal where the
        // entry lives.
        const std::size_t node =
            c.owner_of(test.failing_message == protocol::common::get_acl::number ? "t1" : "e1");
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(node).carried = {test_node::carried_fault::status, 1,
                                        client::map_error(yvo_e_internal_remote), test.failing_message};
        });
        EXPECT_EQ(test.detach(c.handle), yvo_e_internal_remote);
        EXPECT_EQ(yvo_has_tag(c.handle, "e1", "t1"), yvo_e_ok);
        EXPECT_EQ(inherited(c, "e1"), (privileges{0, select}));

        EXPECT_EQ(test.detach(c.handle), yvo_e_ok);
        EXPECT_EQ(yvo_has_tag(c.handle, "e1", "t1"), yvo_e_tag_not_set);
        EXPECT_EQ(inherited(c, "e1"), (privileges{}));
    }
}

// What a set of tags takes away is the union of their lists: DENIED on one
// tag does not hide the SELECT of another, as it would in a set that grants.
TEST(tag_acl_functions, detaching_tags_together_withdraws_what_one_by_one_would)
{
    struct detach_case
    {
        const char * name;
        void (*detach)(connected_cluster &);
    };
    const detach_case cases[] = {
        {"one by one",
         [](connected_cluster & c) {
             ASSERT_EQ(yvo_detach_tag(c.handle, "e1", "a"), yvo_e_ok);
             ASSERT_EQ(yvo_detach_tag(c.handle, "e1", "b"), yvo_e_ok);
         }},
        {"detach_tags",
         [](connected_cluster & c) {
             const char * both[] = {"a", "b"};
             ASSERT_EQ(yvo_detach_tags(c.handle, "e1", both, 2), yvo_e_ok);
         }},
        {"every tag off",
         [](connected_cluster & c) { ASSERT_EQ(yvo_set_tags(c.handle, "e1", nullptr, 0), yvo_e_ok); }},
        {"replaced",
         [](connected_cluster & c) {
             const char * other[] = {"c"};
             ASSERT_EQ(yvo_set_tags(c.handle, "e1", other, 1), yvo_e_ok);
         }},
    };
    for (const auto & test : cases) {
        SCOPED_TRACE(test.name);
        connected_cluster c{3};
        ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
        // "a" gives nothing when attached and is then made to deny alice;
        // "b" gives SELECT.
        give_list(c, "a", 0);
        give_list(c, "b", select);
        const char * both[] = {"a", "b"};
        ASSERT_EQ(yvo_attach_tags(c.handle, "e1", both, 2), yvo_e_ok);
        replace_list(c, "a", denied);
        ASSERT_EQ(inherited(c, "e1"), (privileges{0, select}));
        test.detach(c);
        EXPECT_EQ(inherited(c, "e1"), (privileges{}));
    }
}

// Removing a tag takes back what it handed down, from every entry that
// carried it; a removal that fails part way leaves the tag, its links and
// the privileges they gave as they were, so that it can be made again.
TEST(tag_acl_functions, removing_a_tag_withdraws_its_privileges_or_changes_nothing)
{
    const std::string tag = "\u00e9tiquette-\u6a19\u7c64";
    const std::vector<std::string> entries{"donn\u00e9es", "\u00fcber", "\u30c7\u30fc\u30bf"};
    struct failure_case
    {
        const char * name;
        std::uint16_t failing_message;
        // Where it fails: at the tag's owner, or at the owner of an entry.
        bool at_the_tag;
    };
    const failure_case failures[] = {
        {"the tag's list cannot be read", protocol::common::get_acl::number, true},
        {"the tag itself cannot be removed", protocol::common::remove::number, true},
        {"a withdrawal fails", protocol::common::copy_inherited_acls::number, false},
    };
    for (const auto & failure : failures) {
        SCOPED_TRACE(failure.name);
        connected_cluster c{3};
        give_list(c, tag, select | insert);
        for (const auto & entry : entries) {
            ASSERT_EQ(yvo_blob_put(c.handle, entry.c_str(), "x", 1, yvo_never_expires), yvo_e_ok);
            ASSERT_EQ(yvo_attach_tag(c.handle, entry.c_str(), tag.c_str()), yvo_e_ok);
            ASSERT_EQ(inherited(c, entry), (privileges{0, select | insert}));
        }
        // A withdrawal goes to the entry's owner: the entries withdrawn
        // before the one that fails are handed their privileges back.
        const std::size_t node = c.owner_of(failure.at_the_tag ? tag : entries.back());
        c.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(node).carried = {test_node::carried_fault::status, 1,
                                        client::map_error(yvo_e_internal_remote), failure.failing_message};
        });
        EXPECT_EQ(yvo_remove(c.handle, tag.c_str()), yvo_e_internal_remote);
        EXPECT_TRUE(stored(c, tag));
        EXPECT_EQ(tagged_by(c, tag.c_str()).size(), entries.size());
        for (const auto & entry : entries) {
            EXPECT_EQ(yvo_has_tag(c.handle, entry.c_str(), tag.c_str()), yvo_e_ok) << entry;
            EXPECT_EQ(inherited(c, entry), (privileges{0, select | insert})) << entry;
        }

        ASSERT_EQ(yvo_remove(c.handle, tag.c_str()), yvo_e_ok);
        EXPECT_FALSE(stored(c, tag));
        for (const auto & entry : entries) {
            EXPECT_FALSE(stored(c, link_of(tag, entry))) << entry;
            EXPECT_TRUE(stored(c, entry)) << entry;
            EXPECT_EQ(inherited(c, entry), (privileges{})) << entry;
        }
    }
}

} // namespace YVO_FILE_ID
