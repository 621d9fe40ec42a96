#include "errors/kernel_error.hpp"
#include "errors/persistence_error.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

constexpr std::size_t batched_kind = 9;

struct connected
{
    test_node::cluster nodes;
    open_handle handle;

    explicit connected(std::size_t count) : nodes{{.nodes = count}}
    {
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }

    template <typename Read> auto raw(std::size_t node, Read read)
    {
        decltype(read(std::declval<test_node::raw_table_store &>())) out{};
        nodes.change_stores([&](test_node::stores & data) { out = read(data.raw_tables.at(node)); });
        return out;
    }

    std::vector<std::size_t> closes()
    {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            out.push_back(raw(i, [](test_node::raw_table_store & store) { return store.closes(); }));
        return out;
    }

    std::size_t batched_requests() const
    {
        const auto log = nodes.requests();
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [](const auto & entry) { return entry.kind == batched_kind; }));
    }
};

std::string text_of(const yvo_raw_table_serialized_chunk_t & chunk)
{
    return {static_cast<const char *>(chunk.data), static_cast<std::size_t>(chunk.size)};
}

TEST(raw_table_functions, put_sends_every_chunk_in_one_batch_in_order)
{
    connected cluster{1};
    const std::string a = "first", b = "second", c = "third";
    const yvo_raw_table_serialized_chunk_t chunks[] = {
        {a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
    const std::size_t before = cluster.batched_requests();
    ASSERT_EQ(yvo_put_raw_table_data(cluster.handle, "t", nullptr, chunks, 3), yvo_e_ok);
    EXPECT_EQ(cluster.batched_requests(), before + 1);
    EXPECT_EQ(cluster.raw(0, [](auto & store) { return store.chunks("t"); }),
              (std::vector<std::string>{a, b, c}));
    // Their ids follow the chunks' order.
    const auto indexes = cluster.raw(0, [](auto & store) { return store.put_indexes(); });
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_EQ(indexes[1], indexes[0] + 1);
    EXPECT_EQ(indexes[2], indexes[0] + 2);

    // A chunk without data and without size is sent as an empty chunk.
    const yvo_raw_table_serialized_chunk_t empty[] = {{nullptr, 0}};
    ASSERT_EQ(yvo_put_raw_table_data(cluster.handle, "u", nullptr, empty, 1), yvo_e_ok);
    EXPECT_EQ(cluster.raw(0, [](auto & store) { return store.chunks("u"); }), (std::vector<std::string>{""}));
}

TEST(raw_table_functions, put_refusals_send_nothing)
{
    connected cluster{1};
    const std::string a = "x";
    const yvo_raw_table_serialized_chunk_t absent[] = {{a.data(), 1}, {nullptr, 5}};
    EXPECT_EQ(yvo_put_raw_table_data(cluster.handle, "t", nullptr, absent, 2), yvo_e_invalid_argument);

    const yvo_raw_table_serialized_chunk_t one[] = {{a.data(), 1}};
    for (const auto * array : {static_cast<const yvo_raw_table_serialized_chunk_t *>(nullptr), &one[0]}) {
        EXPECT_EQ(yvo_put_raw_table_data(cluster.handle, "t", nullptr, array, array == nullptr ? 3 : 0),
                  yvo_e_invalid_argument);
        EXPECT_EQ(last_error(cluster.handle),
                  std::make_pair(yvo_e_invalid_argument,
                                 std::string{"at yvo_put_raw_table_data: Got zero batches"}));
    }
    EXPECT_EQ(yvo_put_raw_table_data(cluster.handle, "..t", nullptr, one, 1), yvo_e_reserved_alias);
    EXPECT_TRUE(cluster.raw(0, [](auto & store) { return store.chunks("t"); }).empty());
}

TEST(raw_table_functions, put_needs_a_single_node_cluster)
{
    connected cluster{2};
    const std::string a = "x";
    const yvo_raw_table_serialized_chunk_t one[] = {{a.data(), 1}};
    EXPECT_EQ(yvo_put_raw_table_data(cluster.handle, "t", nullptr, one, 1), yvo_e_invalid_argument);
    for (std::size_t node = 0; node < 2; ++node)
        EXPECT_TRUE(cluster.raw(node, [](auto & store) { return store.put_indexes(); }).empty());
}

TEST(raw_table_functions, key_listing_gathers_every_node)
{
    connected cluster{3};
    yvo_raw_table_key_t * keys = nullptr;
    std::uint64_t count = 7;
    ASSERT_EQ(yvo_raw_table_get_all_keys(cluster.handle, "t", 0, &keys, &count), yvo_e_ok);
    EXPECT_EQ(keys, nullptr);
    EXPECT_EQ(count, 0u);

    cluster.raw(0, [](auto & store) {
        store.add_chunk("t", "abc");
        return 0;
    });
    cluster.raw(2, [](auto & store) {
        store.add_chunk("t", "de");
        return 0;
    });
    ASSERT_EQ(yvo_raw_table_get_all_keys(cluster.handle, "t", 1, &keys, &count), yvo_e_ok);
    ASSERT_EQ(count, 2u);
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (std::uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(keys[i].type, 1u);
        found.emplace_back(std::string{static_cast<const char *>(keys[i].data), keys[i].size},
                           keys[i].number);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (decltype(found){{"t/0", 2}, {"t/0", 3}}));
    // Releasing the array frees the key bytes with it (the sanitizer checks).
    yvo_release(cluster.handle, keys);

    EXPECT_EQ(yvo_raw_table_get_all_keys(cluster.handle, "t", 0, nullptr, &count), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_raw_table_get_all_keys(cluster.handle, "t", 0, &keys, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(cluster.handle).second,
              "at yvo_raw_table_get_all_keys: Got NULL key count output parameter");
}

TEST(raw_table_functions, key_listing_fails_with_a_node_status_or_a_damaged_list)
{
    connected cluster{3};
    cluster.raw(0, [](auto & store) {
        store.add_chunk("t", "abc");
        return 0;
    });
    yvo_raw_table_key_t * keys = nullptr;
    std::uint64_t count = 0;

    cluster.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[1].failed_status = kernel::make_error_code(kernel::error::not_found);
    });
    EXPECT_EQ(yvo_raw_table_get_all_keys(cluster.handle, "t", 0, &keys, &count), yvo_e_alias_not_found);
    EXPECT_EQ(keys, nullptr);

    cluster.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[1].failed_status = {};
        f.nodes[0].content_limit = 3;
    });
    EXPECT_EQ(yvo_raw_table_get_all_keys(cluster.handle, "t", 0, &keys, &count), yvo_e_invalid_reply);
    EXPECT_EQ(keys, nullptr);

    cluster.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[0].content_limit = static_cast<std::size_t>(-1);
        // Enough for the stamp request that may reach this node first, and
        // for the retries of the stabilized frame.
        f.nodes[2].reply = {test_node::fault::short_reply, 100};
    });
    EXPECT_NE(yvo_raw_table_get_all_keys(cluster.handle, "t", 0, &keys, &count), yvo_e_ok);
    EXPECT_EQ(keys, nullptr);
    cluster.nodes.change_faults([](test_node::fault_switches & f) { f.nodes[2].reply = {}; });
}

TEST(raw_table_functions, iteration_gives_one_slot_per_node)
{
    connected cluster{3};
    cluster.raw(1, [](auto & store) {
        store.add_chunk("t", "only");
        return 0;
    });

    yvo_raw_table_iterator_t it = nullptr;
    ASSERT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "t", nullptr, &it), yvo_e_ok);
    ASSERT_NE(it, nullptr);

    yvo_raw_table_serialized_chunk_t * batches = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(yvo_raw_table_data_iteration_next(it, &batches, &count), yvo_e_ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(batches[0].data, nullptr);
    EXPECT_EQ(batches[0].size, 0u);
    EXPECT_EQ(text_of(batches[1]), "only");
    EXPECT_EQ(batches[2].data, nullptr);
    EXPECT_EQ(batches[2].size, 0u);
    yvo_release(cluster.handle, batches);

    EXPECT_EQ(yvo_raw_table_data_iteration_next(it, &batches, &count), yvo_e_iterator_end);
    EXPECT_EQ(batches, nullptr);
    EXPECT_EQ(count, 0u);

    // Releasing the iterator closes it on every node, once.
    const auto before = cluster.closes();
    yvo_release(cluster.handle, it);
    const auto after = cluster.closes();
    for (std::size_t node = 0; node < 3; ++node) {
        EXPECT_EQ(after[node], before[node] + 1);
        EXPECT_EQ(cluster.raw(node, [](auto & store) { return store.open_iterations(); }), 0u);
    }
}

TEST(raw_table_functions, a_node_without_the_iteration_leaves_its_slot_empty)
{
    connected cluster{2};
    cluster.raw(0, [](auto & store) {
        store.add_chunk("t", "a");
        return 0;
    });
    yvo_raw_table_iterator_t it = nullptr;
    ASSERT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "t", nullptr, &it), yvo_e_ok);
    cluster.raw(1, [](auto & store) {
        store.with_contents([](auto & contents) { contents.iterations.clear(); });
        return 0;
    });
    yvo_raw_table_serialized_chunk_t * batches = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(yvo_raw_table_data_iteration_next(it, &batches, &count), yvo_e_ok);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(text_of(batches[0]), "a");
    EXPECT_EQ(batches[1].data, nullptr);

    // Another failing status fails the step and sets no output.
    cluster.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[1].failed_status = persistence::make_error_code(persistence::error::io_error);
    });
    yvo_raw_table_serialized_chunk_t * again = nullptr;
    EXPECT_NE(yvo_raw_table_data_iteration_next(it, &again, &count), yvo_e_ok);
    EXPECT_EQ(again, nullptr);
    cluster.nodes.change_faults([](test_node::fault_switches & f) { f.nodes[1].failed_status = {}; });
    yvo_release(cluster.handle, it);
}

TEST(raw_table_functions, a_refused_begin_closes_the_new_iteration)
{
    connected cluster{3};
    cluster.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes[2].failed_status = persistence::make_error_code(persistence::error::busy);
    });
    const auto before = cluster.closes();
    int placeholder = 0;
    yvo_raw_table_iterator_t it = reinterpret_cast<yvo_raw_table_iterator_t>(&placeholder);
    EXPECT_NE(yvo_raw_table_data_iteration_begin(cluster.handle, "t", nullptr, &it), yvo_e_ok);
    EXPECT_EQ(it, nullptr);
    const auto after = cluster.closes();
    for (std::size_t node = 0; node < 3; ++node)
        EXPECT_EQ(after[node], before[node] + 1);
    // Nodes 0 and 1 had registered the cursor; the close removed it.
    for (std::size_t node = 0; node < 2; ++node)
        EXPECT_EQ(cluster.raw(node, [](auto & store) { return store.open_iterations(); }), 0u);
}

TEST(raw_table_functions, close_all_asks_every_node_once)
{
    connected cluster{3};
    yvo_raw_table_iterator_t first = nullptr, second = nullptr;
    ASSERT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "t", nullptr, &first), yvo_e_ok);
    ASSERT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "u", nullptr, &second), yvo_e_ok);
    EXPECT_EQ(cluster.raw(0, [](auto & store) { return store.open_iterations(); }), 2u);

    const auto before = cluster.closes();
    EXPECT_EQ(yvo_raw_table_data_iteration_close_all(cluster.handle), yvo_e_ok);
    const auto after = cluster.closes();
    for (std::size_t node = 0; node < 3; ++node) {
        EXPECT_EQ(after[node], before[node] + 1);
        EXPECT_EQ(cluster.raw(node, [](auto & store) { return store.open_iterations(); }), 0u);
    }
    // The iterators' own closes now meet "not found", which does not fail them.
    yvo_release(cluster.handle, first);
    yvo_release(cluster.handle, second);
    EXPECT_EQ(yvo_raw_table_data_iteration_close_all(cluster.handle), yvo_e_ok);
}

TEST(raw_table_functions, argument_checks)
{
    connected cluster{1};
    yvo_raw_table_serialized_chunk_t * batches = nullptr;
    std::uint64_t count = 0;
    EXPECT_EQ(yvo_raw_table_data_iteration_next(nullptr, &batches, &count), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "t", nullptr, nullptr),
              yvo_e_invalid_argument);
    EXPECT_EQ(last_error(cluster.handle).second,
              "at yvo_raw_table_data_iteration_begin: Got NULL it output parameter");
    yvo_raw_table_iterator_t it = nullptr;
    EXPECT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "..t", nullptr, &it), yvo_e_reserved_alias);
    EXPECT_EQ(yvo_raw_table_data_iteration_begin(nullptr, "t", nullptr, &it), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_raw_table_data_iteration_close_all(nullptr), yvo_e_invalid_handle);

    ASSERT_EQ(yvo_raw_table_data_iteration_begin(cluster.handle, "t", nullptr, &it), yvo_e_ok);
    EXPECT_EQ(yvo_raw_table_data_iteration_next(it, nullptr, &count), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(cluster.handle).second,
              "at yvo_raw_table_data_iteration_next: Got NULL batches output parameter");
    EXPECT_EQ(yvo_raw_table_data_iteration_next(it, &batches, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(cluster.handle).second,
              "at yvo_raw_table_data_iteration_next: Got NULL batch count output parameter");
    yvo_release(cluster.handle, it);
}

} // namespace YVO_FILE_ID
