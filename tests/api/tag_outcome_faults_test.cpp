// The tag changes on three test nodes, one of them meeting a fault: each
// answer tells the truth about what stands, as a fresh handle reads it back
// once the nodes are whole again. 0 means done; "may have"
// (yvo_e_partial_failure, or yvo_e_transaction_partial_failure naming what
// may stand) once or not at all, or in part; any other failure nothing, and
// every link whole: an entry lists a tag exactly when the tag lists the
// entry.

#include "api/live_handle.hpp"
#include "errors/result_code.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;

using names = std::vector<std::string>;

constexpr int calls_timeout_ms = 1'000;

// A blob entry on three nodes, a handle whose calls wait 1 s, and reads on
// a fresh handle.
struct tag_cluster : connected_cluster
{
    tag_cluster() : connected_cluster{3}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_blob_put(handle, "e", "x", 1, yvo_never_expires), yvo_e_ok);
    }

    std::size_t link_owner(const std::string & tag, const std::string & entry = "e")
    {
        return owner_of(yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{entry}).name);
    }

    // The first of `count` names "<stem>0", "<stem>1", ... that `fits`.
    static std::string first_name(const std::string & stem,
                                  const std::function<bool(const std::string &)> & fits)
    {
        for (int k = 0; k < 1000; ++k)
            if (const auto name = fmt::format("{}{}", stem, k); fits(name)) return name;
        ADD_FAILURE() << "no name fits";
        return stem;
    }

    void faults(std::size_t at, const std::function<void(node::node_faults &)> & set)
    {
        nodes.change_faults([&](node::fault_switches & f) { set(f.nodes.at(at)); });
    }

    // What a fresh handle lists: the tags of an entry, the entries of a tag.
    names tags_of(const std::string & entry) { return listed(entry, &yvo_get_tags); }
    names tagged(const std::string & tag) { return listed(tag, &yvo_get_tagged); }

    // Whether every link of `entry` to `tags` is whole.
    void expect_whole(const std::string & entry, const names & tags)
    {
        const auto carried = tags_of(entry);
        for (const auto & tag : tags) {
            const auto marked = tagged(tag);
            const bool lists = std::find(carried.begin(), carried.end(), tag) != carried.end();
            const bool listed = std::find(marked.begin(), marked.end(), entry) != marked.end();
            EXPECT_EQ(lists, listed) << "entry " << entry << " and tag " << tag << ": the entry "
                                     << (lists ? "lists" : "does not list") << " the tag, the tag "
                                     << (listed ? "lists" : "does not list") << " the entry";
        }
    }

  private:
    names listed(const std::string & name,
                 yvo_error_t (*list)(yvo_handle_t, const char *, const char ***, std::size_t *))
    {
        open_handle fresh;
        EXPECT_EQ(yvo_connect(fresh, nodes.uri().c_str()), yvo_e_ok);
        const char ** out = nullptr;
        std::size_t count = 0;
        const yvo_error_t code = list(fresh, name.c_str(), &out, &count);
        EXPECT_EQ(code, yvo_e_ok) << name << ": " << last_error(fresh).second;
        names found;
        for (std::size_t k = 0; k < count; ++k)
            found.emplace_back(out[k]);
        if (out != nullptr) yvo_release(fresh, out);
        return found;
    }
};

yvo_error_t set_tags(yvo_handle_t handle, const names & tags, bool fast)
{
    std::vector<const char *> listed;
    for (const auto & tag : tags)
        listed.push_back(tag.c_str());
    const char * const * data = listed.empty() ? nullptr : listed.data();
    return fast ? yvo_set_tags_fast(handle, "e", data, listed.size())
                : yvo_set_tags(handle, "e", data, listed.size());
}

bool contains(const std::string & text, const std::string & part)
{
    return text.find(part) != std::string::npos;
}

// An empty list takes the links off node by node, outside any transaction:
// a node whose answer was lost may have taken its own off, one that refused
// while the others took theirs off leaves the change made in part, and only
// a refusal of every node leaves every tag on.
TEST(tag_outcome_faults, taking_every_tag_off_tells_what_may_stand)
{
    const std::uint16_t removal = protocol::common::remove_by_affix::number;
    const struct
    {
        const char * what;
        // Whether every node meets the fault, or the one that holds g0's link.
        bool everywhere;
        std::function<void(node::node_faults &)> set;
        yvo_error_t code;
        const char * known;
    } cases[] = {
        // Dropped twice: the removal, which leaves the same however often
        // it runs, goes out once more on a fresh connection.
        {"an answer lost", false,
         [&](node::node_faults & f) {
             f.reply = {node::fault::drop, 2, {}, removal};
         },
         yvo_e_partial_failure, "may have been taken off"},
        {"an answer late", false,
         [&](node::node_faults & f) {
             f.reply = {node::fault::delay, 1, std::chrono::milliseconds{3 * calls_timeout_ms}, removal};
         },
         yvo_e_partial_failure, "may have been taken off"},
        {"an answer unreadable", false,
         [&](node::node_faults & f) {
             f.reply = {node::fault::wrong_reply, 1, {}, removal};
         },
         yvo_e_partial_failure, "may have been taken off"},
        {"one node refuses", false,
         [&](node::node_faults & f) {
             f.carried = {
                 node::carried_fault::status, 1, {EACCES, boost::system::generic_category()}, removal};
         },
         yvo_e_partial_failure, "was taken off"},
        {"every node refuses", true,
         [&](node::node_faults & f) {
             f.carried = {
                 node::carried_fault::status, 1, {EACCES, boost::system::generic_category()}, removal};
         },
         0, ""},
    };
    for (const bool fast : {false, true})
        for (const auto & one : cases) {
            SCOPED_TRACE(fmt::format("{}{}", one.what, fast ? ", fast form" : ""));
            tag_cluster c;
            // g0's link on one node, g1's on another.
            const std::string g0 = "g0";
            const std::string g1 = tag_cluster::first_name(
                "g", [&](const std::string & name) { return c.link_owner(name) != c.link_owner(g0); });
            ASSERT_EQ(set_tags(c.handle, {g0, g1}, false), yvo_e_ok);
            if (one.everywhere)
                for (std::size_t at = 0; at < c.nodes.size(); ++at)
                    c.faults(at, one.set);
            else
                c.faults(c.link_owner(g0), one.set);
            const yvo_error_t code = set_tags(c.handle, {}, fast);
            const auto [last_code, message] = last_error(c.handle);
            c.heal();
            // A late answer's removal lands meanwhile: what the node did
            // stands.
            if (std::string_view{one.what} == "an answer late")
                std::this_thread::sleep_for(std::chrono::milliseconds{3 * calls_timeout_ms});
            const auto left = c.tags_of("e");
            if (one.code == 0) {
                EXPECT_TRUE(yvo::client::is_failure(code) && code != yvo_e_partial_failure)
                    << fmt::format("0x{:08X} ", code) << message;
                EXPECT_EQ(left, (names{g0, g1}));
            } else {
                EXPECT_EQ(code, one.code) << message;
                EXPECT_TRUE(contains(message, one.known)) << message;
                EXPECT_TRUE(contains(message, "Read its tags")) << message;
            }
            if (one.code != 0 && std::string{one.known} == "was taken off") {
                // The node that refused kept g0; the other took g1 off.
                EXPECT_EQ(left, (names{g0}));
                EXPECT_TRUE(contains(message, "'" + g1 + "' was taken off, '" + g0 + "' is still carried"))
                    << message;
            }
            c.expect_whole("e", {g0, g1});
        }
}

// The fast form's requests travel without a transaction identity: what a
// node applied stands, whatever fails after it, so that its answer says the
// change may have been made, in part or whole; a failure before any link
// was written changed no link.
TEST(tag_outcome_faults, the_fast_form_tells_what_may_stand)
{
    const struct
    {
        const char * what;
        std::function<void(tag_cluster &, const names &)> set;
        yvo_error_t code;
    } cases[] = {
        // The node that holds both new links answers the first insert only.
        {"one reply short",
         [](tag_cluster & c, const names & wanted) {
             c.faults(c.link_owner(wanted[0]), [](node::node_faults & f) {
                 f.reply = {node::fault::short_reply, 1, {}, protocol::tag::leaf_insert::number};
             });
         },
         yvo_e_partial_failure},
        {"an answer lost",
         [](tag_cluster & c, const names & wanted) {
             c.faults(c.link_owner(wanted[0]), [](node::node_faults & f) {
                 f.reply = {node::fault::drop, 1, {}, protocol::tag::leaf_insert::number};
             });
         },
         yvo_e_partial_failure},
        {"precommits refused",
         [](tag_cluster & c, const names &) {
             for (std::size_t at = 0; at < c.nodes.size(); ++at)
                 c.faults(at, [](node::node_faults & f) { f.refuse_precommit = yvo_e_internal_remote; });
         },
         yvo_e_partial_failure},
        // Refused before any link is written: the links are as they were.
        {"the tag roots' node refuses",
         [](tag_cluster & c, const names & wanted) {
             c.faults(c.owner_of(wanted[0]), [](node::node_faults & f) {
                 f.carried = {node::carried_fault::status,
                              1,
                              {EACCES, boost::system::generic_category()},
                              protocol::placeholder::put::number};
             });
         },
         0},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        tag_cluster c;
        ASSERT_EQ(set_tags(c.handle, {"g0"}, false), yvo_e_ok);
        // Two new tags whose links one node holds.
        const std::string first = tag_cluster::first_name("h", [&](const std::string & name) {
            return c.link_owner(name) != c.link_owner("g0") && c.owner_of(name) != c.link_owner(name);
        });
        const std::string second = tag_cluster::first_name("k", [&](const std::string & name) {
            return c.link_owner(name) == c.link_owner(first) && c.owner_of(name) != c.link_owner(first);
        });
        const names wanted{first, second};
        one.set(c, wanted);
        const yvo_error_t code = set_tags(c.handle, wanted, true);
        const auto [last_code, message] = last_error(c.handle);
        c.heal();
        if (one.code == 0) {
            EXPECT_TRUE(yvo::client::is_failure(code) && code != yvo_e_partial_failure)
                << fmt::format("0x{:08X} ", code) << message;
            EXPECT_EQ(c.tags_of("e"), (names{"g0"}));
        } else {
            EXPECT_EQ(code, one.code) << fmt::format("0x{:08X} ", code) << message;
            EXPECT_TRUE(contains(message, "without a transaction")) << message;
            EXPECT_TRUE(contains(message, "Read its tags")) << message;
        }
        c.expect_whole("e", {"g0", first, second});
    }
}

// The fast form runs one transaction, without an identity, ended once: a
// failure before any link was written rolls back the tag roots it wrote,
// and a node holding one that never confirms that rollback is named, the
// answer yvo_e_transaction_partial_failure. The roots stay (nothing takes
// back a request without an identity), the links are as they were, and the
// handle keeps no rollback to send again.
TEST(tag_outcome_faults, the_fast_form_names_a_node_that_missed_the_rollback_before_any_link)
{
    tag_cluster c;
    ASSERT_EQ(set_tags(c.handle, {"g0"}, false), yvo_e_ok);
    // Two new tags whose roots lie on two nodes, neither of them g0's
    // link's: the first root is written, the second refused.
    const std::string written = tag_cluster::first_name(
        "h", [&](const std::string & name) { return c.owner_of(name) != c.link_owner("g0"); });
    const std::string refused = tag_cluster::first_name("k", [&](const std::string & name) {
        return c.owner_of(name) != c.owner_of(written) && c.owner_of(name) != c.link_owner("g0");
    });
    c.faults(c.owner_of(refused), [](node::node_faults & f) {
        f.carried = {node::carried_fault::status,
                     1,
                     {EACCES, boost::system::generic_category()},
                     protocol::placeholder::put::number};
    });
    c.faults(c.owner_of(written), [](node::node_faults & f) {
        f.reply = {node::fault::drop, 1'000, {}, protocol::common::set_transaction_state::number};
    });
    const yvo_error_t code = set_tags(c.handle, {"g0", written, refused}, true);
    const auto [last_code, message] = last_error(c.handle);
    c.heal();
    EXPECT_EQ(code, yvo_e_transaction_partial_failure) << message;
    EXPECT_TRUE(contains(message, "has not confirmed the rollback")) << message;
    EXPECT_TRUE(yvo::api::live_client(c.handle)->rollbacks().empty());
    EXPECT_EQ(c.tags_of("e"), (names{"g0"}));
    c.expect_whole("e", {"g0", written, refused});
    yvo_entry_type_t type = yvo_entry_uninitialized;
    EXPECT_EQ(yvo_get_type(c.handle, written.c_str(), &type), yvo_e_ok);
    EXPECT_EQ(type, yvo_entry_tag);
}

// A node that applied the first sending of its part of an attach and closed
// unanswered: its part must reach the rollback that follows a later
// failure, as if that sending were the only one. Before, the list went out
// again on a fresh connection, the node answered "already tagged" for the
// link its first sending made, which was passed over and so never rolled
// back, and the failure that followed left the entry with one of the two
// tags it asked for.
TEST(tag_outcome_faults, an_attach_a_node_applied_and_lost_is_rolled_back_whole)
{
    tag_cluster c;
    ASSERT_EQ(yvo_attach_tag(c.handle, "e", "g0"), yvo_e_ok);
    // The node that holds the links of g1 and g2, and nothing else the
    // attach names.
    const std::size_t entry_node = c.owner_of("e");
    std::string g1;
    std::string g2;
    std::size_t faulty = 0;
    for (int k = 0; k < 1000 && g2.empty(); ++k) {
        g1 = fmt::format("m{}", k);
        faulty = c.link_owner(g1);
        if (faulty == entry_node || c.owner_of(g1) == faulty) continue;
        g2 = tag_cluster::first_name("n", [&](const std::string & name) {
            return c.owner_of(name) != faulty && c.link_owner(name) == faulty;
        });
    }
    // The connections to every node are in the handle's pool already, as
    // in a run: a listing asks every node.
    const char ** listed = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_get_tags(c.handle, "e", &listed, &count), yvo_e_ok);
    yvo_release(c.handle, listed);
    c.faults(faulty, [](node::node_faults & f) {
        f.reply = {node::fault::drop, 1, {}, protocol::tag::leaf_insert::number};
        // In a second sending of the list, the second link is refused.
        f.carried = {node::carried_fault::status, 1, {EIO, boost::system::generic_category()}, 0, 3};
    });
    const char * tags[] = {g1.c_str(), g2.c_str()};
    const yvo_error_t code = yvo_attach_tags(c.handle, "e", tags, 2);
    const auto [last_code, message] = last_error(c.handle);
    c.heal();
    EXPECT_TRUE(yvo::client::is_failure(code)) << message;
    if (code != yvo_e_transaction_partial_failure) {
        EXPECT_EQ(c.tags_of("e"), (names{"g0"})) << message;
    }
    c.expect_whole("e", {"g0", g1, g2});
}

// The entry "e" tagged g0; two new tags to set beside it, the first's link
// on a node that ends as the commit reaches it, both roots elsewhere.
struct commit_ending
{
    std::string first;
    std::string second;
    std::size_t ending = 0;
};

commit_ending end_at_the_commit(tag_cluster & c)
{
    EXPECT_EQ(set_tags(c.handle, {"g0"}, false), yvo_e_ok);
    commit_ending out;
    out.first = tag_cluster::first_name(
        "p", [&](const std::string & name) { return c.owner_of(name) != c.link_owner(name); });
    out.ending = c.link_owner(out.first);
    out.second = tag_cluster::first_name(
        "q", [&](const std::string & name) { return c.owner_of(name) != out.ending; });
    c.faults(out.ending, [](node::node_faults & f) {
        f.reply = {node::fault::end, 1, {}, protocol::common::set_transaction_state::number};
    });
    return out;
}

// A node that prepared its part and ended before the rollback came: the
// answer says that its part may stand, and the handle keeps the rollback and
// sends it again at its next call once the node is back, so that the change
// settles whole or not at all. Before, the node came back holding its part
// for good: the entry listed a tag that did not list it.
TEST(tag_outcome_faults, a_rollback_a_node_missed_reaches_it_when_it_is_back)
{
    tag_cluster c;
    const auto [first, second, ending] = end_at_the_commit(c);
    const yvo_error_t code = set_tags(c.handle, {"g0", first, second}, false);
    const auto [last_code, message] = last_error(c.handle);
    EXPECT_EQ(code, yvo_e_transaction_partial_failure) << message;
    EXPECT_TRUE(contains(message, "has not confirmed the rollback")) << message;
    c.heal();
    // The next call of the handle reaches the node first.
    const char ** listed = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(yvo_get_tags(c.handle, "e", &listed, &count), yvo_e_ok) << last_error(c.handle).second;
    yvo_release(c.handle, listed);
    EXPECT_EQ(c.tags_of("e"), (names{"g0"}));
    c.expect_whole("e", {"g0", first, second});
    EXPECT_EQ(c.nodes.entries(ending).open_transactions(), 0u);
}

// A rollback kept with a map of the ring taken while a node was out of it
// (a map that closes without the node) is sent, once the node is back, to
// a node that owns none of its entries, which answers that the ring is
// unstable; the next sending takes the ring as it stands and reaches the
// node. Found by the fault soak: after a node stopped and came back, a tag
// change answered that a node had not confirmed its rollback, and the
// handle kept sending that rollback to the wrong node for good.
TEST(tag_outcome_faults, a_rollback_kept_on_a_ring_without_a_node_reaches_it_once_it_is_back)
{
    tag_cluster c;
    const auto [first, second, ending] = end_at_the_commit(c);
    ASSERT_EQ(set_tags(c.handle, {"g0", first, second}, false), yvo_e_transaction_partial_failure)
        << last_error(c.handle).second;
    auto & kept = yvo::api::live_client(c.handle)->rollbacks();
    auto due = kept.take_due();
    ASSERT_EQ(due.size(), 1u);
    // The ring as the two other nodes made it while the node was away.
    auto & arcs = due.front().token.ring.arcs;
    ASSERT_EQ(arcs.size(), 3u);
    std::erase_if(
        arcs, [&](const yvo::chord::arc & arc) { return arc.center.endpoint == c.nodes.endpoint(ending); });
    ASSERT_EQ(arcs.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
        arcs[k].predecessor = arcs[k].successor = arcs[1 - k].center;
    ASSERT_TRUE(due.front().token.ring.complete());
    kept.put_back(std::move(due));
    c.heal();
    int ignored = 0;
    for (int call = 0; call < 3 && !kept.empty(); ++call)
        EXPECT_EQ(yvo_option_get_timeout(c.handle, &ignored), yvo_e_ok);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(c.nodes.entries(ending).open_transactions(), 0u);
    EXPECT_EQ(c.tags_of("e"), (names{"g0"}));
    c.expect_whole("e", {"g0", first, second});
}

// The rollback the handle sends again is lost on its way to the node that
// is back (the node never reads it), or its answer is: the node may still
// hold its part, so the handle keeps the rollback and sends it at its next
// calls until the node confirms it. Counted as delivered, it left the node's
// part standing for good: the entry listed a tag that did not list it.
TEST(tag_outcome_faults, a_rollback_sent_again_and_lost_is_kept_until_the_node_confirms_it)
{
    for (const auto lost : {node::fault::lose_request, node::fault::drop}) {
        SCOPED_TRACE(lost == node::fault::drop ? "the answer lost" : "the request lost");
        tag_cluster c;
        const auto [first, second, ending] = end_at_the_commit(c);
        ASSERT_EQ(set_tags(c.handle, {"g0", first, second}, false), yvo_e_transaction_partial_failure)
            << last_error(c.handle).second;
        auto & kept = yvo::api::live_client(c.handle)->rollbacks();
        ASSERT_FALSE(kept.empty());
        c.heal();
        // The sending again, and the replay of it on a fresh connection.
        c.faults(ending, [&](node::node_faults & f) {
            f.reply = {lost, 2, {}, protocol::common::set_transaction_state::number};
        });
        int ignored = 0;
        EXPECT_EQ(yvo_option_get_timeout(c.handle, &ignored), yvo_e_ok);
        EXPECT_FALSE(kept.empty()) << "a rollback the node did not confirm was counted as delivered";
        // A dropped answer's rollback was taken; a lost request's was not.
        EXPECT_EQ(c.nodes.entries(ending).open_transactions(), lost == node::fault::drop ? 0u : 1u);
        c.heal();
        // Any call sends it first; one that waited for the node makes the
        // next wait a pause. A minute, far past the pause, ends a wait for
        // a rollback the handle gave up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes{1};
        while (!kept.empty() && std::chrono::steady_clock::now() < until) {
            EXPECT_EQ(yvo_option_get_timeout(c.handle, &ignored), yvo_e_ok);
            if (!kept.empty()) std::this_thread::sleep_for(std::chrono::milliseconds{50});
        }
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(c.nodes.entries(ending).open_transactions(), 0u);
        EXPECT_EQ(c.tags_of("e"), (names{"g0"}));
        c.expect_whole("e", {"g0", first, second});
    }
}

// What a tag hands down follows the links that stand: a tag change that
// fails once the privileges went (copied onto the table for a new tag, or
// withdrawn for one taken off) and whose links were rolled back leaves the
// table what the tags it carries hand down, so that a later REVOKE on them
// reaches it.
TEST(tag_outcome_faults, a_failed_tag_change_leaves_what_the_tags_carried_hand_down)
{
    const struct
    {
        const char * what;
        // Whether s1 carries 'readers' before the change.
        bool carried;
        std::function<yvo_error_t(tag_cluster &)> change;
    } cases[] = {
        {"yvo_set_tags, a link refused", false,
         [](tag_cluster & c) {
             c.faults(c.link_owner("readers", "s1"), [](node::node_faults & f) {
                 f.carried = {node::carried_fault::status,
                              1,
                              {EIO, boost::system::generic_category()},
                              protocol::tag::leaf_insert::number};
             });
             const char * tags[] = {"readers"};
             return yvo_set_tags(c.handle, "s1", tags, 1);
         }},
        {"yvo_attach_tags, precommits refused", false,
         [](tag_cluster & c) {
             for (std::size_t at = 0; at < c.nodes.size(); ++at)
                 c.faults(at, [](node::node_faults & f) { f.refuse_precommit = yvo_e_internal_remote; });
             const char * tags[] = {"readers", "writers"};
             return yvo_attach_tags(c.handle, "s1", tags, 2);
         }},
        {"ATTACH TAGS, precommits refused", false,
         [](tag_cluster & c) {
             for (std::size_t at = 0; at < c.nodes.size(); ++at)
                 c.faults(at, [](node::node_faults & f) { f.refuse_precommit = yvo_e_internal_remote; });
             return run_query(c.handle, "ATTACH TAGS 'readers', 'writers' TO s1").code;
         }},
        {"yvo_detach_tags, precommits refused", true,
         [](tag_cluster & c) {
             for (std::size_t at = 0; at < c.nodes.size(); ++at)
                 c.faults(at, [](node::node_faults & f) { f.refuse_precommit = yvo_e_internal_remote; });
             const char * tags[] = {"readers", "writers"};
             return yvo_detach_tags(c.handle, "s1", tags, 2);
         }},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        tag_cluster c;
        // bob's security file, in a folder of its own: two runs of the tests
        // at once would otherwise write one file.
        const scratch_folder folder{"yvo-tag-outcomes"};
        for (const std::string & text :
             {"CREATE USER 'bob' UID 12 USER_SECURITY_FILE '" + (folder.path / "bob.json").string() + "'",
              std::string{"CREATE TABLE s1 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d"},
              std::string{"CREATE TABLE s2 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d"},
              std::string{"ATTACH TAGS 'readers', 'writers' TO s2"},
              std::string{"GRANT SELECT ON readers TO bob"},
              std::string{one.carried ? "ATTACH TAGS 'readers', 'writers' TO s1" : "SHOW TABLES"}})
            ASSERT_EQ(run_query(c.handle, text).code, yvo_e_ok)
                << text << ": " << last_error(c.handle).second;
        const auto inherited = [&] {
            for (const auto & row : run_query(c.handle, "SHOW GRANTS ON s1").rows)
                if (row.size() == 4 && row[1] == "12") return row[3];
            return std::string{"0"};
        };
        const std::string before = inherited();
        const yvo_error_t code = one.change(c);
        const auto [last_code, message] = last_error(c.handle);
        c.heal();
        EXPECT_TRUE(yvo::client::is_failure(code) && code != yvo_e_transaction_partial_failure) << message;
        EXPECT_EQ(c.tags_of("s1"), one.carried ? (names{"readers", "writers"}) : names{});
        EXPECT_EQ(inherited(), before);
        ASSERT_EQ(run_query(c.handle, "REVOKE SELECT ON readers FROM bob").code, yvo_e_ok);
        EXPECT_EQ(inherited(), "0");
    }
}

// The node that holds the link a tag change writes or takes off carries
// its request out only after the handle's time-out, once the rollback that
// followed reached it and found nothing to take back: the late request
// then stands, and no answer of that node can tell the handle beforehand.
// The answer says that the change may stand in part and how to find out;
// a plain failure, which says that nothing changed, must leave every link
// as it was. Found by the fault soak: yvo_attach_tag answered "Invalid
// reply" (another node's) and left a link whose tag did not list the entry.
TEST(tag_outcome_faults, a_link_write_carried_out_after_the_rollback_is_answered_as_may_stand)
{
    const auto insert = protocol::tag::leaf_insert::number;
    const auto removal = protocol::common::remove::number;
    // The list form of a call, given the one tag.
    const auto one_of_a_list =
        [](yvo_error_t (*call)(yvo_handle_t, const char *, const char * const *, std::size_t)) {
            return [call](yvo_handle_t h, const std::string & tag) {
                const char * tags[] = {tag.c_str()};
                return call(h, "e", tags, 1);
            };
        };
    const struct
    {
        const char * what;
        // Whether the entry carries the tag before the call.
        bool carried;
        std::uint16_t late;
        std::function<yvo_error_t(yvo_handle_t, const std::string &)> change;
    } cases[] = {
        {"yvo_attach_tag", false, insert,
         [](yvo_handle_t h, const std::string & tag) { return yvo_attach_tag(h, "e", tag.c_str()); }},
        {"yvo_attach_tags", false, insert, one_of_a_list(&yvo_attach_tags)},
        {"yvo_set_tags", false, insert,
         [](yvo_handle_t h, const std::string & tag) {
             return set_tags(h, {"g0", tag}, false);
         }},
        {"yvo_set_tags_fast", false, insert,
         [](yvo_handle_t h, const std::string & tag) {
             return set_tags(h, {"g0", tag}, true);
         }},
        {"yvo_detach_tag", true, removal,
         [](yvo_handle_t h, const std::string & tag) { return yvo_detach_tag(h, "e", tag.c_str()); }},
        {"yvo_detach_tags", true, removal, one_of_a_list(&yvo_detach_tags)},
        {"yvo_set_tags taking the tag off", true, removal,
         [](yvo_handle_t h, const std::string &) { return set_tags(h, {"g0"}, false); }},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        tag_cluster c;
        ASSERT_EQ(yvo_attach_tag(c.handle, "e", "g0"), yvo_e_ok);
        // A tag whose link lies on a node that holds neither the entry nor
        // the tag's root, nor g0's link.
        const std::string tag = tag_cluster::first_name("t", [&](const std::string & name) {
            const std::size_t at = c.link_owner(name);
            return at != c.owner_of("e") && at != c.owner_of(name) && at != c.link_owner("g0");
        });
        if (one.carried) {
            ASSERT_EQ(yvo_attach_tag(c.handle, "e", tag.c_str()), yvo_e_ok);
        }
        const names before = c.tags_of("e");
        c.faults(c.link_owner(tag), [&](node::node_faults & f) {
            f.reply = {node::fault::late_request, 1, std::chrono::milliseconds{3 * calls_timeout_ms},
                       one.late};
        });
        const yvo_error_t code = one.change(c.handle, tag);
        const auto [last_code, message] = last_error(c.handle);
        // Lifting the fault waits for the request held on its way.
        c.heal();
        EXPECT_TRUE(yvo::client::is_failure(code)) << message;
        if (code == yvo_e_partial_failure || code == yvo_e_transaction_partial_failure) {
            EXPECT_TRUE(contains(message, "tags before making the call again")) << message;
        } else {
            EXPECT_EQ(c.tags_of("e"), before)
                << fmt::format("0x{:08X} ", code) << message << ": a plain failure changed the tags";
            c.expect_whole("e", {"g0", tag});
        }
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// An attach whose commit one node (the tag root's) never received answers
// that it may stand, and stands: the other node's commit decided it. A later
// attach of the same tag that fails and is rolled back must leave the root,
// which the first attach made and its other links need. Before, the node
// that missed the commit held that attach open, the second one took the
// root over as new and its rollback took it away: the entry listed the tag
// and the tag listed nothing (found by the fault soak, seeds 462817888 and
// 7420, enciphered).
TEST(tag_outcome_faults, a_root_whose_commit_a_node_missed_stays_past_a_later_rollback)
{
    tag_cluster c;
    // A tag whose root and link with "e" lie on two nodes: a commit in two
    // phases, the root's node losing the commit once its precommit went.
    const std::string tag = tag_cluster::first_name(
        "r", [&](const std::string & name) { return c.owner_of(name) != c.link_owner(name); });
    c.faults(c.owner_of(tag), [](node::node_faults & f) {
        f.reply = {node::fault::lose_request, 1'000, {}, protocol::common::set_transaction_state::number, 1};
    });
    const yvo_error_t attached = yvo_attach_tag(c.handle, "e", tag.c_str());
    const auto [attached_code, attached_message] = last_error(c.handle);
    c.heal();
    ASSERT_EQ(attached, yvo_e_transaction_partial_failure) << attached_message;
    ASSERT_EQ(c.tags_of("e"), (names{tag}));
    // The second attach names a missing entry: refused, rolled back whole.
    const yvo_error_t refused = yvo_attach_tag(c.handle, "missing", tag.c_str());
    EXPECT_EQ(refused, yvo_e_alias_not_found) << last_error(c.handle).second;
    EXPECT_EQ(c.tags_of("e"), (names{tag}));
    EXPECT_EQ(c.tagged(tag), (names{"e"}));
    c.expect_whole("e", {tag});
}

} // namespace YVO_FILE_ID
