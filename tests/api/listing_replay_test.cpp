// The listings and counts by affix send each node a request of the same
// number every time (the node's place in the walk, a chunk's offset): an
// earlier answer of the same node, played back on a plain connection, once
// passed for the answer to the request in its place, and the call answered
// 0 with another result. Each request now goes under an id of its own, so
// that the earlier answer is refused: the call fails as an unreadable
// answer, and the next one, answered as usual, lists everything.

#include "serialization/protocol/common/search_messages.hpp"

#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

constexpr std::uint16_t listing_number = protocol::common::get_by_affix::number;
constexpr std::uint16_t count_number = protocol::common::count_by_affix::number;

// What a call answered: its code, and what it listed or counted.
struct answered
{
    yvo_error_t code = yvo_e_ok;
    std::vector<std::string> listed;
};

std::vector<std::string> sorted(const char ** names, std::size_t count)
{
    std::vector<std::string> out{names, names + count};
    std::ranges::sort(out);
    return out;
}

// A listing's answer: its code, and the names it handed out.
answered names_listed(yvo_handle_t handle,
                      const std::function<yvo_error_t(const char ***, std::size_t *)> & list)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    answered out{list(&names, &count), {}};
    if (out.code == yvo_e_ok) out.listed = sorted(names, count);
    if (names != nullptr) yvo_release(handle, names);
    return out;
}

// A count's answer: its code, and the count as a text.
answered counted(const std::function<yvo_error_t(std::size_t *)> & count_them)
{
    std::size_t count = 0;
    answered out{count_them(&count), {}};
    if (out.code == yvo_e_ok) out.listed = {std::to_string(count)};
    return out;
}

answered prefix_listing(yvo_handle_t handle)
{
    return names_listed(handle, [&](const char *** names, std::size_t * count) {
        return yvo_prefix_get(handle, "pfx.", 100, names, count);
    });
}

answered prefix_count(yvo_handle_t handle)
{
    return counted([&](std::size_t * count) { return yvo_prefix_count(handle, "pfx.", count); });
}

answered tagged_listing(yvo_handle_t handle)
{
    return names_listed(handle, [&](const char *** names, std::size_t * count) {
        return yvo_get_tagged(handle, "t5", names, count);
    });
}

answered tagged_count(yvo_handle_t handle)
{
    return counted([&](std::size_t * count) { return yvo_get_tagged_count(handle, "t5", count); });
}

// The walk from its first entry to its end, or to the first failure.
answered walk(yvo_tag_iterator_t & iterator, yvo_error_t code)
{
    answered out;
    while (code == yvo_e_ok) {
        out.listed.emplace_back(iterator.alias);
        code = yvo_tag_iterator_next(&iterator);
    }
    out.code = code == yvo_e_iterator_end ? yvo_e_ok : code;
    std::ranges::sort(out.listed);
    if (out.code != yvo_e_ok) out.listed.clear();
    return out;
}

answered tag_walk(yvo_handle_t handle)
{
    yvo_tag_iterator_t iterator{};
    const yvo_error_t begun = yvo_tag_iterator_begin(handle, "t5", &iterator);
    auto out = walk(iterator, begun);
    (void)yvo_tag_iterator_close(&iterator);
    return out;
}

// A copy made on the first entry walks on from there, asking the node for
// the chunk its source fetched.
answered copied_tag_walk(yvo_handle_t handle)
{
    yvo_tag_iterator_t source{};
    yvo_error_t code = yvo_tag_iterator_begin(handle, "t5", &source);
    yvo_tag_iterator_t copy{};
    if (code == yvo_e_ok) code = yvo_tag_iterator_copy(&source, &copy);
    auto out = walk(copy, code);
    (void)yvo_tag_iterator_close(&copy);
    (void)yvo_tag_iterator_close(&source);
    return out;
}

struct listing_case
{
    const char * name;
    std::uint16_t message;
    std::function<answered(yvo_handle_t)> call;
    std::vector<std::string> all;
};

std::vector<std::string> prefixed(int count)
{
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back("pfx." + std::to_string(i));
    std::ranges::sort(out);
    return out;
}

const std::vector<std::string> tagged = {"t5a", "t5b", "t5c"};

// Ten prefixed entries and one tagged, then what the earlier answers did
// not hold: two prefixed entries more and two tagged.
void store_first(connected_cluster & c)
{
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(yvo_int_put(c.handle, ("pfx." + std::to_string(i)).c_str(), i, 0), yvo_e_ok);
    for (const auto & name : tagged)
        ASSERT_EQ(yvo_blob_put(c.handle, name.c_str(), "x", 1, 0), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "t5b", "t5"), yvo_e_ok);
}

void store_more(connected_cluster & c)
{
    for (int i = 11; i <= 12; ++i)
        ASSERT_EQ(yvo_int_put(c.handle, ("pfx." + std::to_string(i)).c_str(), i, 0), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "t5a", "t5"), yvo_e_ok);
    ASSERT_EQ(yvo_attach_tag(c.handle, "t5c", "t5"), yvo_e_ok);
}

// Before, under the replay: yvo_prefix_get listed 10 of the 12 entries,
// yvo_prefix_count counted 10, yvo_get_tagged listed [t5b] alone and its
// count was 1, and the walks of the tag missed entries or met one twice;
// each answered 0.
TEST(listing_replay, an_earlier_answer_of_the_same_node_is_refused)
{
    const std::vector<listing_case> cases = {
        {"yvo_prefix_get", listing_number, prefix_listing, prefixed(12)},
        {"yvo_prefix_count", count_number, prefix_count, {"12"}},
        {"yvo_get_tagged", listing_number, tagged_listing, tagged},
        {"yvo_get_tagged_count", count_number, tagged_count, {"3"}},
        {"the tag iterator", listing_number, tag_walk, tagged},
        {"the tag iterator's copy", listing_number, copied_tag_walk, tagged},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t node_count : {1u, 3u}) {
            SCOPED_TRACE(node_count);
            connected_cluster cluster{node_count};
            store_first(cluster);
            // The answers the nodes give now, which anyone on the path may
            // record.
            ASSERT_EQ(c.call(cluster.handle).code, yvo_e_ok);
            store_more(cluster);
            cluster.nodes.change_faults([&](test_node::fault_switches & f) {
                for (auto & node : f.nodes)
                    node.reply = {.kind = test_node::fault::recorded_reply, .times = 1, .message = c.message};
            });
            const answered replayed = c.call(cluster.handle);
            EXPECT_EQ(replayed.code, yvo_e_invalid_reply);
            EXPECT_TRUE(replayed.listed.empty());
            cluster.heal();
            const answered afterwards = c.call(cluster.handle);
            EXPECT_EQ(afterwards.code, yvo_e_ok);
            EXPECT_EQ(afterwards.listed, c.all);
        }
    }
}

} // namespace YVO_FILE_ID
