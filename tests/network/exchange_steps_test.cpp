#include "network/base_socket.hpp"
#include "network/client_broker.hpp"
#include "node/test_node.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace YVO_FILE_ID {

using namespace yvo;
using errc = boost::system::errc::errc_t;

// What a routine was told, once at most.
struct recorder
{
    completion_routine routine()
    {
        return make_completion_routine([this](operation_result result) -> boost::system::error_code {
            ++calls;
            seen = result.error;
            return {};
        });
    }

    int calls = 0;
    std::optional<boost::system::error_code> seen;
};

TEST(send_completion, judges_errors_short_sends_and_success)
{
    boost::asio::io_context context;
    network::base_socket socket{context.get_executor(), 1 << 20, 0};
    struct case_t
    {
        boost::system::error_code error;
        std::uint64_t sent;
        std::uint64_t requested;
        boost::system::error_code told;
    };
    const auto reset = make_error_code(errc::connection_reset);
    const auto aborted = make_error_code(errc::operation_canceled);
    const std::vector<case_t> cases{
        {{}, 20, 20, {}},
        {{}, 10, 20, make_error_code(errc::interrupted)},
        {reset, 0, 200ULL << 20, reset},
        {reset, 0, 134217728, reset},
        {aborted, 0, 20, aborted},
    };
    for (const auto & c : cases) {
        recorder told;
        socket.message_sent(told.routine(), c.error, c.sent, c.requested);
        EXPECT_EQ(told.calls, 1);
        EXPECT_EQ(told.seen, c.told);
    }
    // An empty routine is simply not called.
    socket.message_sent(completion_routine{}, {}, 20, 20);
}

TEST(send_completion, receiving_on_a_closed_socket_is_not_connected)
{
    boost::asio::io_context context;
    network::base_socket socket{context.get_executor(), 1 << 20, 0};
    recorder told;
    EXPECT_EQ(socket.receive(told.routine()), make_error_code(errc::not_connected));
    EXPECT_EQ(told.calls, 0);
    EXPECT_EQ(socket.remote_endpoint(), "socket closed");
}

class broker_hand_over : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(broker_.run()); }

    test_node::cluster cluster_;
    network::client_broker broker_{std::chrono::milliseconds{2000}, 16, 1,
                                   network::client::client_settings{}};
};

TEST_F(broker_hand_over, a_routine_refusing_the_reply_gets_the_connection_removed)
{
    for (const bool refuse : {false, true}) {
        boost::system::error_code error;
        auto connection = broker_.async_pool().get_client(cluster_.endpoint(0), "test", error);
        auto query = std::make_shared<async_query<chord::chord_message>>();
        query->completion = make_completion_routine([refuse](operation_result) -> boost::system::error_code {
            return refuse ? make_error_code(errc::bad_message) : boost::system::error_code{};
        });
        const auto outcome = broker_.process_completion(connection, query, {});
        EXPECT_EQ(static_cast<bool>(outcome), refuse);
        const auto size = broker_.async_pool().size_of(cluster_.endpoint(0));
        EXPECT_EQ(size.free, refuse ? 0u : 1u);
        EXPECT_EQ(size.busy, 0u);
    }
}

} // namespace YVO_FILE_ID
