#include "errors/result_code.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::api::test_support::wire;

bool tag_store_has(connected_cluster & c, const std::string & alias)
{
    return c.nodes.entries(c.owner_of(alias)).contains(alias);
}

std::vector<std::string> strings_of(const char ** list, std::size_t count)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(list[i]);
    return out;
}

TEST(tag_functions, attach_once_then_already_set)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    EXPECT_TRUE(tag_store_has(c, "t1"));
    EXPECT_TRUE(tag_store_has(c, "..tag.'t1'.'e1'.tag"));
    EXPECT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_tag_already_set);
    EXPECT_EQ(last_error(c.handle).second,
              "at yvo_attach_tag: The entry is already marked with the provided tag.");
    // The root insert: "t1" with its zero, then the tag type 5; the link
    // insert: the link's name with its zero.
    const auto roots =
        c.nodes.entries(c.owner_of("t1")).with_contents([](auto & store) { return store.tag_inserts; });
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), wire({0x96, 0x00, 0x00, 0x03, 't', '1', 0x00, 0x05}));
    const auto links = c.nodes.entries(c.owner_of("..tag.'t1'.'e1'.tag")).with_contents([](auto & store) {
        return store.tag_inserts;
    });
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.back(), wire({0x5B, 0x00, 0x00, 0x14, '.', '.', 't',  'a', 'g', '.', '\'', 't',
                                  '1',  '\'', '.',  '\'', 'e', '1', '\'', '.', 't', 'a', 'g',  0x00}));

    EXPECT_EQ(yvo_has_tag(c.handle, "e1", "t1"), yvo_e_ok);
    EXPECT_EQ(yvo_has_tag(c.handle, "e1", "t2"), yvo_e_tag_not_set);
    EXPECT_EQ(yvo_has_tag(c.handle, "none", "t1"), yvo_e_alias_not_found);
    // A tag name that is a blob.
    EXPECT_EQ(yvo_has_tag(c.handle, "t1", "e1"), yvo_e_incompatible_type);
}

TEST(tag_functions, attaching_to_a_missing_entry_rolls_the_new_root_back)
{
    connected_cluster c{3};
    EXPECT_EQ(yvo_attach_tag(c.handle, "missing", "t9"), yvo_e_alias_not_found);
    EXPECT_FALSE(tag_store_has(c, "t9"));
    EXPECT_FALSE(tag_store_has(c, "..tag.'t9'.'missing'.tag"));
    std::size_t count = 7;
    EXPECT_EQ(yvo_get_tagged_count(c.handle, "t9", &count), yvo_e_alias_not_found);
    EXPECT_EQ(count, 0u);
}

TEST(tag_functions, attach_many_and_list_in_byte_order)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    const char * tags[] = {"t3", "t1", "t2"};
    EXPECT_EQ(yvo_attach_tags(c.handle, "e1", tags, 3), yvo_e_ok);

    const char ** listed = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_get_tags(c.handle, "e1", &listed, &count), yvo_e_ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(strings_of(listed, count), (std::vector<std::string>{"t1", "t2", "t3"}));
    yvo_release(c.handle, listed);

    ASSERT_EQ(yvo_get_tagged(c.handle, "t2", &listed, &count), yvo_e_ok);
    EXPECT_EQ(strings_of(listed, count), std::vector<std::string>{"e1"});
    yvo_release(c.handle, listed);

    // Nothing tagged, nothing handed out.
    listed = tags;
    ASSERT_EQ(yvo_blob_put(c.handle, "bare", "x", 1, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_get_tags(c.handle, "bare", &listed, &count), yvo_e_ok);
    EXPECT_EQ(listed, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(yvo_get_tagged(c.handle, "no-such-tag", &listed, &count), yvo_e_ok);
    EXPECT_EQ(yvo_get_tagged(c.handle, "e1", &listed, &count), yvo_e_incompatible_type);
    EXPECT_EQ(yvo_get_tags(c.handle, "none", &listed, &count), yvo_e_alias_not_found);

    // Empty lists send nothing; a null list with a count is refused.
    EXPECT_EQ(yvo_attach_tags(c.handle, "none", nullptr, 0), yvo_e_ok);
    EXPECT_EQ(yvo_attach_tags(c.handle, "e1", nullptr, 2), yvo_e_invalid_argument);
    const char * reserved[] = {"ok", "..bad"};
    EXPECT_EQ(yvo_attach_tags(c.handle, "e1", reserved, 2), yvo_e_reserved_alias);
    EXPECT_FALSE(tag_store_has(c, "ok"));
}

TEST(tag_functions, counts_exact_and_approximate)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::system_values values;
    values.replication_factor = 3;
    nodes.set_system_values(values);
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    for (const char * alias : {"b1", "b2", "b3"}) {
        ASSERT_EQ(yvo_blob_put(handle, alias, "x", 1, yvo_never_expires), yvo_e_ok);
        ASSERT_EQ(yvo_attach_tag(handle, alias, "t4"), yvo_e_ok);
    }
    std::size_t count = 0;
    EXPECT_EQ(yvo_get_tagged_count(handle, "t4", &count), yvo_e_ok);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(yvo_get_tagged_approximate_count(handle, "t4", &count), yvo_e_ok);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(yvo_get_tagged_count(handle, "b1", &count), yvo_e_incompatible_type);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(yvo_get_tagged_count(handle, "t4", nullptr), yvo_e_invalid_argument);
}

TEST(tag_functions, detach_once_then_not_set)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    EXPECT_EQ(yvo_detach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    EXPECT_FALSE(tag_store_has(c, "..tag.'t1'.'e1'.tag"));
    EXPECT_TRUE(tag_store_has(c, "t1"));
    EXPECT_EQ(yvo_detach_tag(c.handle, "e1", "t1"), yvo_e_tag_not_set);
    EXPECT_EQ(last_error(c.handle).second,
              "at yvo_detach_tag: The entry is not marked with the provided tag.");
    EXPECT_EQ(yvo_detach_tag(c.handle, "none", "t1"), yvo_e_alias_not_found);
    EXPECT_EQ(yvo_detach_tag(c.handle, "t1", "e1"), yvo_e_incompatible_type);
}

TEST(tag_functions, set_tags_leaves_exactly_the_list)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    const char * first[] = {"a", "b"};
    ASSERT_EQ(yvo_attach_tags(c.handle, "e1", first, 2), yvo_e_ok);
    const char * wanted[] = {"c", "b"};
    EXPECT_EQ(yvo_set_tags(c.handle, "e1", wanted, 2), yvo_e_ok);
    const char ** listed = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_get_tags(c.handle, "e1", &listed, &count), yvo_e_ok);
    EXPECT_EQ(strings_of(listed, count), (std::vector<std::string>{"b", "c"}));
    yvo_release(c.handle, listed);

    // An empty list takes every tag off, whichever node holds the links.
    EXPECT_EQ(yvo_set_tags(c.handle, "e1", nullptr, 0), yvo_e_ok);
    EXPECT_EQ(yvo_get_tags(c.handle, "e1", &listed, &count), yvo_e_ok);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(tag_store_has(c, "..tag.'b'.'e1'.tag"));
    EXPECT_FALSE(tag_store_has(c, "..tag.'c'.'e1'.tag"));
    EXPECT_TRUE(tag_store_has(c, "b"));
    EXPECT_EQ(yvo_set_tags(c.handle, "none", wanted, 2), yvo_e_alias_not_found);
}

TEST(tag_functions, detach_tags_passes_over_tags_not_carried)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    const char * carried[] = {"a", "b", "c"};
    ASSERT_EQ(yvo_attach_tags(c.handle, "e1", carried, 3), yvo_e_ok);
    const char * gone[] = {"a", "zz", "c"};
    EXPECT_EQ(yvo_detach_tags(c.handle, "e1", gone, 3), yvo_e_ok);
    EXPECT_FALSE(tag_store_has(c, "..tag.'a'.'e1'.tag"));
    EXPECT_TRUE(tag_store_has(c, "..tag.'b'.'e1'.tag"));
    EXPECT_FALSE(tag_store_has(c, "..tag.'c'.'e1'.tag"));
    EXPECT_EQ(yvo_detach_tags(c.handle, "e1", nullptr, 0), yvo_e_ok);
    EXPECT_EQ(yvo_detach_tags(c.handle, "e1", nullptr, 1), yvo_e_invalid_argument);
}

// Batches over many tags spread their requests and replies over every node
// at once: the ThreadSanitizer run of this binary (scripts/tsan) watches the
// reply handling here.
TEST(tag_functions, batches_of_many_tags_over_three_nodes)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    std::vector<std::string> names;
    for (int i = 0; i < 240; ++i)
        names.push_back("tag" + std::to_string(1000 + i));
    auto pointers = [&](std::size_t from, std::size_t to) {
        std::vector<const char *> out;
        for (std::size_t i = from; i < to; ++i)
            out.push_back(names[i].c_str());
        return out;
    };
    auto carried = [&] {
        const char ** listed = nullptr;
        std::size_t count = 0;
        EXPECT_EQ(yvo_get_tags(c.handle, "e1", &listed, &count), yvo_e_ok);
        auto out = strings_of(listed, count);
        if (listed != nullptr) yvo_release(c.handle, listed);
        return out;
    };
    auto expected = [&](std::size_t from, std::size_t to) {
        return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(from),
                                        names.begin() + static_cast<std::ptrdiff_t>(to));
    };
    for (int round = 0; round < 3; ++round) {
        const auto all = pointers(0, 200);
        ASSERT_EQ(yvo_attach_tags(c.handle, "e1", all.data(), all.size()), yvo_e_ok) << round;
        EXPECT_EQ(carried(), expected(0, 200)) << round;
        const auto first = pointers(0, 80);
        ASSERT_EQ(yvo_detach_tags(c.handle, "e1", first.data(), first.size()), yvo_e_ok) << round;
        EXPECT_EQ(carried(), expected(80, 200)) << round;
        const auto shifted = pointers(120, 240);
        ASSERT_EQ(yvo_set_tags(c.handle, "e1", shifted.data(), shifted.size()), yvo_e_ok) << round;
        EXPECT_EQ(carried(), expected(120, 240)) << round;
        ASSERT_EQ(yvo_set_tags(c.handle, "e1", nullptr, 0), yvo_e_ok) << round;
        EXPECT_TRUE(carried().empty()) << round;
    }
}

TEST(tag_functions, names_with_an_apostrophe_cannot_be_linked)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e'1", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    EXPECT_EQ(yvo_attach_tag(c.handle, "e'1", "t1"), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_attach_tag(c.handle, "e1", "t'1"), yvo_e_invalid_argument);
    const char * tags[] = {"ok", "t'2"};
    EXPECT_EQ(yvo_attach_tags(c.handle, "e1", tags, 2), yvo_e_invalid_argument);
    EXPECT_FALSE(tag_store_has(c, "t1"));
    EXPECT_FALSE(tag_store_has(c, "ok"));
}

TEST(tag_functions, removing_an_entry_or_a_tag_drops_links)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_blob_put(c.handle, "e1", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_blob_put(c.handle, "e2", "x", 1, yvo_never_expires), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e1", "t1"), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e2", "t1"), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "e2", "t2"), yvo_e_ok);
    EXPECT_EQ(yvo_remove(c.handle, "e1"), yvo_e_ok);
    EXPECT_FALSE(tag_store_has(c, "..tag.'t1'.'e1'.tag"));
    EXPECT_TRUE(tag_store_has(c, "..tag.'t1'.'e2'.tag"));
    EXPECT_EQ(yvo_remove(c.handle, "t1"), yvo_e_ok);
    EXPECT_FALSE(tag_store_has(c, "t1"));
    EXPECT_FALSE(tag_store_has(c, "..tag.'t1'.'e2'.tag"));
    EXPECT_TRUE(tag_store_has(c, "..tag.'t2'.'e2'.tag"));
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// yvo_has_tag of an entry without the tag looks the tag up: a look-up that
// fails (late, another's answer played back, refused, its node ended or
// silent) answers its own failure. Before: yvo_e_incompatible_type, which
// says that the tag's name is another kind of entry.
TEST(tag_functions, has_tag_answers_the_failure_of_the_tags_look_up)
{
    constexpr std::uint16_t metadata_number = protocol::common::get_metadata::number;
    constexpr int timeout_ms = 1'000;
    struct fault_case
    {
        const char * what;
        test_node::reply_fault reply;
        test_node::carried_reply_fault carried;
    };
    // The look-up of the tag is the second of the call's three metadata
    // requests (the link's, the tag's, the entry's), every attempt of it.
    const fault_case cases[] = {
        {"late",
         {test_node::fault::delay, 3, std::chrono::milliseconds{2 * timeout_ms}, metadata_number, 1},
         {}},
        {"another's answer played back", {test_node::fault::previous_reply, 3, {}, metadata_number, 1}, {}},
        {"refused",
         {},
         {test_node::carried_fault::status,
          1,
          {EACCES, boost::system::generic_category()},
          metadata_number,
          1}},
        {"the node ends", {test_node::fault::end, 1, {}, metadata_number, 1}, {}},
        {"the node is silent", {test_node::fault::freeze, 1, {}, metadata_number, 1}, {}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        connected_cluster cluster{1};
        ASSERT_EQ(yvo_option_set_timeout(cluster.handle, timeout_ms), yvo_e_ok);
        ASSERT_EQ(yvo_blob_put(cluster.handle, "e1", "x", 1, 0), yvo_e_ok);
        ASSERT_EQ(yvo_has_tag(cluster.handle, "e1", "t1"), yvo_e_tag_not_set);
        cluster.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).reply = c.reply;
            f.nodes.at(0).carried = c.carried;
        });
        const yvo_error_t code = yvo_has_tag(cluster.handle, "e1", "t1");
        cluster.heal();
        EXPECT_NE(code, yvo_e_incompatible_type) << last_error(cluster.handle).second;
        EXPECT_NE(code, yvo_e_tag_not_set);
        EXPECT_NE(code, yvo_e_ok);
        EXPECT_EQ(yvo_has_tag(cluster.handle, "e1", "t1"), yvo_e_tag_not_set);
    }
}

// The tags of `entry`, sorted.
std::vector<std::string> carried_tags(connected_cluster & c, const char * entry)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(yvo_get_tags(c.handle, entry, &names, &count), yvo_e_ok);
    std::vector<std::string> out{names, names + count};
    if (names != nullptr) yvo_release(c.handle, names);
    std::sort(out.begin(), out.end());
    return out;
}

// yvo_attach_tags of one tag the entry carries and one it does not, a node
// answering its list with its first reply alone: "already set", the status
// of the one request of that node's list, answers none of the call's
// requests. Found by the fault soak (seed 3347186934, operation 875): the
// call answered 0xB0000029 "already marked", an answer that says done, while
// its transaction rolled back and the entry lacked the new tag. A call that
// says done has done it; one that fails changed nothing, and run again
// attaches both.
TEST(tag_functions, a_single_reply_of_already_set_is_not_the_answer_of_a_tag_change)
{
    const char * tags[] = {"sg0", "sg2"};
    for (std::size_t at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        connected_cluster c{3};
        ASSERT_EQ(yvo_blob_put(c.handle, "sb0", "x", 1, 0), yvo_e_ok);
        ASSERT_EQ(yvo_attach_tag(c.handle, "sb0", "sg2"), yvo_e_ok);
        c.nodes.set_fault(at, test_node::fault::single_reply, 1);
        const yvo_error_t code = yvo_attach_tags(c.handle, "sb0", tags, 2);
        const std::string message = last_error(c.handle).second;
        c.heal();
        if (yvo::client::is_failure(code)) {
            EXPECT_EQ(carried_tags(c, "sb0"), (std::vector<std::string>{"sg2"})) << message;
            EXPECT_EQ(yvo_attach_tags(c.handle, "sb0", tags, 2), yvo_e_ok) << last_error(c.handle).second;
        }
        EXPECT_EQ(carried_tags(c, "sb0"), (std::vector<std::string>{"sg0", "sg2"})) << message;
    }
}

} // namespace YVO_FILE_ID
