// The ids carrier requests travel with: each request of the process an id
// of its own, the answer taken only under the ids its message went with,
// each reply then handed back with the number its sender gave the request.

#include "errors/chord_error.hpp"
#include "network/client_broker.hpp"
#include "network/request_ids.hpp"
#include "network/request_stamp.hpp"
#include "network_fixture.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using network::request_stamp;

chord::chord_message numbered(const std::vector<std::uint64_t> & numbers)
{
    std::vector<chord::chord_carrier_request> requests(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        requests[i].request_id = numbers[i];
    if (requests.size() == 1) return chord::chord_message{requests.front()};
    return chord::chord_message{std::move(requests)};
}

std::vector<std::uint64_t> ids_of(const chord::chord_message & message)
{
    std::vector<std::uint64_t> ids;
    if (const auto * single = std::get_if<chord::chord_carrier_request>(&message))
        ids.push_back(single->request_id);
    if (const auto * list = std::get_if<std::vector<chord::chord_carrier_request>>(&message))
        for (const auto & request : *list)
            ids.push_back(request.request_id);
    if (const auto * single = std::get_if<chord::chord_carrier_reply>(&message))
        ids.push_back(single->request_id);
    if (const auto * list = std::get_if<std::vector<chord::chord_carrier_reply>>(&message))
        for (const auto & reply : *list)
            ids.push_back(reply.request_id);
    return ids;
}

// The node's answer: a reply under each of `ids`, in that order.
chord::chord_message answer_under(const std::vector<std::uint64_t> & ids)
{
    std::vector<chord::chord_carrier_reply> replies(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        replies[i].request_id = ids[i];
    if (replies.size() == 1) return chord::chord_message{replies.front()};
    return chord::chord_message{std::move(replies)};
}

const std::vector<std::vector<std::uint64_t>> sender_numberings = {
    {0},                    // a request sent alone
    {0, 1, 2, 3},           // the places of a list
    {5, 6},                 // a transaction's running count
    {7, 0x8000'0003, 7, 2}, // numbers of the sender's own, twice one of them
};

TEST(request_stamp, requests_go_with_ids_of_their_own_and_answers_come_back_numbered_by_their_sender)
{
    std::set<std::uint64_t> every_id;
    for (const auto & numbers : sender_numberings) {
        SCOPED_TRACE(numbers.size());
        auto message = numbered(numbers);
        const request_stamp stamp{message};
        const auto ids = ids_of(message);
        ASSERT_EQ(ids.size(), numbers.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_NE(ids[i], 0u);
            EXPECT_EQ(ids[i], ids.front() + i) << "the ids of a list follow its places";
            EXPECT_TRUE(every_id.insert(ids[i]).second) << "an id no other request carried";
        }
        // In any order: the replies are read by their numbers.
        auto reply = answer_under({ids.rbegin(), ids.rend()});
        ASSERT_FALSE(stamp.take_reply(reply));
        EXPECT_EQ(ids_of(reply), (std::vector<std::uint64_t>{numbers.rbegin(), numbers.rend()}));
        stamp.restore(message);
        EXPECT_EQ(ids_of(message), numbers);
    }
}

TEST(request_stamp, an_answer_under_ids_the_message_did_not_carry_is_refused_as_it_came)
{
    auto earlier = numbered({0, 1, 2});
    const request_stamp earlier_stamp{earlier};
    auto message = numbered({0, 1, 2});
    const request_stamp stamp{message};
    const auto ids = ids_of(message);
    const auto other = ids_of(earlier);
    const struct
    {
        const char * name;
        std::vector<std::uint64_t> answered;
    } cases[] = {
        {"the earlier message's answer, played back", other},
        {"one reply of another message", {ids[0], other[1], ids[2]}},
        {"one request answered twice, another not at all", {ids[0], ids[0], ids[2]}},
        {"an id past the last", {ids[0], ids[1], ids[2] + 1}},
        {"an id before the first", {ids[0] - 1, ids[1], ids[2]}},
        {"the numbers the sender gave", {0, 1, 2}},
        {"a single reply of another message", {other[0]}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = answer_under(c.answered);
        EXPECT_EQ(stamp.take_reply(reply), chord::error::unexpected_reply);
        EXPECT_EQ(ids_of(reply), c.answered);
    }
    // A reply of its own alone (a node answering a list with one reply) is
    // this message's: its reader judges the count.
    auto first_alone = answer_under({ids[1]});
    EXPECT_FALSE(stamp.take_reply(first_alone));
    EXPECT_EQ(ids_of(first_alone), (std::vector<std::uint64_t>{1}));
}

TEST(request_stamp, messages_without_carrier_requests_take_no_carrier_reply)
{
    chord::chord_message ping{chord::chord_request_ping{}};
    const request_stamp stamp{ping};
    auto carried = answer_under({1});
    EXPECT_EQ(stamp.take_reply(carried), chord::error::unexpected_reply);
    // Answers that carry no id are left to their reader.
    chord::chord_message arc{chord::arc{}};
    EXPECT_FALSE(stamp.take_reply(arc));
    auto list = numbered({0, 1});
    const request_stamp listed{list};
    chord::chord_message bare{protocol::result{}};
    EXPECT_FALSE(listed.take_reply(bare));
}

// A child that fork() makes once the parent drew its ids draws its own:
// before, two children went on from where the parent stood, so that an
// answer recorded from one was taken by the other.
TEST(request_ids, children_forked_after_the_first_draw_start_from_ids_of_their_own)
{
    const std::uint64_t parent = network::take_request_ids(1);
    std::vector<std::uint64_t> children;
    for (int child = 0; child < 2; ++child) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::uint64_t first = network::take_request_ids(1);
            const bool written = ::write(out[1], &first, sizeof first) == sizeof first;
            ::_exit(written ? 0 : 1);
        }
        ::close(out[1]);
        std::uint64_t first = 0;
        EXPECT_EQ(::read(out[0], &first, sizeof first), static_cast<ssize_t>(sizeof first));
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        children.push_back(first);
    }
    const std::uint64_t after = network::take_request_ids(1);
    EXPECT_EQ(after, parent + 1) << "the parent goes on from where it stood";
    for (const std::uint64_t first : children) {
        EXPECT_NE(first, 0u);
        EXPECT_NE(first, parent + 1);
    }
    EXPECT_NE(children[0], children[1]);
}

// Through the broker, both ways of exchanging: an answer the node replays
// from an earlier exchange fails the exchange as another request's answer,
// and the node saw every request under an id of its own.
class stamped_exchanges : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(broker_.run()); }

    static chord::chord_message batch()
    {
        chord::chord_carrier_request request;
        request.payload.kind = 1;
        request.payload.data = payload;
        request.payload.size = sizeof payload;
        std::vector<chord::chord_carrier_request> requests(3, request);
        for (std::size_t i = 0; i < requests.size(); ++i)
            requests[i].request_id = i;
        return chord::chord_message{std::move(requests)};
    }

    boost::system::error_code blocking(chord::chord_message & reply)
    {
        boost::asio::ip::tcp::endpoint local;
        return broker_.request(cluster_.endpoint(0), "test", batch(), reply, local).error;
    }

    boost::system::error_code on_the_loop(chord::chord_message & reply)
    {
        boost::system::error_code error;
        auto connection = broker_.async_pool().get_client(cluster_.endpoint(0), "test", error);
        if (!connection) return error;
        network::testing::awaited_ping exchange;
        exchange.query->request = batch();
        broker_.async_request(connection, exchange.query);
        error = exchange.outcome.get();
        reply = *exchange.query->reply;
        EXPECT_EQ(ids_of(exchange.query->request), (std::vector<std::uint64_t>{0, 1, 2}))
            << "the caller's query holds its request as it made it";
        while (broker_.async_pool().size_of(cluster_.endpoint(0)).busy != 0)
            std::this_thread::yield();
        return error;
    }

    static constexpr std::uint8_t payload[] = {1, 0, 1, 0};
    test_node::cluster cluster_;
    network::client_broker broker_{std::chrono::milliseconds{5000}, 16, 2,
                                   network::client::client_settings{}};
};

TEST_F(stamped_exchanges, an_earlier_answer_played_back_fails_the_exchange)
{
    for (const bool blocking_exchange : {true, false}) {
        SCOPED_TRACE(blocking_exchange ? "blocking" : "on the event loop");
        const auto exchange = [&](chord::chord_message & reply) {
            return blocking_exchange ? blocking(reply) : on_the_loop(reply);
        };
        chord::chord_message reply;
        ASSERT_FALSE(exchange(reply));
        EXPECT_EQ(ids_of(reply), (std::vector<std::uint64_t>{0, 1, 2}));
        cluster_.set_fault(0, test_node::fault::previous_reply, 1);
        EXPECT_EQ(exchange(reply), chord::error::unexpected_reply);
        ASSERT_FALSE(exchange(reply)) << "the next exchange is answered as before";
    }
    std::set<std::uint64_t> ids;
    std::size_t sent = 0;
    for (const auto & request : cluster_.requests())
        for (const auto & item : request.carried) {
            ++sent;
            ids.insert(item.request_id);
        }
    EXPECT_EQ(sent, 18u);
    EXPECT_EQ(ids.size(), sent) << "every request went under an id of its own";
}

} // namespace YVO_FILE_ID
