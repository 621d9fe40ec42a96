// Writes and tag changes whose node applied them while the answer went
// wrong, on a test cluster of three nodes with faults set by protocol
// message. Each case is judged by the rule the headers give: 0 means the
// change was made once; a "may have" answer (yvo_e_partial_failure,
// yvo_e_transaction_partial_failure) means once or not at all, and says
// what is known; any other failure means nothing changed. Each prints the
// code, the message and the state read back once the faults are gone.

#include "errors/result_code.hpp"
#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/string_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr int calls_timeout_ms = 1'000;

struct three_nodes : connected_cluster
{
    three_nodes() : connected_cluster{3}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, calls_timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, calls_timeout_ms), yvo_e_ok);
    }

    std::string endpoint_of(std::size_t index) const
    {
        return "127.0.0.1:" + std::to_string(nodes.endpoint(index).port());
    }

    // Every node whole again: no fault, none silent or refusing.
    void heal()
    {
        nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes) {
                one.reply = {};
                one.carried = {};
                one.silent = false;
            }
        });
        for (std::size_t k = 0; k < nodes.size(); ++k)
            nodes.set_refusing(k, false);
    }
};

// What a node does with the request it applies, in place of answering it.
struct applied_fault
{
    const char * what;
    std::function<void(node::node_faults &, std::uint16_t message)> set;
};

const applied_fault applied_faults[] = {
    {"reply dropped",
     [](node::node_faults & f, std::uint16_t message) {
         f.reply = {node::fault::drop, 1, {}, message};
     }},
    {"reply of another kind",
     [](node::node_faults & f, std::uint16_t message) {
         f.reply = {node::fault::wrong_reply, 1, {}, message};
     }},
    {"reply past the time-out",
     [](node::node_faults & f, std::uint16_t message) {
         f.reply = {node::fault::delay, 1, milliseconds{3 * calls_timeout_ms / 2}, message};
     }},
    {"reply a byte too long",
     [](node::node_faults & f, std::uint16_t message) {
         f.carried = {node::carried_fault::extra_byte, 1, {}, message};
     }},
    {"node ends after applying",
     [](node::node_faults & f, std::uint16_t message) {
         f.reply = {node::fault::end, 1, {}, message};
     }},
};

// The answer of a call the node applied: a success, or "may have" with the
// node named; never a failure, which would say that nothing changed.
void expect_applied_answer(three_nodes & c, std::size_t at, yvo_error_t code, const std::string & message,
                           yvo_error_t may_have)
{
    if (code == yvo_e_ok) return;
    EXPECT_EQ(code, may_have) << message;
    EXPECT_NE(message.find("may have been"), std::string::npos) << message;
    EXPECT_NE(message.find(c.endpoint_of(at)), std::string::npos) << message;
}

std::string integer_text(three_nodes & c, const char * alias)
{
    std::int64_t value = 0;
    const yvo_error_t code = yvo_int_get(c.handle, alias, &value);
    return code == yvo_e_ok ? std::to_string(value) : "missing";
}

std::string blob_text(three_nodes & c, const char * alias)
{
    const void * content = nullptr;
    std::size_t size = 0;
    if (yvo_blob_get(c.handle, alias, &content, &size) != yvo_e_ok) return "missing";
    std::string text{static_cast<const char *>(content), size};
    yvo_release(c.handle, content);
    return text;
}

// The value the owner of `alias` stores, as a text: the entries that only
// the PUT statement writes (doubles, strings, times), which the flat
// interface has no call to read.
std::string stored_text(three_nodes & c, const char * alias)
{
    return c.nodes.entries(c.owner_of(alias)).with_contents([&](auto & store) -> std::string {
        const auto found = store.entries.find(alias);
        if (found == store.entries.end()) return "missing";
        const auto & entry = found->second;
        if (entry.type == 10) return std::to_string(entry.floating);
        if (entry.type == 11)
            return std::to_string(entry.time.tv_sec) + "." + std::to_string(entry.time.tv_nsec);
        return entry.bytes;
    });
}

// The writes of integer.h and blob.h, and the PUT statement of every kind of
// entry, each with the state it starts from and the one it leaves once.
struct entry_write
{
    const char * what;
    std::uint16_t message;
    const char * alias;
    // Makes the state before the call.
    std::function<void(three_nodes &)> before;
    std::function<yvo_error_t(three_nodes &)> call;
    std::function<std::string(three_nodes &)> state;
    const char * after;
    // A creation, sent once whatever its answer met: a second sending would
    // find the entry the first made and be refused.
    bool creates = false;
};

yvo_error_t put_statement(three_nodes & c, const char * text)
{
    return run_query(c.handle, text).code;
}

const entry_write entry_writes[] = {
    {"yvo_int_add", protocol::integer::add::number, "i",
     [](three_nodes & c) { ASSERT_EQ(yvo_int_put(c.handle, "i", 100, yvo_never_expires), yvo_e_ok); },
     [](three_nodes & c) {
         std::int64_t result = 0;
         return yvo_int_add(c.handle, "i", 5, &result);
     },
     [](three_nodes & c) { return integer_text(c, "i"); }, "105"},
    {"yvo_int_put", protocol::integer::put::number, "i", [](three_nodes &) {},
     [](three_nodes & c) { return yvo_int_put(c.handle, "i", 7, yvo_never_expires); },
     [](three_nodes & c) { return integer_text(c, "i"); }, "7", true},
    {"yvo_int_update", protocol::integer::update::number, "i",
     [](three_nodes & c) { ASSERT_EQ(yvo_int_put(c.handle, "i", 100, yvo_never_expires), yvo_e_ok); },
     [](three_nodes & c) { return yvo_int_update(c.handle, "i", 7, yvo_never_expires); },
     [](three_nodes & c) { return integer_text(c, "i"); }, "7"},
    {"yvo_blob_put", protocol::blob::put::number, "b", [](three_nodes &) {},
     [](three_nodes & c) { return yvo_blob_put(c.handle, "b", "new", 3, yvo_never_expires); },
     [](three_nodes & c) { return blob_text(c, "b"); }, "new", true},
    {"PUT INTEGER", protocol::integer::put::number, "i", [](three_nodes &) {},
     [](three_nodes & c) { return put_statement(c, "PUT INTEGER i 7"); },
     [](three_nodes & c) { return integer_text(c, "i"); }, "7", true},
    {"PUT BLOB", protocol::blob::put::number, "b", [](three_nodes &) {},
     [](three_nodes & c) { return put_statement(c, "PUT BLOB b 'new'"); },
     [](three_nodes & c) { return blob_text(c, "b"); }, "new", true},
    {"PUT DOUBLE", protocol::double_::put::number, "d", [](three_nodes &) {},
     [](three_nodes & c) { return put_statement(c, "PUT DOUBLE d 2.5"); },
     [](three_nodes & c) { return stored_text(c, "d"); }, "2.500000", true},
    {"PUT STRING", protocol::string::put::number, "s", [](three_nodes &) {},
     [](three_nodes & c) { return put_statement(c, "PUT STRING s 'new'"); },
     [](three_nodes & c) { return stored_text(c, "s"); }, "new", true},
    {"PUT TIMESTAMP", protocol::timestamp::put::number, "ts", [](three_nodes &) {},
     [](three_nodes & c) { return put_statement(c, "PUT TIMESTAMP ts 2024-01-15T10:00:00"); },
     [](three_nodes & c) { return stored_text(c, "ts"); }, "1705312800.0", true},
    {"yvo_blob_update", protocol::blob::update::number, "b",
     [](three_nodes & c) { ASSERT_EQ(yvo_blob_put(c.handle, "b", "old", 3, yvo_never_expires), yvo_e_ok); },
     [](three_nodes & c) { return yvo_blob_update(c.handle, "b", "new", 3, yvo_never_expires); },
     [](three_nodes & c) { return blob_text(c, "b"); }, "new"},
    {"yvo_blob_get_and_update", protocol::blob::get_and_update::number, "b",
     [](three_nodes & c) { ASSERT_EQ(yvo_blob_put(c.handle, "b", "old", 3, yvo_never_expires), yvo_e_ok); },
     [](three_nodes & c) {
         const void * content = nullptr;
         std::size_t size = 0;
         const yvo_error_t code =
             yvo_blob_get_and_update(c.handle, "b", "new", 3, yvo_never_expires, &content, &size);
         yvo_release(c.handle, content);
         return code;
     },
     [](three_nodes & c) { return blob_text(c, "b"); }, "new"},
    {"yvo_blob_compare_and_swap", protocol::blob::compare_and_swap::number, "b",
     [](three_nodes & c) { ASSERT_EQ(yvo_blob_put(c.handle, "b", "old", 3, yvo_never_expires), yvo_e_ok); },
     [](three_nodes & c) {
         const void * content = nullptr;
         std::size_t size = 0;
         const yvo_error_t code =
             yvo_blob_compare_and_swap(c.handle, "b", "new", 3, "old", 3, yvo_never_expires, &content, &size);
         yvo_release(c.handle, content);
         return code;
     },
     [](three_nodes & c) { return blob_text(c, "b"); }, "new"},
};

// The node applies the write and its answer is lost, unreadable or late:
// the call answers success or "may have", never a failure that says the
// entry is as it was, and the node applied it once; a creation went once.
// Found by the generated fault schedules: yvo_int_add answered 0xD200000F,
// 0xA3000031 or 0xD200000A while the integer read 105 (was 100, add 5),
// yvo_blob_put 0xD200000F with the blob written; PUT DOUBLE, STRING and
// TIMESTAMP the same codes and 0xD300000E with the entry made, and, sent
// again by the stabilization wait, 0xB1000009 for the entry the first
// sending made.
TEST(write_outcomes, an_entry_write_the_node_applied_answers_success_or_may_have)
{
    for (const auto & write : entry_writes)
        for (const auto & fault : applied_faults) {
            SCOPED_TRACE(std::string{write.what} + ", " + fault.what);
            three_nodes c;
            write.before(c);
            const std::size_t at = c.owner_of(write.alias);
            c.nodes.change_faults(
                [&](node::fault_switches & f) { fault.set(f.nodes.at(at), write.message); });
            const yvo_error_t code = write.call(c);
            const std::string message = last_error(c.handle).second;
            c.heal();
            const std::string after = write.state(c);
            std::printf("%s, %s: 0x%08X \"%s\"; after: %s\n", write.what, fault.what, code, message.c_str(),
                        after.c_str());

            expect_applied_answer(c, at, code, message, yvo_e_partial_failure);
            EXPECT_EQ(after, write.after) << "the node applied the write once";
            if (write.creates) {
                EXPECT_EQ(c.sent(write.message).size(), 1u) << "the creation went once";
            }
        }
}

// A write the node refused, or one that never reached a node, changed
// nothing and says so with the node's or the connection's code.
TEST(write_outcomes, an_entry_write_that_changed_nothing_answers_a_plain_failure)
{
    {
        three_nodes c;
        ASSERT_EQ(yvo_int_put(c.handle, "i", 100, yvo_never_expires), yvo_e_ok);
        EXPECT_EQ(yvo_int_put(c.handle, "i", 7, yvo_never_expires), yvo_e_alias_already_exists);
        EXPECT_EQ(integer_text(c, "i"), "100");
    }
    {
        three_nodes c;
        ASSERT_EQ(yvo_int_put(c.handle, "i", 100, yvo_never_expires), yvo_e_ok);
        const std::size_t at = c.owner_of("i");
        c.nodes.set_refusing(at, true);
        const yvo_error_t code = yvo_int_add(c.handle, "i", 5, nullptr);
        const std::string message = last_error(c.handle).second;
        c.heal();
        EXPECT_NE(code, yvo_e_partial_failure) << message;
        EXPECT_TRUE(yvo::client::is_failure(code)) << message;
        EXPECT_EQ(integer_text(c, "i"), "100");
    }
}

// What a commit or a removal's own answer meets.
struct removal_fault
{
    const char * what;
    std::uint16_t message;
    node::fault kind;
};

const removal_fault removal_faults[] = {
    {"the node ends after applying the commit", protocol::common::set_transaction_state::number,
     node::fault::end},
    {"the commit held until the call returned", protocol::common::set_transaction_state::number,
     node::fault::freeze},
    {"the commit's answer late", protocol::common::set_transaction_state::number, node::fault::delay},
    {"the removal's answer lost", protocol::common::remove::number, node::fault::drop},
    {"the removal's answer late", protocol::common::remove::number, node::fault::delay},
    {"the removal carried out after its time-out", protocol::common::remove::number,
     node::fault::late_request},
};

// yvo_remove of an entry whose only participant met a fault at the commit
// or at the removal: a success means gone, "may have" (0xB200002C, the node
// named) gone or not, any other failure means the entry is still there.
// Found by the generated fault schedules: the node applied the commit and
// stopped, and the call answered 0xD300000E "Connection refused." with the
// entry gone; the commit held until the call returned gave 0xD200000A, the
// entry gone once the node resumed; a removal held on its way past the
// time-out answered 0xD200000A, carried out after the rollback.
TEST(write_outcomes, a_removal_whose_commit_or_answer_went_wrong_answers_what_it_did)
{
    for (const auto & fault : removal_faults) {
        SCOPED_TRACE(fault.what);
        three_nodes c;
        ASSERT_EQ(yvo_int_put(c.handle, "i", 100, yvo_never_expires), yvo_e_ok);
        const std::size_t at = c.owner_of("i");
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(at).reply = {fault.kind, 1, milliseconds{3 * calls_timeout_ms / 2}, fault.message};
        });
        const yvo_error_t code = yvo_remove(c.handle, "i");
        const std::string message = last_error(c.handle).second;
        c.heal();
        EXPECT_TRUE(c.nodes.wait_for_requests_on_their_way(milliseconds{10 * calls_timeout_ms}));
        const std::string after = integer_text(c, "i");
        std::printf("yvo_remove, %s: 0x%08X \"%s\"; after: %s\n", fault.what, code, message.c_str(),
                    after.c_str());

        if (code == yvo_e_ok) {
            EXPECT_EQ(after, "missing");
        } else if (code == yvo_e_transaction_partial_failure || code == yvo_e_partial_failure) {
            EXPECT_NE(message.find(c.endpoint_of(at)), std::string::npos) << message;
        } else {
            EXPECT_EQ(after, "100") << "a failure removed nothing: " << message;
        }
    }
}

// When the owner of the entry stops refusing connections, during a
// yvo_remove whose other steps another node's trickling answer holds.
struct owner_stop
{
    const char * what;
    // A byte of that node's first answer every so often.
    milliseconds trickle;
    // From 1 ms into the call; otherwise once the owner took the removal of
    // the entry's tag links, before the commit.
    bool at_once;
};

const owner_stop owner_stops[] = {
    {"at 1 ms, a byte every 1 ms", milliseconds{1}, true},
    {"at 1 ms, a byte every 5 ms", milliseconds{5}, true},
    {"at 1 ms, a byte every 20 ms", milliseconds{20}, true},
    {"before the commit, a byte every 5 ms", milliseconds{5}, false},
};

// yvo_remove of a string entry whose owner stops (refusing every connection
// for 2.5 s) during the call. Found by outside fault schedules: the owner
// removed the entry when the removal came, then refused the commit, and the
// call answered 0xD300000E "Connection refused." with the entry gone (as
// here on main before the commit, and at 1 ms in some runs). Judged as the
// header says: a success means gone, "may have" (naming what is known) gone
// or not, any other failure means the entry is still there; a rollback the
// answer says the handle sends again puts the entry back at its next call.
TEST(write_outcomes, a_removal_whose_owner_stops_during_the_call_answers_what_it_did)
{
    for (const auto & stop : owner_stops) {
        SCOPED_TRACE(stop.what);
        three_nodes c;
        ASSERT_EQ(run_query(c.handle, "PUT STRING s 'kept'").code, yvo_e_ok) << last_error(c.handle).second;
        const std::size_t owner = c.owner_of("s");
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at((owner + 2) % 3).reply = {node::fault::trickle, 1, stop.trickle};
        });
        const auto took_links = [&] {
            return std::ranges::any_of(c.sent(protocol::common::remove_by_affix::number),
                                       [&](const auto & logged) { return logged.node == owner; });
        };
        std::atomic<bool> called{false};
        std::thread stopping{[&] {
            // A hang bound: the call ends within a few time-outs.
            for (int k = 0; k < 20'000 && !stop.at_once && !took_links() && !called; ++k)
                std::this_thread::sleep_for(milliseconds{1});
            std::this_thread::sleep_for(milliseconds{1});
            c.nodes.set_refusing(owner, true);
            std::this_thread::sleep_for(milliseconds{2'500});
            c.nodes.set_refusing(owner, false);
        }};
        const yvo_error_t code = yvo_remove(c.handle, "s");
        called = true;
        const std::string message = last_error(c.handle).second;
        stopping.join();
        c.heal();
        EXPECT_TRUE(c.nodes.wait_for_requests_on_their_way(milliseconds{10 * calls_timeout_ms}));
        const std::string after = stored_text(c, "s");
        std::printf("yvo_remove, the owner stopping %s: 0x%08X \"%s\"; after: %s\n", stop.what, code,
                    message.c_str(), after.c_str());
        if (code == yvo_e_ok) {
            EXPECT_EQ(after, "missing");
        } else if (code != yvo_e_transaction_partial_failure && code != yvo_e_partial_failure) {
            EXPECT_EQ(after, "kept") << "a failure removed nothing: " << message;
        }
        if (message.find("The handle sends the rollback again at its next calls") != std::string::npos) {
            EXPECT_EQ(integer_text(c, "other"), "missing");
            EXPECT_EQ(stored_text(c, "s"), "kept") << message;
        }
    }
}

std::vector<std::string> listed(three_nodes & c,
                                const std::function<yvo_error_t(const char ***, std::size_t *)> & list)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    std::vector<std::string> out;
    if (list(&names, &count) != yvo_e_ok) return {"unreadable"};
    for (std::size_t k = 0; k < count; ++k)
        out.emplace_back(names[k]);
    yvo_release(c.handle, names);
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<std::string> all_tags = {"g0", "g1", "g2"};

// The tags the entry lists, each once; a tag that lists the entry and is
// not listed by it (or the other way round) is named after "!".
std::string tag_state(three_nodes & c, const char * entry)
{
    const auto carried = listed(c, [&](const char *** names, std::size_t * count) {
        return yvo_get_tags(c.handle, entry, names, count);
    });
    std::string text;
    for (const auto & tag : all_tags) {
        const auto tagged = listed(c, [&](const char *** names, std::size_t * count) {
            return yvo_get_tagged(c.handle, tag.c_str(), names, count);
        });
        const bool lists_tag = std::ranges::find(carried, tag) != carried.end();
        const bool listed_by_tag = std::ranges::find(tagged, std::string{entry}) != tagged.end();
        if (lists_tag != listed_by_tag) text += "!";
        if (lists_tag || listed_by_tag) text += tag + " ";
    }
    return text.empty() ? "none" : text.substr(0, text.size() - 1);
}

// yvo_remove of a tagged entry whose links, removed by suffix on every node,
// meet a node that fails: the removal of the entry rolls back, but the
// links other nodes removed are gone. The answer says so (done in part, or
// "may have"), never a failure that says nothing changed. Found by the fault
// soak (seeds 131003 and 131004): 0xD200000F and 0xD300000E with the entry
// kept and some of its tags gone.
TEST(write_outcomes, a_removal_whose_tag_links_went_in_part_says_so)
{
    const node::fault faults[] = {node::fault::drop, node::fault::end};
    for (const auto kind : faults)
        for (std::size_t at = 0; at < 3; ++at) {
            SCOPED_TRACE("node " + std::to_string(at) + (kind == node::fault::drop ? " drops" : " ends"));
            three_nodes c;
            ASSERT_EQ(yvo_int_put(c.handle, "i", 100, yvo_never_expires), yvo_e_ok);
            const char * tags[] = {"g0", "g1", "g2"};
            ASSERT_EQ(yvo_attach_tags(c.handle, "i", tags, 3), yvo_e_ok);
            c.nodes.change_faults([&](node::fault_switches & f) {
                f.nodes.at(at).reply = {kind, 1, {}, protocol::common::remove_by_affix::number};
            });
            const yvo_error_t code = yvo_remove(c.handle, "i");
            const std::string message = last_error(c.handle).second;
            c.heal();
            const std::string after = integer_text(c, "i") + ", tags: " + tag_state(c, "i");
            std::printf("yvo_remove of a tagged entry, node %zu %s: 0x%08X \"%s\"; after: %s\n", at,
                        kind == node::fault::drop ? "drops" : "ends", code, message.c_str(), after.c_str());

            if (code == yvo_e_ok) {
                EXPECT_EQ(after, "missing, tags: none");
            } else if (code == yvo_e_partial_failure) {
                EXPECT_NE(message.find("Removing entry 'i': removing its tag links failed ("),
                          std::string::npos)
                    << message;
            } else if (code != yvo_e_transaction_partial_failure) {
                EXPECT_EQ(after, "100, tags: g0 g1 g2") << "a failure changed nothing: " << message;
            }
        }
}

// A change of an entry's tags, with the state before it and the one it asks.
struct tag_change
{
    const char * what;
    const char * before;
    std::function<yvo_error_t(three_nodes &)> call;
    const char * after;
};

const tag_change tag_changes[] = {
    {"ATTACH TAGS", "g0",
     [](three_nodes & c) { return run_query(c.handle, "ATTACH TAGS 'g1', 'g2' TO td").code; }, "g0 g1 g2"},
    {"DETACH TAGS", "g0 g1 g2",
     [](three_nodes & c) { return run_query(c.handle, "DETACH TAGS 'g1', 'g2' FROM td").code; }, "g0"},
    {"yvo_set_tags", "g0",
     [](three_nodes & c) {
         const char * tags[] = {"g1", "g2"};
         return yvo_set_tags(c.handle, "td", tags, 2);
     },
     "g1 g2"},
};

// What one node does with its part of a tag change's transaction: the
// first list it is sent that begins with `message` (a tag root, a link, a
// link's removal) meets the fault, or the commit does.
struct tag_fault
{
    const char * what;
    node::fault kind;
    milliseconds delay;
    std::uint16_t message;
    // The state changes passed before: 1 for the commit after a precommit.
    std::uint32_t skip = 0;
};

constexpr auto root_put = protocol::placeholder::put::number;
constexpr auto link_insert = protocol::tag::leaf_insert::number;
constexpr auto link_removal = protocol::common::remove::number;
constexpr auto state_change = protocol::common::set_transaction_state::number;

const tag_fault tag_faults[] = {
    {"a tag root's reply 1.3 s late", node::fault::delay, milliseconds{1'300}, root_put},
    {"a link's reply 1.3 s late", node::fault::delay, milliseconds{1'300}, link_insert},
    {"a link removal's reply 1.3 s late", node::fault::delay, milliseconds{1'300}, link_removal},
    {"a tag root's reply one too long", node::fault::long_reply, {}, root_put},
    {"a link's reply one too long", node::fault::long_reply, {}, link_insert},
    {"a link removal's reply one too long", node::fault::long_reply, {}, link_removal},
    {"a tag root's reply dropped", node::fault::drop, {}, root_put},
    {"a link's reply dropped", node::fault::drop, {}, link_insert},
    {"a link removal's reply dropped", node::fault::drop, {}, link_removal},
    {"its first state change held past the call", node::fault::freeze, {}, state_change},
    {"it ends after applying its first state change", node::fault::end, {}, state_change},
    {"the commit held past the call", node::fault::freeze, {}, state_change, 1},
    {"it ends after applying the commit", node::fault::end, {}, state_change, 1},
};

// ATTACH TAGS, DETACH TAGS and yvo_set_tags, one node meeting a fault in
// their transaction: the answer tells the truth (a success made the change,
// a failure changed nothing, "may have" names what is known), and no tag
// link is left half made: the entry lists a tag exactly when the tag lists
// the entry. Found by the generated fault schedules: with the commit held,
// 0xD200000A with the tags changed; yvo_set_tags(td, [g1, g2]) with one
// node's reply unreadable, 0xA3000031 and td without any tag; ATTACH with
// one node's reply 1.3 s late, 0xD200000A, td listing g2 while g2 did not
// list td. A case whose fault no request met is passed over. A node that
// ends once it applied its precommit cannot be told to roll back before the
// call returns: the answer names it, and its part stands until it is.
TEST(write_outcomes, a_tag_change_answers_what_it_did_and_leaves_no_half_link)
{
    std::size_t met = 0;
    for (const auto & change : tag_changes)
        for (const auto & fault : tag_faults)
            for (std::size_t at = 0; at < 3; ++at) {
                SCOPED_TRACE(std::string{change.what} + ", node " + std::to_string(at) + ": " + fault.what);
                three_nodes c;
                const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                           {"v", yvo_ts_column_int64, nullptr}};
                ASSERT_EQ(yvo_ts_create_ex(c.handle, "td", 60'000, columns, 2, 0), yvo_e_ok);
                const std::string before = change.before;
                const std::string first_tags = before == "g0" ? "'g0'" : "'g0', 'g1', 'g2'";
                ASSERT_EQ(run_query(c.handle, "ATTACH TAGS " + first_tags + " TO td").code, yvo_e_ok);
                ASSERT_EQ(tag_state(c, "td"), before);
                c.nodes.change_faults([&](node::fault_switches & f) {
                    f.nodes.at(at).reply = {fault.kind, 1, fault.delay, fault.message, fault.skip};
                });
                const yvo_error_t code = change.call(c);
                const std::string message = last_error(c.handle).second;
                bool spent = false;
                c.nodes.change_faults(
                    [&](node::fault_switches & f) { spent = f.nodes.at(at).reply.times == 0; });
                c.heal();
                if (!spent) continue;
                ++met;
                const std::string after = tag_state(c, "td");
                std::printf("%s, node %zu, %s: 0x%08X \"%s\"; after: %s\n", change.what, at, fault.what, code,
                            message.c_str(), after.c_str());

                // Only a node that ended holding its part, and that the answer
                // names as not having confirmed the rollback, may leave a
                // link half made until it is told to roll back.
                const bool part_may_stand =
                    code == yvo_e_transaction_partial_failure &&
                    message.find("but node " + c.endpoint_of(at) + " (") != std::string::npos &&
                    message.find("has not confirmed the rollback: its part of the changes may stand.") !=
                        std::string::npos;
                if (!part_may_stand) {
                    EXPECT_EQ(after.find('!'), std::string::npos) << "a link half made: " << after;
                }
                if (code == yvo_e_ok) {
                    EXPECT_EQ(after, change.after);
                } else if (code == yvo_e_transaction_partial_failure) {
                    EXPECT_NE(message.find("127.0.0.1:"), std::string::npos) << message;
                } else {
                    EXPECT_EQ(after, before) << "a failure changed nothing: " << message;
                }
            }
    EXPECT_GT(met, 30u) << "the faults meet the changes";
}

// The time to live a table holds, in seconds; "unreadable" when it cannot be
// read.
std::string ttl_of(three_nodes & c)
{
    yvo_ts_metadata_t * metadata = nullptr;
    if (yvo_ts_get_metadata(c.handle, "td", &metadata) != yvo_e_ok) return "unreadable";
    const std::string text = std::to_string(metadata->ttl / 1000);
    yvo_release(c.handle, metadata);
    return text;
}

// ALTER TABLE ... SET TTL and yvo_ts_set_ttl applied by the node that holds the table, its
// answer lost or unreadable (once, or for the request sent again too): the
// statement reads the definition again and answers success when the time to
// live is the one it asked, or "may have" with the node named; never a
// failure that says nothing was changed. Found by the generated fault
// schedules: 0xA3000031 with the time to live set, where ADD, DROP and RENAME
// COLUMN are sent again and judged by the definition; and by the fault soak
// (seed 3697502615, operation 164): the node ended once it applied the
// request, the attempts after it met a refused connection, and
// yvo_ts_set_ttl answered 0xD300000E with the time to live set.
TEST(write_outcomes, set_ttl_whose_answer_cannot_be_read_answers_what_it_did)
{
    struct ttl_fault
    {
        const char * what;
        std::function<void(node::node_faults &)> set;
    };
    constexpr auto alter = protocol::ts::alter_root::number;
    const ttl_fault faults[] = {
        {"bare result",
         [](node::node_faults & f) {
             f.carried = {node::carried_fault::bare_result, 1, {}, alter};
         }},
        {"bare result x2",
         [](node::node_faults & f) {
             f.carried = {node::carried_fault::bare_result, 2, {}, alter};
         }},
        {"extra byte x2",
         [](node::node_faults & f) {
             f.carried = {node::carried_fault::extra_byte, 2, {}, alter};
         }},
        {"wrong request id",
         [](node::node_faults & f) {
             f.carried = {node::carried_fault::wrong_request_id, 1, {}, alter};
         }},
        {"reply dropped",
         [](node::node_faults & f) {
             f.reply = {node::fault::drop, 1, {}, alter};
         }},
        {"reply late",
         [](node::node_faults & f) {
             f.reply = {node::fault::delay, 1, milliseconds{3 * calls_timeout_ms / 2}, alter};
         }},
        {"node ends after applying",
         [](node::node_faults & f) {
             f.reply = {node::fault::end, 1, {}, alter};
         }},
    };
    for (const bool statement : {true, false})
        for (const auto & fault : faults) {
            const char * call = statement ? "SET TTL" : "yvo_ts_set_ttl";
            SCOPED_TRACE(std::string{call} + ", " + fault.what);
            three_nodes c;
            const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                       {"v", yvo_ts_column_int64, nullptr}};
            ASSERT_EQ(yvo_ts_create_ex(c.handle, "td", 60'000, columns, 2, 0), yvo_e_ok);
            const std::size_t at = c.owner_of("td");
            c.nodes.change_faults([&](node::fault_switches & f) { fault.set(f.nodes.at(at)); });
            const yvo_error_t code = statement ? run_query(c.handle, "ALTER TABLE td SET TTL = 1h").code
                                               : yvo_ts_set_ttl(c.handle, "td", 3'600'000);
            const std::string message = last_error(c.handle).second;
            c.heal();
            const std::string after = ttl_of(c);
            std::printf("%s, %s: 0x%08X \"%s\"; after: %s\n", call, fault.what, code, message.c_str(),
                        after.c_str());

            // The node applied the change; a statement that rolled its
            // transaction back took it back with it, as a cluster node
            // drops a definition change at the rollback.
            const auto ends = c.nodes.tables().definition_change_ends("td");
            const bool rolled_back =
                std::ranges::any_of(ends, [](const auto & end) { return !end.committed; });
            EXPECT_EQ(after, rolled_back ? "0" : "3600") << "the node applied the change";
            if (code != yvo_e_ok) {
                EXPECT_TRUE(code == yvo_e_partial_failure || code == yvo_e_transaction_partial_failure)
                    << message;
                EXPECT_NE(message.find("may have been"), std::string::npos) << message;
            }
        }
}

} // namespace YVO_FILE_ID
