#include "network/client_broker.hpp"

#include "log/emit.hpp"
#include "network/base_socket.hpp"
#include "network/endpoint.hpp"
#include "network/failure_classes.hpp"
#include "network/request_stamp.hpp"
#include "serialization/chord/runs_once.hpp"
#include "util/memory/allocator_maintenance.hpp"
#include "util/sys/thread_affinity.hpp"

#include <boost/asio/error.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/system/errc.hpp>
#include <fmt/chrono.h>

#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

namespace yvo::network {

namespace {

constexpr auto broker_thread_category = static_cast<sys::thread_category>(3);

// A reused connection may have been closed by the node while idle: that
// failure is worth one replay. An exchange that reached its deadline is not:
// a replay would hold the caller for a second time-out. Nor is a request
// that must not reach a node twice: it may have reached it before the
// failure.
bool worth_a_replay(const boost::system::error_code & error, const chord::chord_message & request) noexcept
{
    return !should_not_try_again(error) && error != boost::system::errc::timed_out &&
           !chord::runs_once(request);
}

// What a failed replay reports. A replay that made no connection never
// reached the node, but the exchange it replays went out before it, and the
// node may have carried that out before the connection failed (applied a
// commit, then stopped): that failure stands, or the caller would take the
// request for one that was applied nowhere and run it again.
const boost::system::error_code & replay_failure(const boost::system::error_code & first,
                                                 const boost::system::error_code & replayed) noexcept
{
    return connection_not_made(replayed) ? first : replayed;
}

// Whether the node closed an idle connection (or left bytes on it that no
// request asked for). Every request looks before it goes out and takes a
// fresh connection instead of a dead one: a request that must not reach a
// node twice is not replayed after a failure, and one that is replayed
// would report the failure of its first sending, which tells that the node
// may have carried it out, where it never left this client (a DELETE to a
// node that went down would say that its rows may have been deleted, not
// that the node was not reached).
bool idle_connection_lost(client::client & connection) noexcept
{
    const int descriptor = connection.socket().native_handle();
    if (descriptor < 0) return true;
    char byte = 0;
    const ssize_t peeked = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    return true;
}

// A reused connection is closed when the node let it go, so that the
// exchange connects anew.
void refresh_if_lost_while_idle(client::client & connection) noexcept
{
    if (connection.connected() && idle_connection_lost(connection)) connection.close();
}

// The same for the connections of several exchanges about to go out, all
// asked of the system in one call: a closed or reset connection, or bytes
// that no request asked for, is readable at once, as the look of
// `idle_connection_lost` finds it. A call the system cut short looks at
// each alone.
template <typename Connections> void refresh_if_lost_while_idle(Connections & connections) noexcept
{
    boost::container::small_vector<::pollfd, 4> watched;
    boost::container::small_vector<client::client *, 4> looked_at;
    for (auto & held : connections) {
        if (!held.connection || !held.connection->connected()) continue;
        const int descriptor = held.connection->socket().native_handle();
        if (descriptor < 0) {
            held.connection->close();
            continue;
        }
        watched.push_back({descriptor, POLLIN | POLLRDHUP, 0});
        looked_at.push_back(held.connection.get());
    }
    if (watched.empty()) return;
    if (::poll(watched.data(), watched.size(), 0) < 0) {
        for (auto * connection : looked_at)
            refresh_if_lost_while_idle(*connection);
        return;
    }
    for (std::size_t i = 0; i < watched.size(); ++i)
        if (watched[i].revents != 0) looked_at[i]->close();
}

// The caller's query holds its request again once the exchange is over, so
// that its routine reads what it sent beside the reply (which requests a
// node refused); the exchange is done with them.
void take_back_request(async_query<chord::chord_message> & query,
                       async_query<chord::chord_message> & exchange)
{
    query.request = std::move(exchange.request);
    query.payload_buffers = std::move(exchange.payload_buffers);
}

// The same once the exchange went through, the request's numbers its
// sender's again, and the reply read under them: an answer to another
// request is refused.
boost::system::error_code take_back_answer(async_query<chord::chord_message> & query,
                                           const std::shared_ptr<async_query<chord::chord_message>> & sent,
                                           const request_stamp & stamp)
{
    if (sent) take_back_request(query, *sent);
    stamp.restore(query.request);
    return query.reply ? stamp.take_reply(*query.reply) : boost::system::error_code{};
}

} // namespace

client_broker::client_broker(std::chrono::milliseconds timeout, std::uint64_t connections_per_address,
                             std::uint64_t thread_count, const client::client_settings & settings)
    : service{"clients broker"}, loop_{"clibroker", broker_thread_category, thread_count},
      sync_{"sync", loop_, timeout, connections_per_address / 2, settings}, async_{"async", loop_, timeout,
                                                                                   connections_per_address /
                                                                                       2,
                                                                                   settings},
      idle_{loop_.context(), idle_give_back_delay, [this] { give_back_idle_memory(); }}
{
}

void client_broker::give_back_idle_memory()
{
    sync_.release_idle_buffers();
    async_.release_idle_buffers();
    memory::give_back_kept_memory();
    // A runner reads its connections' replies into blocks of its own
    // thread's allocator caches, and those the caller freed after the call
    // went back to that thread's caches, which only the thread itself hands
    // back: a handle that filled and read tables kept some twenty megabytes
    // there while it idled. Each runner hands back its own; the last to do
    // so returns what they handed back to the system.
    loop_.post_to_each_runner([] { memory::hand_back_this_threads_caches(); });
}

client_broker::~client_broker()
{
    stop();
}

boost::system::error_code client_broker::run_impl()
{
    boost::system::error_code error = loop_.run();
    if (error) {
        log::emit(log::level::panic, "could not start {} service: {}", name(), error.message());
        loop_.stop();
        async_.clear();
        sync_.clear();
    }
    return error;
}

void client_broker::stop_impl()
{
    try {
        loop_.stop();
    } catch (const std::exception & e) {
        log::emit(log::level::error, "cannot properly stop {} service, caught exception: {}", loop_.name(),
                  e.what());
    }
    async_.clear();
    sync_.clear();
}

operation_result client_broker::request(const boost::asio::ip::tcp::endpoint & endpoint, const char * context,
                                        const chord::chord_message & request, chord::chord_message & reply,
                                        boost::asio::ip::tcp::endpoint & local_endpoint)
{
    fanned_request one{endpoint, &request, &reply, {}, {}};
    request_each({&one, 1}, context);
    if (!one.result.error) local_endpoint = one.local_endpoint;
    return std::move(one.result);
}

void client_broker::request_each(std::span<fanned_request> requests, const char * context)
{
    // The connections lent to the exchanges. Each is counted ended once it is
    // back in its pool (or gone), whatever the outcome; an exception on the
    // way (a reply too large to allocate, a decoding failure) must not leave
    // one counted as lent for good.
    struct lent_connection
    {
        client_ptr connection;
        bool reused = false;
        bool sent = false;
        // The request as it goes out, with ids of its own.
        std::optional<stamped_request> outgoing;
    };
    struct lent_connections
    {
        raw_client_broker & pool;
        idle_give_back & idle;
        // A blocking request of its own holds one, without an allocation.
        boost::container::small_vector<lent_connection, 4> lent;
        ~lent_connections()
        {
            for (auto & held : lent) {
                if (!held.connection) continue;
                pool.remove_client(held.connection);
                held.connection->close();
                idle.exchange_ended();
            }
        }
    } connections{sync_, idle_, {}};
    connections.lent.resize(requests.size());

    for (std::size_t i = 0; i < requests.size(); ++i) {
        boost::system::error_code error;
        connections.lent[i].connection = sync_.get_client(requests[i].endpoint, context, error);
        if (!connections.lent[i].connection) requests[i].result = {error, {}};
    }
    refresh_if_lost_while_idle(connections.lent);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        fanned_request & item = requests[i];
        lent_connection & held = connections.lent[i];
        if (!held.connection) continue;
        held.reused = held.connection->connected();
        const chord::chord_message & request = held.outgoing.emplace(*item.request).message();
        item.result.error = held.connection->connect();
        if (!item.result.error) item.result.error = held.connection->send_request_blocking(request);
        held.sent = !item.result.error;
    }

    // The replies are read from the last request's on: the nodes answer
    // about in the order they were asked, so that once the last reply came
    // the others mostly have too, and the caller sleeps once for them all
    // rather than once for each. Each reply keeps the deadline of its own
    // sending, whichever is read first.
    for (std::size_t i = requests.size(); i-- > 0;) {
        fanned_request & item = requests[i];
        lent_connection & held = connections.lent[i];
        if (!held.connection) continue;
        const client_ptr & connection = held.connection;
        const chord::chord_message & request = held.outgoing->message();
        operation_result result =
            held.sent
                ? connection->receive_reply_blocking(request, *item.reply, client::auto_detect_encryption::on)
                : std::move(item.result);
        // A reused connection may have been closed by the node while idle: one
        // replay on the same connection, freshly connected.
        if (held.reused && worth_a_replay(result.error, request)) {
            connection->close();
            const boost::system::error_code first = result.error;
            if (auto connect_error = connection->connect())
                result = {connect_error, {}};
            else
                result = connection->send_and_receive_request(request, *item.reply,
                                                              client::auto_detect_encryption::on);
            if (result.error) result.error = replay_failure(first, result.error);
        }
        // Another request's answer: the connection is out of step with its
        // node, and goes with the guard.
        if (!result.error)
            if (auto refused = held.outgoing->stamp().take_reply(*item.reply)) result = {refused, {}};
        item.result = std::move(result);
        if (item.result.error) {
            if (!aborted(item.result.error)) {
                log::emit(
                    log::level::debug,
                    "client {} (timeout: {}) - could not receive response to synchronous request sent to "
                    "{}: {}",
                    static_cast<const void *>(connection.get()), connection->timeout(),
                    boost::asio::ip::to_string(item.endpoint), item.result.error.message());
            }
            // Left to the guard: removed from the pool, closed, counted ended.
            continue;
        }
        boost::system::error_code local_error;
        item.local_endpoint = connection->socket().local_endpoint(local_error);
        if (local_error) {
            log::emit(log::level::detailed, "session {}:{} - cannot get local endpoint: {}",
                      static_cast<const void *>(&connection->socket()), connection->socket().native_handle(),
                      local_error.message());
            item.local_endpoint = boost::asio::ip::tcp::endpoint{boost::asio::ip::address_v4::any(), 0};
        }
        sync_.return_client(connection);
        held.connection.reset();
        idle_.exchange_ended();
    }
}

boost::system::error_code client_broker::process_completion(const client_ptr & connection,
                                                            const query_ptr & query, operation_result result)
{
    if (!query->completion) {
        async_.return_client(connection);
        return {};
    }
    boost::system::error_code error;
    try {
        error = invoke(query->completion, std::move(result));
    } catch (...) {
        error = error_of_current_exception("the completion of a request");
    }
    if (error) {
        log::emit(log::level::debug, "did not return client {} because completion notification failed: {}",
                  connection->context(), error.message());
        async_.remove_client(connection);
        return error;
    }
    async_.return_client(connection);
    return {};
}

void client_broker::async_request(const client_ptr & connection, const query_ptr & query)
{
    refresh_if_lost_while_idle(*connection);
    const bool reused = connection->connected();
    // The broker's completion stands between the exchange and the caller's
    // routine; the exchange runs on a query of its own that carries it. The
    // request and its buffers move into the exchange rather than being held
    // twice (a batch of many requests is most of what its call holds): a
    // replay takes them back from it once it failed, when nothing sends
    // them any more. A request that runs once, or goes out on a new
    // connection, is never replayed.
    const bool replayable = reused && !chord::runs_once(query->request);
    auto wrapped = std::make_shared<async_query<chord::chord_message>>();
    wrapped->request = std::move(query->request);
    wrapped->payload_buffers = std::move(query->payload_buffers);
    wrapped->reply = query->reply;
    request_stamp stamp{wrapped->request};
    // Weak, as the exchange holds this routine: the steps that call it hold
    // the exchange.
    const std::weak_ptr<async_query<chord::chord_message>> exchange = wrapped;
    wrapped->completion =
        make_completion_routine([this, replayable, connection, query, exchange, stamp = std::move(stamp)](
                                    operation_result result) -> boost::system::error_code {
            idle_.exchange_ended();
            if (!result.error) {
                if (auto refused = take_back_answer(*query, exchange.lock(), stamp)) {
                    async_.remove_client(connection);
                    notify_failure(query, refused);
                    return {};
                }
                return process_completion(connection, query, std::move(result));
            }
            async_.remove_client(connection);
            const auto sent = replayable ? exchange.lock() : nullptr;
            if (sent) {
                take_back_request(*query, *sent);
                stamp.restore(query->request);
            }
            if (sent && worth_a_replay(result.error, query->request)) {
                replay(connection, query, result.error);
                return {};
            }
            log::emit(log::level::debug, "did not return client {} because we got an error: {}",
                      connection->context(), result.error.message());
            notify_failure(query, result.error);
            return {};
        });
    if (auto error = connection->async_request(wrapped)) {
        // Nothing went out and no step of the exchange will run: the
        // connection leaves the pool here, or its slot would be lost for good.
        async_.remove_client(connection);
        connection->close();
        notify_error(query->completion, error);
    }
}

void client_broker::replay(const client_ptr & failed, const query_ptr & query,
                           const boost::system::error_code & error)
{
    // This runs on an event-loop thread: waiting here for a connection to be
    // returned would stall every exchange of the loop, so the replay takes a
    // free or new connection at once or gives up.
    boost::system::error_code get_error;
    client_ptr fresh = async_.get_client(failed->endpoint(), failed->context(), get_error, false);
    if (!fresh) {
        log::emit(log::level::warning, "could not replay request for client {}: {}", failed->context(),
                  get_error.message());
        log::emit(log::level::debug, "did not return client {} because we got an error: {}",
                  failed->context(), error.message());
        notify_failure(query, error);
        return;
    }
    // The node may have restarted: an idle connection to it from before is
    // as dead as the one that failed, so the replay connects anew.
    if (fresh->connected()) fresh->close();
    // Whoever may cancel the exchange holds the failed connection: the
    // cancellation must reach the fresh one.
    if (!failed->hand_over(fresh)) {
        async_.return_client(fresh);
        notify_failure(query, boost::asio::error::operation_aborted);
        return;
    }
    // The request moves on again: a replay is not replayed.
    auto replayed = std::make_shared<async_query<chord::chord_message>>();
    replayed->request = std::move(query->request);
    replayed->payload_buffers = std::move(query->payload_buffers);
    replayed->reply = query->reply;
    // Ids of its own again: the failed exchange's answer may still come.
    request_stamp stamp{replayed->request};
    const std::weak_ptr<async_query<chord::chord_message>> again = replayed;
    replayed->completion =
        make_completion_routine([this, fresh, query, error, again, stamp = std::move(stamp)](
                                    operation_result result) -> boost::system::error_code {
            idle_.exchange_ended();
            if (!result.error) {
                if (auto refused = take_back_answer(*query, again.lock(), stamp)) {
                    async_.remove_client(fresh);
                    notify_failure(query, refused);
                    return {};
                }
                return process_completion(fresh, query, std::move(result));
            }
            log::emit(log::level::debug, "did not return client {} because we got an error (replay): {}",
                      fresh->context(), result.error.message());
            async_.remove_client(fresh);
            notify_failure(query, replay_failure(error, result.error));
            return {};
        });
    if (auto start_error = fresh->async_request(replayed)) {
        async_.remove_client(fresh);
        notify_failure(query, replay_failure(error, start_error));
    }
}

void client_broker::notify_failure(const query_ptr & query, const boost::system::error_code & error) noexcept
{
    try {
        notify_error(query->completion, error);
    } catch (...) {
        (void)error_of_current_exception("the completion of a failed request");
    }
}

} // namespace yvo::network
