#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/ring/remote_probes.hpp"
#include "crypto/key_pair.hpp"
#include "errors/network_error.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include "api_test_support.hpp"
#include "support/recording_relay.hpp"
#include "support/within_bound.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using protocol::compression_codec;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::client::node_client_base;

node_client_base & client_of(yvo_handle_t handle)
{
    return *yvo::api::live_client(handle);
}

// The codecs of the requests the cluster received, oldest first.
std::vector<compression_codec> request_codecs(const test_node::cluster & nodes)
{
    std::vector<compression_codec> codecs;
    for (const auto & request : nodes.requests())
        codecs.push_back(request.codec);
    return codecs;
}

bool all_of_codec(const std::vector<compression_codec> & codecs, compression_codec codec)
{
    return !codecs.empty() && std::all_of(codecs.begin(), codecs.end(), [&](auto c) { return c == codec; });
}

// A cluster that requires the handshake and knows the user "alice".
class secured_cluster : public ::testing::Test
{
  protected:
    secured_cluster()
    {
        alice_.generate();
        stranger_.generate();
        cluster_key_ = nodes_.enable_security();
        nodes_.add_user("alice", alice_.ascii_public_key());
    }

    void log_in(yvo_handle_t handle, const crypto::key_pair & user)
    {
        ASSERT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key_.c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_user_credentials(handle, "alice", user.ascii_private_key().c_str()),
                  yvo_e_ok);
    }

    // alice's handle, its sessions enciphered, connected, with "counter" = 42
    // written through them.
    void connect_enciphered_with_counter(yvo_handle_t handle)
    {
        log_in(handle, alice_);
        ASSERT_EQ(yvo_option_set_encryption(handle, yvo_crypt_aegis_256), yvo_e_ok);
        ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
        ASSERT_EQ(yvo_int_put(handle, "counter", 42, 0), yvo_e_ok);
    }

    test_node::cluster nodes_;
    crypto::key_pair alice_;
    crypto::key_pair stranger_;
    std::string cluster_key_;
};

TEST_F(secured_cluster, the_right_credentials_connect_through_the_handshake)
{
    open_handle handle;
    log_in(handle, alice_);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_GE(nodes_.completed_handshakes(0), 1u);
    // Authenticated only: the requests themselves travel plain.
    EXPECT_TRUE(all_of_codec(request_codecs(nodes_), compression_codec::none));
}

TEST_F(secured_cluster, full_encryption_enciphers_every_request)
{
    nodes_.set_always_encipher(true);
    open_handle handle;
    log_in(handle, alice_);
    ASSERT_EQ(yvo_option_set_encryption(handle, yvo_crypt_aegis_256), yvo_e_ok);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_GE(nodes_.completed_handshakes(0), 1u);
    // Only the enciphered frames carry the stored codec with compression off.
    EXPECT_TRUE(all_of_codec(request_codecs(nodes_), compression_codec::stored));
}

// Compression turned off after encryption was turned on: the frames stay
// enciphered with the stored codec, and the connections work.
TEST_F(secured_cluster, turning_compression_off_under_encryption_keeps_the_connections_working)
{
    nodes_.set_always_encipher(true);
    open_handle handle;
    log_in(handle, alice_);
    ASSERT_EQ(yvo_option_set_encryption(handle, yvo_crypt_aegis_256), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_compression(handle, yvo_comp_fast), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_compression(handle, yvo_comp_none), yvo_e_ok);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_TRUE(all_of_codec(request_codecs(nodes_), compression_codec::stored));
}

TEST_F(secured_cluster, a_wrong_secret_key_fails_the_login)
{
    open_handle handle;
    log_in(handle, stranger_);
    EXPECT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_login_failed);
    EXPECT_EQ(nodes_.completed_handshakes(0), 0u);
}

TEST_F(secured_cluster, new_credentials_reach_the_next_connection)
{
    open_handle handle;
    log_in(handle, stranger_);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_login_failed);
    log_in(handle, alice_);
    EXPECT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
}

TEST_F(secured_cluster, new_material_drops_the_pooled_connections)
{
    open_handle handle;
    log_in(handle, alice_);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    const std::size_t handshakes = nodes_.completed_handshakes(0);
    const std::size_t accepted = nodes_.accepted_connections(0);

    log_in(handle, alice_);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_GT(nodes_.accepted_connections(0), accepted);
    EXPECT_GT(nodes_.completed_handshakes(0), handshakes);
}

// Credentials rotated on one thread while others connect: each handshake
// runs with one whole version of the material (the ThreadSanitizer run
// checks that nothing is read while it is written).
TEST_F(secured_cluster, credentials_rotate_while_other_threads_connect)
{
    open_handle handle;
    log_in(handle, alice_);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    const std::string secret = alice_.ascii_private_key();
    std::atomic<bool> rotating{true};
    std::vector<std::thread> connecting;
    std::atomic<int> connected{0};
    for (int t = 0; t < 2; ++t)
        connecting.emplace_back([&] {
            while (rotating.load())
                if (yvo_connect(handle, nodes_.uri().c_str()) == yvo_e_ok) ++connected;
        });
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key_.c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_user_credentials(handle, "alice", secret.c_str()), yvo_e_ok);
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    rotating.store(false);
    for (auto & thread : connecting)
        thread.join();
    EXPECT_GT(connected.load(), 0);
    EXPECT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    EXPECT_TRUE(client_of(handle).security()->has_user());
}

// What a handle's second connection did with what a fake node on the path
// recorded from its first: the handshake reply and the first reply.
struct second_connection
{
    yvo_error_t code = yvo_e_ok;
    std::int64_t value = 0;
    std::pair<yvo_error_t, std::string> last_error;
    // Recorded frames played to the handle's later connections, and the
    // requests they sent once those were spent.
    std::size_t replayed = 0;
    std::size_t requests_after_replay = 0;
};

// How the material is set again, with the same values: the connections are
// dropped, the next call connects anew.
using renewal = void (*)(yvo_handle_t handle, const std::string & cluster_key, const crypto::key_pair & user);

void same_cluster_key(yvo_handle_t handle, const std::string & cluster_key, const crypto::key_pair &)
{
    ASSERT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key.c_str()), yvo_e_ok);
}

void same_user_credentials(yvo_handle_t handle, const std::string &, const crypto::key_pair & user)
{
    ASSERT_EQ(yvo_option_set_user_credentials(handle, "alice", user.ascii_private_key().c_str()), yvo_e_ok);
}

class recorded_session : public secured_cluster
{
  protected:
    // The node holds "counter" = 42 (created by the first run, updated by
    // the next); a read through the fake node records
    // the handshake reply and the answer 42; the node's value becomes 43;
    // the material is set again; then a second read, and a third, go
    // through the fake node, which now replays what it recorded.
    second_connection replay(yvo_encryption_t encryption, yvo_compression_t compression, renewal renew)
    {
        open_handle handle;
        log_in(handle, alice_);
        EXPECT_EQ(yvo_option_set_compression(handle, compression), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_encryption(handle, encryption), yvo_e_ok);
        EXPECT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
        EXPECT_NE(yvo_int_update(handle, "counter", 42, 0), yvo_e_login_failed);

        test::recording_relay relay{nodes_.endpoint(0), 2};
        const yvo_direct_handle_t direct = yvo_direct_connect(handle, relay.address().c_str());
        EXPECT_NE(direct, nullptr);
        std::int64_t value = 0;
        EXPECT_EQ(yvo_direct_int_get(direct, "counter", &value), yvo_e_ok);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(relay.recorded(), 2u);
        EXPECT_EQ(yvo_int_update(handle, "counter", 43, 0), yvo_e_ok);
        renew(handle, cluster_key_, alice_);

        second_connection second;
        second.code = yvo_direct_int_get(direct, "counter", &second.value);
        second.last_error = last_error(handle);
        // A connection that took the replay and stayed would send this read
        // on itself.
        std::int64_t ignored = 0;
        (void)yvo_direct_int_get(direct, "counter", &ignored);
        second.replayed = relay.replayed();
        second.requests_after_replay = relay.requests_after_replay();
        yvo_direct_close(direct);
        return second;
    }
};

// A replayed handshake reply still passes (nothing in it is bound to the
// request), but each connection makes its own key-exchange pair, so the
// keys it derives open nothing recorded from another connection: the
// recorded answer is refused, with the failed login's code and a message
// that blames the reply, and the connection is not used again.
TEST_F(recorded_session, an_enciphered_session_replayed_to_a_later_connection_is_refused)
{
    const std::string refused = "at yvo_direct_int_get: A reply failed authentication on the secured session "
                                "(forged, replayed or changed "
                                "on the way) and was refused.";
    for (const renewal renew : {&same_cluster_key, &same_user_credentials}) {
        for (const yvo_compression_t compression : {yvo_comp_none, yvo_comp_fast}) {
            SCOPED_TRACE(renew == &same_cluster_key ? "cluster key" : "user credentials");
            SCOPED_TRACE(compression);
            const second_connection second = replay(yvo_crypt_aegis_256, compression, renew);
            EXPECT_EQ(second.code, yvo_e_login_failed);
            EXPECT_EQ(second.value, 0);
            EXPECT_EQ(second.last_error, std::make_pair(yvo_e_login_failed, refused));
            // Both connections after the first took the handshake reply and
            // refused the answer; neither sent anything more.
            EXPECT_EQ(second.replayed, 4u);
            EXPECT_EQ(second.requests_after_replay, 0u);
        }
    }
}

// Without encryption, credentials prove the user to the node and nothing
// more: the frames after the handshake are plain and unchecked (version 48
// without compression, 49 with it), and the recorded handshake reply is
// taken. The recorded answer is refused only because it carries the id of
// the request it answered, not this one's (one whose id was rewritten
// would be taken); the connection that took it is out of step with its
// node and is not used again.
TEST_F(recorded_session, without_encryption_credentials_protect_the_login_not_the_traffic)
{
    for (const yvo_compression_t compression : {yvo_comp_none, yvo_comp_fast}) {
        SCOPED_TRACE(compression);
        const second_connection second = replay(yvo_crypt_none, compression, &same_cluster_key);
        EXPECT_EQ(second.code, yvo_e_invalid_reply);
        EXPECT_NE(second.value, 42);
        EXPECT_EQ(second.requests_after_replay, 0u);
    }
}

// A reply changed on the way mid-session fails with the failed login's code
// (the code's own text stays), and the last error says what failed: not
// the credentials, which the handshake accepted.
TEST_F(secured_cluster, a_reply_changed_mid_session_is_reported_as_such_not_as_a_failed_login)
{
    const std::string refused_text =
        "A reply failed authentication on the secured session (forged, replayed or "
        "changed on the way) and was refused.";
    open_handle handle;
    ASSERT_NO_FATAL_FAILURE(connect_enciphered_with_counter(handle));

    // One bit of the first enciphered reply's tag, flipped on the way.
    test::recording_relay relay{nodes_.endpoint(0), 0, 1};
    const yvo_direct_handle_t direct = yvo_direct_connect(handle, relay.address().c_str());
    ASSERT_NE(direct, nullptr);
    std::int64_t value = 0;
    EXPECT_EQ(yvo_direct_int_get(direct, "counter", &value), yvo_e_login_failed);
    EXPECT_EQ(last_error(handle),
              std::make_pair(yvo_e_login_failed, "at yvo_direct_int_get: " + refused_text));
    yvo_direct_close(direct);

    // A plain frame where an enciphered one is due, on the caller's thread
    // (a read, whose three attempts all meet one) and on the event loop (a
    // count by prefix, which registers its routine's name).
    nodes_.set_fault(0, test_node::fault::plain_reply, 3);
    EXPECT_EQ(yvo_int_get(handle, "counter", &value), yvo_e_login_failed);
    EXPECT_EQ(last_error(handle), std::make_pair(yvo_e_login_failed, "at yvo_int_get: " + refused_text));
    nodes_.set_fault(0, test_node::fault::plain_reply, 1);
    std::size_t count = 0;
    EXPECT_EQ(yvo_prefix_count(handle, "count", &count), yvo_e_login_failed);
    EXPECT_EQ(last_error(handle), std::make_pair(yvo_e_login_failed, "at prefix_count: " + refused_text));
    nodes_.set_fault(0, test_node::fault::none, 0);

    // The code's text is the code's, whatever failed.
    EXPECT_STREQ(yvo_error(yvo_e_login_failed), "Login failed for the user.");
    EXPECT_EQ(yvo_int_get(handle, "counter", &value), yvo_e_ok);
    EXPECT_EQ(value, 42);
}

// An asynchronous client push whose reply fails authentication is reported
// by the handle's next call as that push's failure, with the rows it may
// have left out, not as the next call's own refused reply. Found by the
// clients road: the next call answered only "A reply failed authentication
// ..." and the push's rows went missing with no call saying so.
TEST_F(secured_cluster, an_asynchronous_push_whose_reply_is_refused_is_reported_by_the_next_call)
{
    open_handle handle;
    ASSERT_NO_FATAL_FAILURE(connect_enciphered_with_counter(handle));
    yvo_query_result_t * made = nullptr;
    ASSERT_EQ(yvo_query(handle, "CREATE TABLE t ($timestamp TIMESTAMP, n INT64) SHARD_SIZE = 1d", &made),
              yvo_e_ok);
    yvo_release(handle, made);

    yvo_timespec_t time{1'704'067'200, 0};
    std::int64_t value = 7;
    yvo_exp_batch_push_column_t column{"n", yvo_ts_column_int64, &value};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, &time, &column};
    const yvo_exp_batch_options_t options{yvo_exp_batch_push_fast,
                                          yvo_exp_batch_push_flag_asynchronous_client_push};
    // Every reply to a batch push a plain frame where an enciphered one is
    // due: the push's reading of the table goes through, its rows fail.
    nodes_.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).reply = {test_node::fault::plain_reply, 1'000, std::chrono::milliseconds{0},
                               protocol::ts::batch_push::number};
    });
    ASSERT_EQ(yvo_exp_batch_push_with_options(handle, &options, &table, nullptr, 1), yvo_e_ok);
    std::int64_t read = 0;
    const yvo_error_t next = yvo_int_get(handle, "counter", &read);
    nodes_.set_fault(0, test_node::fault::none, 0);
    EXPECT_EQ(next, yvo_e_login_failed);
    const std::string said = last_error(handle).second;
    EXPECT_NE(said.find("An asynchronous client push of this handle failed after its call had returned"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("may be missing"), std::string::npos) << said;
    EXPECT_EQ(yvo_int_get(handle, "counter", &read), yvo_e_ok) << last_error(handle).second;
    EXPECT_EQ(read, 42);
}

// A key-exchange pair per connection, not per request: the pool lends the
// same secured connection to the calls that follow, which run no handshake.
TEST_F(secured_cluster, pooled_connections_keep_their_session_across_calls)
{
    open_handle handle;
    ASSERT_NO_FATAL_FAILURE(connect_enciphered_with_counter(handle));
    const std::size_t handshakes = nodes_.completed_handshakes(0);
    const std::size_t accepted = nodes_.accepted_connections(0);
    std::int64_t value = 0;
    for (int k = 0; k < 50; ++k)
        ASSERT_EQ(yvo_int_get(handle, "counter", &value), yvo_e_ok);
    EXPECT_EQ(nodes_.completed_handshakes(0), handshakes);
    EXPECT_EQ(nodes_.accepted_connections(0), accepted);
}

// Refused credentials still read as a failed login.
TEST_F(secured_cluster, a_refused_handshake_reads_as_a_failed_login)
{
    open_handle handle;
    log_in(handle, alice_);
    ASSERT_EQ(yvo_option_set_encryption(handle, yvo_crypt_aegis_256), yvo_e_ok);
    ASSERT_EQ(yvo_connect(handle, nodes_.uri().c_str()), yvo_e_ok);
    nodes_.set_fault(0, test_node::fault::plain_reply, 3);
    std::int64_t value = 0;
    EXPECT_EQ(yvo_int_get(handle, "counter", &value), yvo_e_login_failed);
    ASSERT_EQ(yvo_option_set_user_credentials(handle, "alice", stranger_.ascii_private_key().c_str()),
              yvo_e_ok);
    EXPECT_EQ(yvo_int_get(handle, "counter", &value), yvo_e_login_failed);
    EXPECT_EQ(last_error(handle),
              std::make_pair(yvo_e_login_failed, std::string{"at yvo_int_get: Login failed for the user."}));
}

TEST(handle_transport, encryption_without_security_material_sends_nothing)
{
    test_node::cluster nodes;
    open_handle handle;
    ASSERT_EQ(yvo_option_set_encryption(handle, yvo_crypt_aegis_256), yvo_e_ok);
    // Crypto "security disabled", before any byte goes out.
    EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_login_failed);
    EXPECT_EQ(nodes.accepted_connections(0), 0u);
}

TEST(handle_transport, a_codec_set_after_connecting_reaches_new_connections)
{
    test_node::cluster nodes;
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    ASSERT_TRUE(all_of_codec(request_codecs(nodes), compression_codec::none));
    const std::size_t before = nodes.requests().size();

    ASSERT_EQ(yvo_option_set_compression(handle, yvo_comp_fast), yvo_e_ok);
    client_of(handle).drop_connections();
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    const auto codecs = request_codecs(nodes);
    ASSERT_GT(codecs.size(), before);
    EXPECT_TRUE(all_of_codec({codecs.begin() + static_cast<std::ptrdiff_t>(before), codecs.end()},
                             compression_codec::lz4));
}

TEST(handle_transport, a_time_out_set_after_connecting_bounds_the_pooled_connections)
{
    test_node::cluster nodes;
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    node_client_base & client = client_of(handle);

    ASSERT_EQ(yvo_option_set_timeout(handle, 1000), yvo_e_ok);
    // Far longer than the new time-out, far shorter than the old one; for the
    // request and its one replay.
    nodes.set_fault(0, test_node::fault::delay, 2, std::chrono::seconds{20});
    chord::arc arc;
    EXPECT_EQ(client.get_node_arc(nodes.node(0), arc), yvo_e_timeout);
    nodes.set_fault(0, test_node::fault::none, 0);
}

TEST(handle_transport, an_input_limit_set_after_connecting_bounds_the_pooled_connections)
{
    test_node::cluster nodes;
    nodes.set_config(
        fmt::format(R"({{"local": {{"chord": {{"bootstrapping_peers": []}}}}, "padding": "{}"}})",
                    std::string(4000, 'x')));
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    client::node_client_requests & requests = *client_of(handle).ring().requests;
    ASSERT_EQ(client::is_remote_bootstrapping_peers_empty(requests, nodes.endpoint(0)).first, yvo_e_ok);

    ASSERT_EQ(yvo_option_set_client_max_in_buf_size(handle, 1500), yvo_e_ok);
    EXPECT_EQ(client::is_remote_bootstrapping_peers_empty(requests, nodes.endpoint(0)).first,
              yvo_e_network_inbuf_too_small);
}

// Emptying the cached ring (new security material, a connection failure)
// does not make the handle unconnected again: the transport other threads
// use stays in place.
TEST(handle_transport, the_thread_count_is_fixed_once_connected)
{
    test_node::cluster nodes;
    open_handle handle;
    node_client_base & client = client_of(handle);
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    const std::uint64_t count = client.client_max_parallelism();
    client.drop_connections();
    ASSERT_TRUE(client.ring_empty());
    EXPECT_EQ(yvo_option_set_client_max_parallelism(handle, count + 1), yvo_e_operation_not_permitted);
    EXPECT_EQ(
        last_error(handle),
        (std::pair<yvo_error_t, std::string>{
            yvo_e_operation_not_permitted,
            "at yvo_option_set_client_max_parallelism: " +
                std::string{yvo_error(yvo_e_operation_not_permitted)} +
                "\nyvo_option_set_client_max_parallelism is taken only "
                "before yvo_connect: this handle has connected, and its connections run on the threads the "
                "count sets; set it on a handle before it connects"}));
    EXPECT_EQ(client.client_max_parallelism(), count);
    EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
}

// A listening socket that never accepts, with its queue filled: the kernel
// drops further SYNs, so a new connect gets no answer at all.
class unanswered_listener
{
  public:
    unanswered_listener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<::sockaddr *>(&address), size) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<::sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on the loopback");
        port_ = ntohs(address.sin_port);
        for (int k = 0; k < 4; ++k) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(filler, reinterpret_cast<::sockaddr *>(&address), size);
            fillers_.push_back(filler);
        }
    }
    ~unanswered_listener()
    {
        for (const int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }

    chord::endpoint endpoint() const { return {boost::asio::ip::make_address("127.0.0.1"), port_}; }

  private:
    int listener_ = -1;
    unsigned short port_ = 0;
    std::vector<int> fillers_;
};

// The asynchronous connect of a grouped run's exchange ends at the handle's
// time-out, so that a run waiting on a silent node (and its cancel, which
// has no exchange to close yet) always ends.
TEST(handle_transport, an_unanswered_connect_ends_at_the_time_out)
{
    unanswered_listener silent;
    open_handle handle;
    node_client_base & client = client_of(handle);
    ASSERT_EQ(yvo_option_set_timeout(handle, 1000), yvo_e_ok);
    auto [error, connection] = client.async_client(silent.endpoint(), "silent node");
    ASSERT_FALSE(error) << error.message();

    std::promise<boost::system::error_code> outcome;
    auto query = std::make_shared<async_query<chord::chord_message>>();
    query->request = chord::chord_message{};
    query->reply = std::make_shared<chord::chord_message>();
    query->completion = make_completion_routine([&outcome](operation_result result) {
        outcome.set_value(result.error);
        return boost::system::error_code{};
    });
    ASSERT_FALSE(client.async_request(connection, query));
    const auto ended = outcome.get_future().get();
    // The connect's own timer and the exchange's deadline both end it at the
    // time-out; whichever fires first names it.
    EXPECT_TRUE(ended == make_error_code(network::error::timeout_termination) ||
                ended == make_error_code(boost::system::errc::timed_out))
        << ended.message();
    EXPECT_EQ(client.invalidate_on_error(ended), yvo_e_timeout);
}

TEST(handle_transport, a_rebuilt_broker_carries_the_requests)
{
    test_node::cluster nodes;
    open_handle handle;
    node_client_base & client = client_of(handle);
    ASSERT_EQ(yvo_option_set_client_max_parallelism(handle, client.client_max_parallelism() + 1), yvo_e_ok);
    ASSERT_EQ(yvo_option_set_timeout(handle, 5000), yvo_e_ok);
    EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    EXPECT_FALSE(client.ring_empty());
}

// A time-out bounds each exchange, not each read: a node that answers one
// byte a second cannot hold a call past it (two minutes for a 120-byte
// reply were each read bounded on its own, far past the bound).
TEST(handle_transport, a_trickling_node_cannot_hold_a_call_past_its_time_out)
{
    using clock_type = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto bound = yvo::test::time_out_bound(milliseconds{1500}, milliseconds{10000});
    test_node::cluster nodes;
    {
        nodes.set_fault(0, test_node::fault::trickle, 1000, milliseconds{1000});
        open_handle handle;
        ASSERT_EQ(yvo_option_set_timeout(handle, 1500), yvo_e_ok);
        const auto start = clock_type::now();
        EXPECT_NE(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
        EXPECT_TRUE(yvo::test::within(clock_type::now() - start, bound));
        nodes.set_fault(0, test_node::fault::none, 0);
    }
    open_handle handle;
    ASSERT_EQ(yvo_option_set_timeout(handle, 1500), yvo_e_ok);
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    node_client_base & client = client_of(handle);
    nodes.set_fault(0, test_node::fault::trickle, 1000, milliseconds{1000});
    const auto start = clock_type::now();
    chord::arc arc;
    EXPECT_EQ(client.get_node_arc(nodes.node(0), arc), yvo_e_timeout);
    EXPECT_TRUE(yvo::test::within(clock_type::now() - start, bound));
    nodes.set_fault(0, test_node::fault::none, 0);
}

} // namespace YVO_FILE_ID
