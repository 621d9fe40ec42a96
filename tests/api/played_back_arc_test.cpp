// An arc answers "another node owns this entry" and carries no request id:
// on a plain link an earlier one of the same node, played back after the
// node carried a request out, reads as the node's own answer. The node
// applied the request; sent again, a write that runs once (an add, a
// get-and-update, a swap, a removal, a put) would run twice and be answered
// as if it ran once. Such a write is sent on only to another owner the ring
// names; otherwise the call says that it may have been made.

#include "serialization/protocol/blob_messages.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include "connected_cluster.hpp"

#include <yvo/blob.h>
#include <yvo/integer.h>
#include <yvo/node.h>
#include <yvo/removal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

std::int64_t integer_of(connected_cluster & c, const char * alias)
{
    std::int64_t value = 0;
    EXPECT_EQ(yvo_int_get(c.handle, alias, &value), yvo_e_ok);
    return value;
}

struct runs_once_write
{
    const char * what;
    std::uint16_t message;
    // Makes entry "a" as the write expects it.
    std::function<void(connected_cluster &)> before;
    std::function<yvo_error_t(connected_cluster &)> call;
    // What the call answers when its answer cannot be taken, and a few words
    // of its message.
    yvo_error_t answer;
    const char * note;
    // The state once the write ran once, or was rolled back.
    std::function<void(connected_cluster &)> ran_once;
};

void blob_a(connected_cluster & c)
{
    ASSERT_EQ(yvo_blob_put(c.handle, "a", "old", 3, yvo_never_expires), yvo_e_ok);
}

void integer_a(connected_cluster & c)
{
    ASSERT_EQ(yvo_int_put(c.handle, "a", 10, yvo_never_expires), yvo_e_ok);
}

void blob_a_holds(connected_cluster & c, const std::string & expected)
{
    const void * content = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(yvo_blob_get(c.handle, "a", &content, &size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(content), size), expected);
    yvo_release(c.handle, content);
}

// A removal runs in a transaction of its own, which an answer it cannot
// take rolls back: nothing was removed, as the plain failure says.
void a_is_kept(connected_cluster & c)
{
    blob_a_holds(c, "old");
}

// Makes `call(&content, &size)` and releases what it hands out.
template <typename Call> yvo_error_t handing_out(connected_cluster & c, Call call)
{
    const void * content = nullptr;
    std::size_t size = 0;
    const yvo_error_t code = call(&content, &size);
    yvo_release(c.handle, content);
    return code;
}

const std::vector<runs_once_write> writes = {
    {"yvo_int_add", yvo::protocol::integer::add::number, integer_a,
     [](connected_cluster & c) {
         std::int64_t result = 0;
         return yvo_int_add(c.handle, "a", 5, &result);
     },
     yvo_e_partial_failure, "the addition may have been made",
     [](connected_cluster & c) { EXPECT_EQ(integer_of(c, "a"), 15); }},
    {"yvo_int_add without the result", yvo::protocol::integer::add::number, integer_a,
     [](connected_cluster & c) { return yvo_int_add(c.handle, "a", 5, nullptr); }, yvo_e_partial_failure,
     "the addition may have been made", [](connected_cluster & c) { EXPECT_EQ(integer_of(c, "a"), 15); }},
    {"yvo_int_put", yvo::protocol::integer::put::number, [](connected_cluster &) {},
     [](connected_cluster & c) { return yvo_int_put(c.handle, "a", 7, yvo_never_expires); },
     yvo_e_partial_failure, "the integer may have been made",
     [](connected_cluster & c) { EXPECT_EQ(integer_of(c, "a"), 7); }},
    {"yvo_blob_put", yvo::protocol::blob::put::number, [](connected_cluster &) {},
     [](connected_cluster & c) { return yvo_blob_put(c.handle, "a", "new", 3, yvo_never_expires); },
     yvo_e_partial_failure, "the blob may have been made",
     [](connected_cluster & c) { blob_a_holds(c, "new"); }},
    {"yvo_blob_get_and_update", yvo::protocol::blob::get_and_update::number, blob_a,
     [](connected_cluster & c) {
         return handing_out(c, [&](const void ** old, std::size_t * size) {
             return yvo_blob_get_and_update(c.handle, "a", "new", 3, yvo_never_expires, old, size);
         });
     },
     yvo_e_partial_failure, "may have been", [](connected_cluster & c) { blob_a_holds(c, "new"); }},
    {"yvo_blob_compare_and_swap", yvo::protocol::blob::compare_and_swap::number, blob_a,
     [](connected_cluster & c) {
         return handing_out(c, [&](const void ** original, std::size_t * size) {
             return yvo_blob_compare_and_swap(c.handle, "a", "new", 3, "old", 3, yvo_never_expires, original,
                                              size);
         });
     },
     yvo_e_partial_failure, "may have been", [](connected_cluster & c) { blob_a_holds(c, "new"); }},
    {"yvo_blob_get_and_remove", yvo::protocol::common::get_and_remove::number, blob_a,
     [](connected_cluster & c) {
         return handing_out(c, [&](const void ** content, std::size_t * size) {
             return yvo_blob_get_and_remove(c.handle, "a", content, size);
         });
     },
     yvo_e_invalid_reply, "Invalid reply", a_is_kept},
    {"yvo_blob_remove_if", yvo::protocol::common::remove_if::number, blob_a,
     [](connected_cluster & c) { return yvo_blob_remove_if(c.handle, "a", "old", 3); }, yvo_e_invalid_reply,
     "Invalid reply", a_is_kept},
    {"yvo_remove", yvo::protocol::common::remove::number, blob_a,
     [](connected_cluster & c) { return yvo_remove(c.handle, "a"); }, yvo_e_invalid_reply, "Invalid reply",
     a_is_kept},
};

// The node's arc, as it sends it: its own range (a ping's answer, which
// holds every entry of a lone node), or the range of a node that believes
// another one joined and owns "a" now, which stops short of "a".
enum class arc_played_back
{
    own_range,
    range_short_of_the_entry,
};

// Makes the node's last answer an arc of that kind.
void answer_an_arc(connected_cluster & c, arc_played_back kind)
{
    if (kind == arc_played_back::own_range) {
        const std::string node = "127.0.0.1:" + std::to_string(c.nodes.endpoint(0).port());
        const char * content = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(yvo_node_topology(c.handle, node.c_str(), &content, &size), yvo_e_ok);
        yvo_release(c.handle, content);
        return;
    }
    // A read of "a" meets the arc at each of its attempts.
    c.carried_fault(0, node::carried_fault::arc, 3);
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_unstable_cluster);
    c.carried_fault(0, node::carried_fault::none, 0);
}

TEST(played_back_arc, a_write_that_runs_once_is_not_run_again_after_an_arc_played_back)
{
    for (const auto kind : {arc_played_back::own_range, arc_played_back::range_short_of_the_entry}) {
        for (const auto & write : writes) {
            SCOPED_TRACE(std::string{write.what} + (kind == arc_played_back::own_range
                                                        ? ", the node's own arc"
                                                        : ", an arc short of a"));
            connected_cluster c{1};
            write.before(c);
            answer_an_arc(c, kind);
            const auto sent_before = c.sent(write.message).size();
            c.nodes.change_faults([&](node::fault_switches & f) {
                f.nodes.at(0).reply = {
                    .kind = node::fault::previous_reply, .times = 1, .message = write.message};
            });

            const yvo_error_t code = write.call(c);
            const auto [last_code, message] = last_error(c.handle);
            EXPECT_EQ(code, write.answer) << message;
            EXPECT_NE(message.find(write.note), std::string::npos) << message;
            EXPECT_EQ(c.sent(write.message).size(), sent_before + 1) << "the node got the write once";
            c.heal();
            write.ran_once(c);
        }
    }
}

// The ring changed under the handle: node 1 joined after it connected, and
// owns "k" now. Node 0, which the handle asks, answers with node 1's arc;
// the ring names node 1 the owner, and the add goes there, once.
TEST(played_back_arc, a_write_that_runs_once_follows_a_node_that_joined)
{
    node::cluster nodes{{.nodes = 2}};
    std::string key;
    nodes.change_stores([&](node::stores & data) {
        for (int n = 0; key.empty(); ++n)
            if (const std::string name = "k" + std::to_string(n);
                data.shared_ring.owner_of(yvo::compute_alias_id(name)) == 1)
                key = name;
    });
    nodes.set_away(1, true);
    open_handle stale;
    ASSERT_EQ(yvo_connect(stale, nodes.uri().c_str()), yvo_e_ok);
    nodes.set_away(1, false);
    open_handle fresh;
    ASSERT_EQ(yvo_connect(fresh, nodes.uri().c_str()), yvo_e_ok);
    ASSERT_EQ(yvo_int_put(fresh, key.c_str(), 10, yvo_never_expires), yvo_e_ok);

    std::int64_t result = 0;
    EXPECT_EQ(yvo_int_add(stale, key.c_str(), 5, &result), yvo_e_ok) << last_error(stale).second;
    EXPECT_EQ(result, 15);
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_get(fresh, key.c_str(), &value), yvo_e_ok);
    EXPECT_EQ(value, 15);
    std::size_t sent_on = 0, applied = 0;
    for (const auto & request : nodes.requests())
        if (request.message == yvo::protocol::integer::add::number) ++(request.node == 1 ? applied : sent_on);
    EXPECT_EQ(sent_on, 1u) << "node 0 was asked first";
    EXPECT_EQ(applied, 1u);
}

} // namespace YVO_FILE_ID
