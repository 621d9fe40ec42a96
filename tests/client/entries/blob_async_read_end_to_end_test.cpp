#include "client/entries/blob_async_read.hpp"
#include "errors/client_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

constexpr std::uint16_t async_read_get_number = 1;

alias<const char *> async_read_alias(const char * name)
{
    return {compute_alias_id(name), name};
}

std::size_t async_read_owner(cluster & nodes, const char * name)
{
    std::size_t owner = 0;
    nodes.change_stores(
        [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(name)); });
    return owner;
}

void store_async_blob(cluster & nodes, const char * name, const std::string & bytes)
{
    nodes.entries(async_read_owner(nodes, name)).with_contents([&](auto & store) {
        auto & entry = store.entries[name];
        entry.type = 0;
        entry.bytes = bytes;
    });
}

// Counts the calls of the completion and keeps the first one's condition.
struct completion_probe
{
    std::atomic<int> calls{0};
    std::promise<boost::system::error_code> first;
    bool throw_after_call = false;
    completion_function function{[this](operation_result outcome) -> boost::system::error_code {
        if (calls.fetch_add(1) == 0) first.set_value(outcome.error);
        if (throw_after_call) throw std::runtime_error{"completion failed"};
        return {};
    }};

    // The first call's condition; none when nothing came in a minute (a read
    // that never ends fails the test instead of hanging it).
    std::optional<boost::system::error_code> wait()
    {
        auto future = first.get_future();
        if (future.wait_for(std::chrono::minutes{1}) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
};

// A read into a buffer of `capacity` bytes.
struct async_read
{
    explicit async_read(std::size_t capacity) : size{capacity}
    {
        callback.completion = &probe.function;
        callback.destination = buffer;
        callback.size = &size;
    }

    std::string content() const { return std::string(reinterpret_cast<const char *>(buffer), size); }

    completion_probe probe;
    std::byte buffer[16] = {};
    std::size_t size;
    async_get_no_alloc_callback callback;
};

TEST(blob_async_read_end_to_end, copies_the_owners_content_and_reports_once)
{
    cluster nodes{{.nodes = 3}};
    auto client = std::make_unique<connected_handle>(nodes);
    store_async_blob(nodes, "a", "abc");
    store_async_blob(nodes, "empty", "");

    async_read read{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), read.callback), yvo_e_ok);
    const auto outcome = read.probe.wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->failed());
    EXPECT_EQ(read.callback.result, yvo_e_ok);
    EXPECT_EQ(read.content(), "abc");
    // To the owner, with offset 0, length 0 and the blob type.
    const auto log = nodes.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().node, async_read_owner(nodes, "a"));
    EXPECT_EQ(log.back().message, async_read_get_number);
    EXPECT_EQ(log.back().carrier_type, 0);
    EXPECT_EQ(log.back().payload, std::string("\x01\x00\x00\x02\x61\x00\x00\x00\x00", 9));

    // A buffer too small: nothing copied, the size needed written back.
    async_read small{2};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), small.callback), yvo_e_ok);
    ASSERT_EQ(small.probe.wait(), make_error_code(error::buffer_too_small));
    EXPECT_EQ(small.callback.result, yvo_e_buffer_too_small);
    EXPECT_EQ(small.size, 3u);
    EXPECT_EQ(small.buffer[0], std::byte{0});

    // An empty blob reads as nothing, as the allocating read gives it.
    async_read empty{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("empty"), empty.callback), yvo_e_ok);
    ASSERT_TRUE(empty.probe.wait());
    EXPECT_EQ(empty.callback.result, yvo_e_ok);
    EXPECT_EQ(empty.size, 0u);

    // The node's status: the condition and the code, nothing written.
    async_read missing{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("none"), missing.callback), yvo_e_ok);
    const auto not_found = missing.probe.wait();
    ASSERT_TRUE(not_found);
    EXPECT_TRUE(not_found->failed());
    EXPECT_EQ(missing.callback.result, yvo_e_alias_not_found);
    EXPECT_EQ(missing.size, 8u);

    // An offset and a length go to the node unchanged.
    async_read part{8};
    part.callback.offset = 1;
    part.callback.length = 2;
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), part.callback), yvo_e_ok);
    ASSERT_TRUE(part.probe.wait());
    EXPECT_EQ(nodes.requests().back().payload, std::string("\x01\x00\x00\x02\x61\x00\x01\x02\x00", 9));

    client.reset();
    for (const auto * done : {&read, &small, &empty, &missing, &part})
        EXPECT_EQ(done->probe.calls.load(), 1);
}

TEST(blob_async_read_end_to_end, an_answer_that_is_not_a_carrier_reply_still_ends_the_read)
{
    cluster nodes{{.nodes = 1}};
    auto client = std::make_unique<connected_handle>(nodes);
    store_async_blob(nodes, "a", "abc");
    nodes.change_faults([](test_node::fault_switches & faults) {
        faults.nodes[0].carried = {test_node::carried_fault::bare_result, 1, {}};
    });

    async_read read{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), read.callback), yvo_e_ok);
    const auto outcome = read.probe.wait();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->failed());
    EXPECT_EQ(read.callback.result, yvo_e_invalid_reply);
    EXPECT_EQ(read.size, 8u);

    // The connection that carried it is not lent again; the next read works.
    async_read next{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), next.callback), yvo_e_ok);
    ASSERT_TRUE(next.probe.wait());
    EXPECT_EQ(next.content(), "abc");

    client.reset();
    EXPECT_EQ(read.probe.calls.load(), 1);
    EXPECT_EQ(next.probe.calls.load(), 1);
}

TEST(blob_async_read_end_to_end, a_silent_node_times_out_once)
{
    cluster nodes{{.nodes = 1}};
    auto client = std::make_unique<connected_handle>(nodes, 1000);
    nodes.change_faults([](test_node::fault_switches & faults) { faults.nodes[0].silent = true; });

    async_read read{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), read.callback), yvo_e_ok);
    const auto outcome = read.probe.wait();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->failed());
    EXPECT_EQ(read.callback.result, yvo_e_timeout);
    EXPECT_EQ(read.size, 8u);

    client.reset();
    EXPECT_EQ(read.probe.calls.load(), 1);
}

TEST(blob_async_read_end_to_end, cancel_and_close_while_pending_report_once)
{
    cluster nodes{{.nodes = 1}};
    auto client = std::make_unique<connected_handle>(nodes, 600'000);
    nodes.change_faults([](test_node::fault_switches & faults) { faults.nodes[0].silent = true; });

    async_read cancelled{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), cancelled.callback), yvo_e_ok);
    cancel_blob_async_read(cancelled.callback);
    const auto outcome = cancelled.probe.wait();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->failed());
    EXPECT_TRUE(is_failure(cancelled.callback.result));
    // Once ended, cancelling again does nothing.
    cancel_blob_async_read(cancelled.callback);

    // Closing the handle ends the reads that still wait, before the close
    // returns.
    async_read closed{8};
    ASSERT_EQ(blob_async_get_no_alloc(**client, async_read_alias("a"), closed.callback), yvo_e_ok);
    client.reset();
    EXPECT_EQ(closed.probe.calls.load(), 1);
    EXPECT_TRUE(is_failure(closed.callback.result));
    EXPECT_EQ(cancelled.probe.calls.load(), 1);
}

TEST(blob_async_read_end_to_end, a_node_gone_or_never_reached_is_reported_once)
{
    cluster nodes{{.nodes = 1}};
    auto client = std::make_unique<connected_handle>(nodes);
    store_async_blob(nodes, "a", "abc");

    // The node closes its connections without answering.
    nodes.set_away(0, true);
    async_read away{8};
    const yvo_error_t started = blob_async_get_no_alloc(**client, async_read_alias("a"), away.callback);
    if (started == yvo_e_ok) {
        ASSERT_TRUE(away.probe.wait());
        EXPECT_TRUE(is_failure(away.callback.result));
    } else {
        EXPECT_TRUE(is_failure(started));
    }
    client.reset();
    // Either the call failed, or the completion ran: never both, never twice.
    EXPECT_EQ(away.probe.calls.load(), started == yvo_e_ok ? 1 : 0);

    // A handle with no ring hands nothing over: three attempts fail and the
    // completion is never called.
    node_client_base unconnected{1000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    async_read nowhere{8};
    EXPECT_TRUE(is_failure(blob_async_get_no_alloc(unconnected, async_read_alias("a"), nowhere.callback)));
    EXPECT_EQ(nowhere.probe.calls.load(), 0);
}

TEST(blob_async_read_end_to_end, many_reads_on_one_network_thread_with_a_throwing_completion)
{
    cluster nodes{{.nodes = 3}};
    // The thread count is fixed once connected.
    auto client = std::make_unique<node_client_base>(10'000, 0, std::uint64_t{1} << 28,
                                                     std::uint64_t{1} << 28, 0, 360'000);
    ASSERT_EQ(client->set_client_max_parallelism(1), yvo_e_ok);
    ASSERT_EQ(client->connect(nodes.uri().c_str()), yvo_e_ok);
    store_async_blob(nodes, "a", "abc");
    store_async_blob(nodes, "b", "bcd");

    // A completion that throws is still called once, and the loop goes on.
    async_read thrower{8};
    thrower.probe.throw_after_call = true;
    ASSERT_EQ(blob_async_get_no_alloc(*client, async_read_alias("a"), thrower.callback), yvo_e_ok);
    ASSERT_TRUE(thrower.probe.wait());

    constexpr int count = 8;
    std::vector<std::unique_ptr<async_read>> reads;
    for (int i = 0; i < count; ++i) {
        reads.push_back(std::make_unique<async_read>(8));
        ASSERT_EQ(blob_async_get_no_alloc(*client, async_read_alias(i % 2 == 0 ? "a" : "b"),
                                          reads.back()->callback),
                  yvo_e_ok);
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(reads[i]->probe.wait());
        EXPECT_EQ(reads[i]->content(), i % 2 == 0 ? "abc" : "bcd");
    }
    client.reset();
    EXPECT_EQ(thrower.probe.calls.load(), 1);
    for (const auto & read : reads)
        EXPECT_EQ(read->probe.calls.load(), 1);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client

namespace yvo::client {
namespace YVO_FILE_ID {

TEST(string_async_read_end_to_end, reads_a_string_with_the_string_type)
{
    cluster nodes{{.nodes = 3}};
    auto client = std::make_unique<connected_handle>(nodes);
    nodes.entries(async_read_owner(nodes, "s")).with_contents([](auto & store) {
        auto & entry = store.entries["s"];
        entry.type = 12;
        entry.bytes = "text";
    });

    async_read read{8};
    ASSERT_EQ(string_async_get_no_alloc(**client, async_read_alias("s"), read.callback), yvo_e_ok);
    const auto outcome = read.probe.wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->failed());
    EXPECT_EQ(read.content(), "text");
    // common::get of "s": offset 0, length 0, entry type 12.
    EXPECT_EQ(nodes.requests().back().payload, std::string("\x01\x00\x00\x02\x73\x00\x00\x00\x0C", 9));

    client.reset();
    EXPECT_EQ(read.probe.calls.load(), 1);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
