// Each node answers on a thread of its own, as the nodes of a cluster run
// apart: while one node's answer waits (here for a store that the test
// holds), another node still answers.

#include "api/connected_cluster.hpp"
#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "util/sys/thread_affinity.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo;
using api::test_support::connected_cluster;
using api::test_support::open_handle;

// The schema requests node `node` logged so far.
std::size_t schema_requests(const connected_cluster & c, std::size_t node)
{
    std::size_t count = 0;
    for (const auto & entry : c.sent(protocol::ts::get_columns::number))
        count += entry.node == node ? 1 : 0;
    return count;
}

TEST(side_by_side, a_node_answers_while_another_node_waits_in_an_answer)
{
    connected_cluster c{2};
    // A table whose schema node 0 serves.
    std::string name;
    for (int i = 0; name.empty() || c.owner_of(name) != 0; ++i)
        name = "t" + std::to_string(i);
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_int64}};
    ASSERT_EQ(yvo_ts_create(c.handle, name.c_str(), 86'400'000, columns, 2), yvo_e_ok);
    const auto arc = c.nodes.arc_of(1);

    network::multiplexer loop{"side", static_cast<sys::thread_category>(3), 1};
    ASSERT_FALSE(loop.run());
    network::client::client_settings settings;
    // Far past what a free node takes to answer a ping.
    settings.timeout = std::chrono::seconds{5};
    network::client::client to_node_1{loop.context(), c.nodes.endpoint(1), settings, "side"};
    ASSERT_FALSE(to_node_1.connect());

    open_handle reader;
    ASSERT_EQ(yvo_connect(reader, c.nodes.uri().c_str()), yvo_e_ok);
    const std::size_t asked = schema_requests(c, 0);
    boost::system::error_code pinged;
    chord::chord_message reply;
    std::thread waiting;
    // While the test holds the table store, node 0's answer to the reader's
    // schema request waits for it.
    c.nodes.tables().with_acl(name, [&](auth::acl &) {
        waiting = std::thread{[&] {
            yvo_ts_column_info_ex_t * found = nullptr;
            std::uint64_t count = 0;
            EXPECT_EQ(yvo_ts_list_columns_ex(reader, name.c_str(), &found, &count), yvo_e_ok);
            yvo_release(reader, found);
        }};
        while (schema_requests(c, 0) == asked)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        // Node 0 has logged the request and goes on to answer it.
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        pinged = to_node_1
                     .send_and_receive_request(chord::chord_message{chord::chord_request_ping{}}, reply,
                                               network::client::auto_detect_encryption::on)
                     .error;
    });
    waiting.join();
    loop.stop();
    EXPECT_FALSE(pinged) << pinged.message();
    if (!pinged) {
        EXPECT_EQ(std::get<chord::arc>(reply), arc);
    }
}

} // namespace YVO_FILE_ID
