#include "node/test_node.hpp"

#include "errors/kernel_error.hpp"
#include "network/decipher_packet.hpp"
#include "network/frame_decoding.hpp"
#include "network/receive_tracker.hpp"
#include "network/socket_options.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/dispatch.hpp"
#include "node/cluster_lock.hpp"
#include "node/connection_threads.hpp"
#include "node/handshake_responder.hpp"
#include "node/request_buffer_pool.hpp"
#include "records/entries/id.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace yvo::test_node {

namespace {

// The held requests that lifting a fault resumes, counted down as each is
// carried out.
class resumption
{
  public:
    explicit resumption(std::size_t pending) : pending_{pending} {}
    void add()
    {
        const std::lock_guard lock{mutex_};
        ++pending_;
    }
    void done()
    {
        const std::lock_guard lock{mutex_};
        if (--pending_ == 0) all_done_.notify_all();
    }
    void wait_for(std::chrono::milliseconds bound)
    {
        std::unique_lock lock{mutex_};
        all_done_.wait_for(lock, bound, [&] { return pending_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable all_done_;
    std::size_t pending_;
};

// The requests a node's late_request fault holds on their way, counted
// while each waits out its delay and until it is carried out (or dropped
// with a connection the node cuts), so that lifting the fault can wait for
// them as it waits for a frozen node's. Shared by the passes it hands out:
// a pass may outlive the node's state in a session's context.
class requests_on_their_way : public std::enable_shared_from_this<requests_on_their_way>
{
  public:
    // Counts one more request until the pass is let go.
    std::shared_ptr<void> enter()
    {
        {
            const std::lock_guard lock{mutex_};
            ++count_;
        }
        return {nullptr, [self = shared_from_this()](std::nullptr_t) { self->leave(); }};
    }

    // Whether none was left on its way by `deadline`.
    bool wait_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock{mutex_};
        return none_left_.wait_until(lock, deadline, [&] { return count_ == 0; });
    }

  private:
    void leave()
    {
        const std::lock_guard lock{mutex_};
        if (--count_ == 0) none_left_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable none_left_;
    std::size_t count_ = 0;
};

} // namespace

namespace {

using tcp = boost::asio::ip::tcp;

// Requests larger than this are refused, as a node's input limit would.
constexpr std::uint64_t max_request_size = 1ULL << 30;

// Names the address a node could not take, and what to do about a port
// another process holds, rather than where in Asio the bind failed.
std::runtime_error cannot_listen(const tcp::endpoint & where, const boost::system::error_code & error)
{
    const bool taken = error == boost::asio::error::address_in_use;
    return std::runtime_error{fmt::format(
        "test node cannot listen on {}:{}: {}{}", where.address().to_string(), where.port(), error.message(),
        taken ? " (another process holds that port: give --port another first port, or --port 0 to let the "
                "system choose free ones)"
              : "")};
}

} // namespace

struct cluster::state
{
    struct node_state;

    // A reply kept for the replay faults, as it was framed.
    struct kept_reply
    {
        std::string bytes;
        // Whether it was a bare result, which carries no request id.
        bool bare = false;
    };

    // One accepted connection: reads one framed request at a time and
    // answers it before reading the next, on its own thread
    // (connection_threads.hpp). It lives while a handler of its thread or
    // the node's frozen list holds it, and its thread runs while it lives;
    // it is let go on its own thread, never on another.
    struct session : std::enable_shared_from_this<session>
    {
        session(state & owner, std::size_t node, connection_threads::connection_thread & thread,
                tcp::socket socket)
            : owner{owner}, node{node}, thread{thread}, awake{thread.context.get_executor()},
              socket{std::move(socket)}, timer{thread.context}
        {
        }

        // From another thread: the peer sees the connection end at once, and
        // the session closes on its own thread, which lets it go there.
        static void cut(std::shared_ptr<session> alive)
        {
            {
                const std::lock_guard guard{alive->closing};
                if (alive->socket.is_open()) ::shutdown(alive->socket.native_handle(), SHUT_RDWR);
            }
            auto & context = alive->thread.context;
            boost::asio::post(context, [alive = std::move(alive)] { alive->close(); });
        }

        void start_read()
        {
            if (tracker && tracker->buffer.use_count() == 1)
                owner.nodes[node]->request_buffers.give_back(std::move(tracker->buffer), taken_capacity);
            taken_capacity = 0;
            tracker = std::make_shared<network::receive_tracker>(
                max_request_size, std::make_shared<buffer>(network::first_read_size));
            read_more();
        }

        // A request a kept buffer holds is read on into it, once its size is
        // known: its pages are mapped already, and it is not grown again in
        // steps (nor moved) as the request arrives.
        void take_kept_block()
        {
            if (tracker->buffer->size() >= tracker->expected_size) return;
            auto kept = owner.nodes[node]->request_buffers.take(
                static_cast<std::size_t>(tracker->expected_size), taken_capacity);
            if (!kept) return;
            std::memcpy(kept->data(), tracker->buffer->data(),
                        static_cast<std::size_t>(tracker->received_size));
            tracker->buffer = std::move(kept);
        }

        void read_more()
        {
            auto * target = tracker->prepare_read();
            socket.async_read_some(
                boost::asio::buffer(target, tracker->next_read_size()),
                [self = shared_from_this()](const boost::system::error_code & error, std::size_t count) {
                    self->on_read(error, count);
                });
        }

        void on_read(const boost::system::error_code & read_error, std::size_t count)
        {
            if (read_error && count == 0) return close();
            const bool sized = tracker->expected_size != 0;
            if (auto error = tracker->update({}, count)) return close();
            if (!sized && tracker->expected_size != 0) take_kept_block();
            if (!tracker->complete()) return read_more();
            handle(std::shared_ptr<const buffer>{tracker->buffer});
        }

        // `arrived`: false for a held request carried out on resuming, which
        // the log lists once, as it came.
        void handle(const shared_buffer & received, bool arrived = true)
        {
            owner.wait_while_suspended(node);
            // A node whose switches are set answers its connections one at a
            // time, in the order their requests come, so that its faults and
            // counters meet each request once, as they always did.
            auto turn = owner.take_turn(node);
            if (owner.secured() && !key.valid) return handshake(received);
            chord::chord_message request;
            bool enciphered = false;
            const auto frame = decode_request(received, request, enciphered);
            // A node that requires encryption carries out no plain request:
            // it answers "access denied" enciphered, which the client cannot
            // read as a plain reply and so sends the request again
            // enciphered. Carrying it out first would run a request that is
            // not idempotent twice.
            const bool refused_plain = !frame.error && !enciphered && key.valid && owner.always_encipher();
            if (arrived)
                owner.log_request(node, frame.error ? std::string::npos : request.index(), frame.codec,
                                  request, refused_plain);
            if (frame.error) return close();
            reply_codec = frame.codec;
            if (refused_plain) return refuse_plain_request();
            // A frozen node keeps the frame and reads nothing more until it
            // resumes (resume_held).
            if (owner.silent_to(node, request)) return hold(received);
            const std::uint16_t message = listed_message_number(request);
            const reply_fault active = owner.take_fault(node, message);
            if (active.kind == fault::freeze) {
                owner.freeze(node);
                return hold(received);
            }
            if (active.kind == fault::lose_request) return close();
            if (active.kind == fault::late_request) {
                timer.expires_after(active.delay);
                timer.async_wait([self = shared_from_this(), request = std::move(request), message, active,
                                  enciphered, on_its_way = owner.nodes[node]->late_requests->enter()](
                                     const boost::system::error_code & error) mutable {
                    if (error) return self->close();
                    // The request waited without its node's turn, so that
                    // the node served its other connections meanwhile.
                    auto late_turn = self->owner.take_turn(self->node);
                    self->carry_out(request, message, active, enciphered, late_turn);
                    on_its_way.reset();
                });
                return;
            }
            owner.pause_request(node, message, false);
            carry_out(request, message, active, enciphered, turn);
            owner.pause_request(node, message, true);
        }

        // `turn`: the node's turn (test_node::take_turn), let go before a
        // fault that ends the node.
        void carry_out(const chord::chord_message & request, std::uint16_t message,
                       const reply_fault & active, bool enciphered, std::unique_lock<std::mutex> & turn)
        {
            auto answered =
                owner.answer_request(node, request, pending_contents, key.valid ? &login : nullptr);
            // A node taken away answers nothing, as a stopped node would.
            if (!answered) return close();
            if (active.kind == fault::end) {
                turn.unlock();
                return owner.run_on(node, [this] { owner.refuse(node, true); });
            }
            chord::chord_message reply = std::move(*answered);
            if (active.kind == fault::wrong_reply) reply = yvo::uuid{};
            if (active.kind == fault::short_reply) drop_last_reply(reply);
            if (active.kind == fault::long_reply) repeat_last_reply(reply);
            if (active.kind == fault::single_reply) keep_first_reply_alone(reply);
            if (active.kind == fault::drop) return close();
            pending_reply = std::move(reply);
            framed.clear();
            const bool encipher_reply =
                active.kind != fault::plain_reply && (enciphered || (key.valid && owner.always_encipher()));
            // A forged reply: compressed but not enciphered, as anyone on the
            // path could write it.
            if (active.kind == fault::plain_reply && reply_codec == protocol::compression_codec::none)
                reply_codec = protocol::compression_codec::stored;
            if (encipher_reply && reply_codec == protocol::compression_codec::none)
                reply_codec = protocol::compression_codec::stored;
            const auto framing_error =
                encipher_reply
                    ? protocol::inplace_marshal_cipher(scratch, framed, key, reply_codec, pending_reply)
                    : protocol::detail::marshal_to_buffers_list(scratch, framed, reply_codec, pending_reply);
            if (framing_error) return close();
            const bool carrier = carries_requests(request);
            if (active.kind == fault::previous_reply) return send_previous_reply(message, carrier);
            if (active.kind == fault::recorded_reply) return send_recorded_reply(message, carrier);
            keep_small_reply(message);
            if (active.kind == fault::raw_reply) return send_bytes(active.raw);
            if (active.kind == fault::long_body) return send_bytes(one_byte_long(pending_reply));
            if (active.kind == fault::close_mid_frame) return send_half_and_close();
            if (active.kind == fault::trickle) return start_trickle(active.delay);
            if (active.kind == fault::delay) {
                timer.expires_after(active.delay);
                timer.async_wait([self = shared_from_this()](const boost::system::error_code & error) {
                    if (error) return self->close();
                    self->send_reply();
                });
                return;
            }
            send_reply();
        }

        void refuse_plain_request()
        {
            protocol::result refusal;
            refusal.error = kernel::make_error_code(kernel::error::access_denied);
            pending_reply = std::move(refusal);
            framed.clear();
            if (reply_codec == protocol::compression_codec::none)
                reply_codec = protocol::compression_codec::stored;
            if (protocol::inplace_marshal_cipher(scratch, framed, key, reply_codec, pending_reply))
                return close();
            send_reply();
        }

        // Only a version-48 frame can carry a packet; one that deciphers with
        // the session key is an enciphered request.
        protocol::decoded_frame decode_request(const shared_buffer & received, chord::chord_message & request,
                                               bool & enciphered)
        {
            const bool plain_version = received->size() > protocol::prefix_bytes &&
                                       received->data()[2] == protocol::plain_version &&
                                       received->data()[3] == 0;
            if (key.valid && plain_version) {
                auto plain = std::make_shared<buffer>();
                std::uint8_t codec = 0;
                boost::asio::const_buffer message{received->data(), received->size()};
                if (!protocol::decipher_packet(*plain, scratch.gathered, message, key, codec)) {
                    enciphered = true;
                    auto frame = protocol::decode_body(std::move(plain), request);
                    frame.codec = static_cast<protocol::compression_codec>(codec);
                    frame.leftover += message.size();
                    return frame;
                }
            }
            return protocol::decode_frame(received, request);
        }

        // The first request of a connection to a secured node. A request the
        // node refuses (unknown user, a key that does not open) gets an empty
        // reply before the connection closes, so that the client learns at
        // once that it was not authenticated.
        void handshake(const shared_buffer & received)
        {
            boost::asio::const_buffer request;
            const auto frame = protocol::decode_frame(received, request);
            if (frame.error || frame.leftover != 0) return close();
            session_login user;
            const bool accepted = !owner.respond(node, request, handshake_reply, key, user);
            if (accepted) login = std::move(user);
            handshake_bytes.assign(handshake_reply.begin(), handshake_reply.end());
            handshake_bytes.resize(accepted ? owner.handshake_reply_size() : 0);
            if (!accepted) key.wipe();
            close_after_send = !accepted;
            framed.clear();
            if (protocol::detail::marshal_to_buffers_list(scratch, framed, frame.codec,
                                                          boost::asio::buffer(handshake_bytes)))
                return close();
            send_reply();
        }

        void send_reply()
        {
            boost::asio::async_write(
                socket, framed,
                [self = shared_from_this()](const boost::system::error_code & error, std::size_t) {
                    if (error || self->close_after_send) return self->close();
                    self->start_read();
                });
        }

        static bool carries_requests(const chord::chord_message & request) noexcept
        {
            return std::holds_alternative<chord::chord_carrier_request>(request) ||
                   std::holds_alternative<std::vector<chord::chord_carrier_request>>(request);
        }

        // A reply small enough to be replayed (faults.hpp, previous_reply
        // and recorded_reply) is kept as it was framed, as the node's last
        // and as the last to a request of `message` (0: none), on the
        // node's thread, with whether it was a bare result.
        void keep_small_reply(std::uint16_t message)
        {
            constexpr std::size_t kept_size = 4096;
            std::size_t size = 0;
            for (const auto & range : framed)
                size += range.size();
            if (size > kept_size) return;
            node_state & state = *owner.nodes[node];
            const std::lock_guard guard{state.replies_lock};
            kept_reply & kept = state.last_small_reply;
            kept.bytes.clear();
            for (const auto & range : framed)
                kept.bytes.append(static_cast<const char *>(range.data()), range.size());
            kept.bare = std::holds_alternative<protocol::result>(pending_reply);
            if (message != 0) state.small_replies_by_message[message] = kept;
        }

        // `carrier`: whether the request carried requests, whose own reply
        // is a carrier reply: an earlier bare result played back in its
        // place is counted (cluster::bare_results_played_back).
        void send_earlier_reply(const kept_reply & earlier, std::uint16_t message, bool carrier)
        {
            keep_small_reply(message);
            if (earlier.bytes.empty()) return send_reply();
            if (carrier && earlier.bare) ++owner.nodes[node]->bare_results_played_back;
            send_bytes(earlier.bytes);
        }

        void send_previous_reply(std::uint16_t message, bool carrier)
        {
            kept_reply earlier;
            {
                const std::lock_guard guard{owner.nodes[node]->replies_lock};
                earlier = owner.nodes[node]->last_small_reply;
            }
            send_earlier_reply(earlier, message, carrier);
        }

        void send_recorded_reply(std::uint16_t message, bool carrier)
        {
            kept_reply earlier;
            {
                const std::lock_guard guard{owner.nodes[node]->replies_lock};
                const auto & recorded = owner.nodes[node]->small_replies_by_message;
                const auto found = recorded.find(message);
                if (found != recorded.end()) earlier = found->second;
            }
            send_earlier_reply(earlier, message, carrier);
        }

        // Bytes in place of the framed reply; the session reads on.
        void send_bytes(const std::string & bytes)
        {
            trickled.assign(bytes.begin(), bytes.end());
            boost::asio::async_write(
                socket, boost::asio::buffer(trickled),
                [self = shared_from_this()](const boost::system::error_code & error, std::size_t) {
                    if (error) return self->close();
                    self->start_read();
                });
        }

        // The reply framed as version 49 with the stored codec, whose body
        // (and so both sizes of its compression header) has one byte more.
        std::string one_byte_long(const chord::chord_message & reply)
        {
            framed.clear();
            if (protocol::detail::marshal_to_buffers_list(scratch, framed,
                                                          protocol::compression_codec::stored, reply))
                return {};
            std::string bytes;
            for (const auto & range : framed)
                bytes.append(static_cast<const char *>(range.data()), range.size());
            // Prefix, header version and codec, then the two sizes.
            std::size_t at = protocol::prefix_bytes + 2;
            const auto read_size = [&] {
                std::uint64_t value = 0;
                for (int shift = 0; at < bytes.size(); shift += 7) {
                    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
                    value |= std::uint64_t{byte & 0x7Fu} << shift;
                    if ((byte & 0x80) == 0) break;
                }
                return value;
            };
            const std::uint64_t body = read_size();
            (void)read_size();
            const auto write_size = [](std::string & out, std::uint64_t value) {
                for (; value >= 0x80; value >>= 7)
                    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
                out.push_back(static_cast<char>(value));
            };
            std::string out = bytes.substr(0, protocol::prefix_bytes + 2);
            write_size(out, body + 1);
            write_size(out, body + 1);
            out.append(bytes, at, std::string::npos);
            out.push_back('\x00');
            return out;
        }

        void send_half_and_close()
        {
            std::vector<std::uint8_t> bytes;
            for (const auto & range : framed) {
                const auto * first = static_cast<const std::uint8_t *>(range.data());
                bytes.insert(bytes.end(), first, first + range.size());
            }
            bytes.resize(bytes.size() / 2);
            boost::system::error_code ignored;
            boost::asio::write(socket, boost::asio::buffer(bytes), ignored);
            close();
        }

        // The framed reply one byte at a time, `pause` apart.
        void start_trickle(std::chrono::milliseconds pause)
        {
            trickled.clear();
            for (const auto & range : framed) {
                const auto * first = static_cast<const std::uint8_t *>(range.data());
                trickled.insert(trickled.end(), first, first + range.size());
            }
            trickle_next(0, pause);
        }

        void trickle_next(std::size_t sent, std::chrono::milliseconds pause)
        {
            if (sent == trickled.size()) return start_read();
            boost::system::error_code error;
            boost::asio::write(socket, boost::asio::buffer(&trickled[sent], 1), error);
            if (error) return close();
            timer.expires_after(pause);
            timer.async_wait(
                [self = shared_from_this(), sent, pause](const boost::system::error_code & waited) {
                    if (waited) return self->close();
                    self->trickle_next(sent + 1, pause);
                });
        }

        // Nothing is pending on a held session: the node keeps it alive. A
        // node resumed since the session found it frozen answers at once.
        void hold(const shared_buffer & received)
        {
            held = received;
            if (owner.keep_frozen(node, shared_from_this())) return;
            boost::asio::post(thread.context, [self = shared_from_this()] { self->resume_held(); });
        }

        // Carries out the held request, once the node is no longer frozen.
        void resume_held()
        {
            if (!held) return;
            const shared_buffer frame = std::move(held);
            held.reset();
            handle(frame, false);
        }

        // A closed session's held request is never carried out: its node
        // stopped or left.
        void close()
        {
            held.reset();
            boost::system::error_code ignored;
            timer.cancel();
            const std::lock_guard guard{closing};
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }

        state & owner;
        std::size_t node;
        connection_threads::connection_thread & thread;
        // Keeps the thread running while the session lives, a frozen one
        // with nothing pending too, so that what is posted to it runs.
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> awake;
        std::vector<std::uint8_t> trickled;
        // Held where the socket closes, and where another thread cuts it.
        std::mutex closing;
        tcp::socket socket;
        boost::asio::steady_timer timer;
        std::shared_ptr<network::receive_tracker> tracker;
        // The size of the kept block the request is read into, if it is.
        std::size_t taken_capacity = 0;
        protocol::compression_codec reply_codec = protocol::compression_codec::none;
        network::scratch_buffers scratch;
        serialization::message_buffer_list framed;
        chord::chord_message pending_reply;
        // The bytes the pending reply's contents view.
        std::vector<std::string> pending_contents;
        crypto::session_key key;
        // The user the handshake logged in: every request is checked
        // against its privileges.
        session_login login;
        auth::handshake_message handshake_reply{};
        std::vector<std::uint8_t> handshake_bytes;
        bool close_after_send = false;
        // The request a frozen node holds (silent), unapplied.
        shared_buffer held;
    };

    // A node runs apart from the others, as a node of a cluster does: its
    // acceptor and the work tests post to it run on its `context`, on a
    // thread of its own, and each session on a thread of its own
    // (`connections`), so that the node answers its connections side by
    // side.
    struct node_state
    {
        boost::asio::io_context context{1};
        // A node that stopped listening and closed every session has no
        // work left, yet must run what set_refusing posts to start it again.
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> awake{
            context.get_executor()};
        tcp::acceptor acceptor{context};
        // While the node refuses connections: bound to its port and not
        // listening, so that connections to the port are refused while no
        // other socket takes it (the system gives a connection made meanwhile
        // any free port for its end, and one that kept this port would stop
        // the node from listening there again); it is the acceptor again once
        // the node listens.
        tcp::acceptor kept_port{context};
        std::thread runner;
        connection_threads connections;
        request_buffer_pool request_buffers;
        // The last reply of 4 KiB or less the node sent, as it was framed,
        // and the last such reply to a request of each protocol message.
        std::mutex replies_lock;
        kept_reply last_small_reply;
        std::unordered_map<std::uint16_t, kept_reply> small_replies_by_message;
        std::atomic<std::size_t> bare_results_played_back = 0;
        std::atomic<std::size_t> accepted = 0;
        std::atomic<std::size_t> handshakes = 0;
        // Guards `sessions` and `frozen`, which tests reach from their own
        // thread through the calls that close connections or resume nodes.
        std::mutex lock;
        std::list<std::weak_ptr<session>> sessions;
        // The sessions that hold a request for the frozen node: nothing
        // else keeps them alive meanwhile.
        std::vector<std::shared_ptr<session>> frozen;
        const std::shared_ptr<requests_on_their_way> late_requests =
            std::make_shared<requests_on_their_way>();
        // A suspended node's threads wait here until it is resumed.
        std::mutex suspension_lock;
        std::condition_variable suspension_ended;
        // Changed under `suspension_lock`; read without it by every request
        // first.
        std::atomic<bool> suspended = false;
        // Whether every switch of the node is as a node starts (set where
        // tests change them, under the nodes' lock alone): then no answer
        // of the node reads or counts down one, and its sessions answer
        // side by side. Else each session takes `turn` for a request, from
        // reading its switches to sending its reply or holding it; and
        // `switches` guards each look at them, for a session that took no
        // turn as the switches changed.
        std::atomic<bool> quiet = true;
        std::mutex turn;
        std::mutex switches;
        // Taken for a request whose answers all take the writing turn
        // (answers/answer_table.hpp, the pushes).
        std::mutex writing_turn;
    };

    bool secured() const
    {
        std::shared_lock lock{mutex};
        return responder != nullptr;
    }

    boost::system::error_code respond(std::size_t node, boost::asio::const_buffer request,
                                      auth::handshake_message & reply, crypto::session_key & key,
                                      session_login & user)
    {
        // Beside the answers under way: a connection opened while a long read
        // goes on waits for no one's turn but another handshake's.
        const std::shared_lock lock{mutex};
        const std::lock_guard one_at_a_time{responder_lock};
        auto error = responder->respond(request, reply, key, user,
                                        [this](const std::string & name) { return stored_user(name); });
        if (!error) ++nodes[node]->handshakes;
        return error;
    }

    // A user that CREATE USER made logs in as on a cluster, with the public
    // key it sent; every node keeps the users it was told of, and a disabled
    // one is refused.
    std::optional<handshake_responder::stored_user> stored_user(const std::string & name)
    {
        for (auto & admin : data.admin) {
            auto found =
                admin.with_contents([&](admin_store::contents & store) -> std::optional<admin_store::user> {
                    const auto user = store.users.find(name);
                    if (user == store.users.end()) return std::nullopt;
                    return user->second;
                });
            if (!found) continue;
            handshake_responder::stored_user out;
            crypto::key_pair keys;
            out.refused = found->disabled || static_cast<bool>(keys.load_public_key("P" + found->public_key));
            if (!out.refused)
                std::copy(keys.public_key.data(), keys.public_key.data() + crypto::key_bytes,
                          out.public_key.begin());
            return out;
        }
        return std::nullopt;
    }

    // The reply from the node's stores (answers/dispatch.hpp); `contents`
    // keeps the bytes the replies view. Nothing for a node taken away. The
    // answers that keep to their own node run beside the other nodes'; the
    // others run alone.
    std::optional<chord::chord_message> answer_request(std::size_t node, const chord::chord_message & request,
                                                       std::vector<std::string> & contents,
                                                       const session_login * user)
    {
        const auto answer = [&]() -> std::optional<chord::chord_message> {
            if (!data.shared_ring.present(node)) return std::nullopt;
            return answer_message(data, faults, node, request, contents, user);
        };
        if (answers_side_by_side(request)) {
            const std::shared_lock lock{mutex};
            std::unique_lock writing{nodes[node]->writing_turn, std::defer_lock};
            if (answers_in_writing_turn(request)) writing.lock();
            return answer_in_turn(node, answer);
        }
        const std::lock_guard lock{mutex};
        return answer_in_turn(node, answer);
    }

    // Under the nodes' lock, which keeps `quiet` as it is: a node whose
    // switches are set answers with them held, as its answers count them
    // down.
    template <typename Answer>
    std::optional<chord::chord_message> answer_in_turn(std::size_t node, const Answer & answer)
    {
        std::unique_lock held{nodes[node]->switches, std::defer_lock};
        if (!nodes[node]->quiet.load(std::memory_order_relaxed)) held.lock();
        return answer();
    }

    // The turn of a node whose switches are set (node_state::quiet); none
    // (not held) for a quiet one.
    std::unique_lock<std::mutex> take_turn(std::size_t node)
    {
        std::unique_lock turn{nodes[node]->turn, std::defer_lock};
        if (!nodes[node]->quiet.load(std::memory_order_acquire)) turn.lock();
        return turn;
    }

    // Under the nodes' lock held alone: after a test changed the switches.
    void note_switches()
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->quiet.store(faults.nodes[i].quiet(), std::memory_order_release);
    }

    // The pause a test set (cluster::set_request_pause), run outside every
    // lock of the nodes.
    void pause_request(std::size_t node, std::uint16_t message, bool carried)
    {
        std::function<void(std::size_t, std::uint16_t, bool)> pause;
        {
            const std::lock_guard lock{pause_lock};
            pause = request_pause;
        }
        if (pause) pause(node, message, carried);
    }

    std::mutex pause_lock;
    std::function<void(std::size_t, std::uint16_t, bool)> request_pause;

    void wait_while_suspended(std::size_t index)
    {
        auto & node = *nodes[index];
        if (!node.suspended.load(std::memory_order_acquire)) return;
        std::unique_lock lock{node.suspension_lock};
        node.suspension_ended.wait(lock, [&node] { return !node.suspended; });
    }

    bool always_encipher() const
    {
        std::shared_lock lock{mutex};
        return faults.always_encipher;
    }

    std::size_t handshake_reply_size() const
    {
        std::shared_lock lock{mutex};
        return faults.handshake_reply_size;
    }

    explicit state(const cluster_options & options) : data{options.nodes}
    {
        if (options.nodes == 0) throw std::invalid_argument("a test cluster needs at least one node");
        // Consecutive ports must not wrap around to 0 (an ephemeral port) and
        // the low ports after it.
        if (options.first_port != 0 && options.nodes - 1 > std::size_t{65535} - options.first_port)
            throw std::invalid_argument("the nodes' ports would run past 65535");
        for (std::size_t i = 0; i < options.nodes; ++i) {
            auto & node = nodes.emplace_back(std::make_unique<node_state>());
            const std::uint16_t port =
                options.first_port == 0 ? 0 : static_cast<std::uint16_t>(options.first_port + i);
            const tcp::endpoint where{boost::asio::ip::address_v4::loopback(), port};
            if (auto error = network::create_acceptor(node->acceptor, where))
                throw cannot_listen(where, error);
            data.shared_ring.nodes.push_back(
                {yvo::id::positional(i + 1, options.nodes), node->acceptor.local_endpoint()});
        }
        data.shared_ring.away.assign(options.nodes, false);
        faults.nodes.resize(options.nodes);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            accept(i);
        for (auto & node : nodes)
            node->runner = std::thread{[&context = node->context] { context.run(); }};
    }

    bool running() const { return nodes.front()->runner.joinable(); }

    // Runs `work` on the thread of node `index` and waits for it; what it
    // throws is thrown here. Never called on a node's own thread.
    void run_on(std::size_t index, const std::function<void()> & work)
    {
        std::promise<void> done;
        boost::asio::post(nodes.at(index)->context, [&] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        done.get_future().get();
    }

    void run_on_every_node(const std::function<void(std::size_t)> & work)
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            run_on(i, [&] { work(i); });
    }

    // The connection's descriptor is made closed on exec (accept4), as a
    // node's are: a program a test starts must not hold a node's connection
    // open after the node closed it.
    void accept(std::size_t index)
    {
        nodes[index]->acceptor.async_wait(
            tcp::acceptor::wait_read, [this, index](const boost::system::error_code & waited) {
                if (waited) return;
                auto & acceptor = nodes[index]->acceptor;
                boost::system::error_code error;
                // Non-blocking: a connection reset before it was taken leaves
                // nothing to take, and the wait starts again.
                acceptor.native_non_blocking(true, error);
                if (error) return;
                const int descriptor = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
                if (descriptor < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                        accept(index);
                    return;
                }
                tcp::socket socket{acceptor.get_executor()};
                socket.assign(tcp::v4(), descriptor, error);
                if (error) {
                    ::close(descriptor);
                    return accept(index);
                }
                network::set_client_socket_options(socket);
                // The accepted connections, and what they leave waiting once
                // closed, must not keep a node that stopped listening from
                // listening on its port again.
                boost::system::error_code reuse_error;
                socket.set_option(boost::asio::socket_base::reuse_address{true}, reuse_error);
                start_session(index, std::move(socket));
                accept(index);
            });
    }

    // On the thread of node `index`: the connection's session, on a thread
    // of its own.
    void start_session(std::size_t index, tcp::socket accepted)
    {
        auto & node = *nodes[index];
        auto & thread = node.connections.add();
        boost::system::error_code error;
        tcp::socket own{thread.context};
        const auto descriptor = accepted.release(error);
        if (!error) {
            own.assign(tcp::v4(), descriptor, error);
            // Released, the descriptor is no socket's to close but this.
            if (error) ::close(descriptor);
        }
        if (error) {
            connection_threads::start(thread);
            return;
        }
        auto started = std::make_shared<session>(*this, index, thread, std::move(own));
        ++node.accepted;
        {
            const std::lock_guard lock{node.lock};
            // A client that reconnects all day leaves closed sessions behind.
            std::erase_if(node.sessions, [](const std::weak_ptr<session> & kept) { return kept.expired(); });
            node.sessions.push_back(started);
        }
        boost::asio::post(thread.context, [started = std::move(started)] { started->start_read(); });
        connection_threads::start(thread);
    }

    void log_request(std::size_t node, std::size_t kind, protocol::compression_codec codec,
                     const chord::chord_message & request, bool refused_plain = false)
    {
        if (!keep_log.load(std::memory_order_acquire)) return;
        logged_request entry{node, kind, codec,        carried_message_number(request), 0, {}, 0,
                             {},   {},   refused_plain};
        const auto note_carried = [&entry](const chord::chord_carrier_request & item) {
            carried_item noted{carried_message_number(item),
                               static_cast<std::uint16_t>(item.carrier_type),
                               {},
                               item.request_id};
            for (const auto & [name, value] : item.properties)
                noted.properties.emplace(name, value);
            entry.carried.push_back(std::move(noted));
        };
        if (const auto * single = std::get_if<chord::chord_carrier_request>(&request)) note_carried(*single);
        if (const auto * items = std::get_if<std::vector<chord::chord_carrier_request>>(&request))
            for (const auto & item : *items)
                note_carried(item);
        // A list of one is logged as its request is: the grouped runs send
        // each node's only request that way.
        const auto * carried = std::get_if<chord::chord_carrier_request>(&request);
        const auto * list = std::get_if<std::vector<chord::chord_carrier_request>>(&request);
        if (list != nullptr && list->size() == 1) carried = &list->front();
        if (carried != nullptr) {
            entry.message = carried_message_number(*carried);
            entry.carrier_type = static_cast<std::uint16_t>(carried->carrier_type);
            entry.request_id = carried->request_id;
            entry.uuid = carried->uuid;
        }
        bool replayed = false;
        {
            const std::shared_lock lock{mutex};
            replayed = faults.nodes[node].replayed.contains(entry.message) ||
                       faults.nodes[node].replayed_by_payload.contains(entry.message);
        }
        const std::lock_guard lock{log_mutex};
        if (carried != nullptr && keep_payloads && !replayed)
            entry.payload.assign(reinterpret_cast<const char *>(carried->payload.data),
                                 static_cast<std::size_t>(carried->payload.size));
        log.push_back(std::move(entry));
    }

    // A silent node leaves carried requests unanswered.
    bool silent_to(std::size_t node, const chord::chord_message & request)
    {
        const bool carried = std::holds_alternative<chord::chord_carrier_request>(request) ||
                             std::holds_alternative<std::vector<chord::chord_carrier_request>>(request);
        // A quiet node is not frozen: its switches are as a node starts.
        if (!carried || nodes[node]->quiet.load(std::memory_order_acquire)) return false;
        std::shared_lock lock{mutex};
        const std::lock_guard held{nodes[node]->switches};
        return faults.nodes[node].silent;
    }

    // False when the node is no longer frozen: a test resumed it since the
    // session found it so. The switch is read, and the session kept, where
    // resume_held_sessions reads it and takes the kept ones.
    bool keep_frozen(std::size_t node, std::shared_ptr<session> held)
    {
        const std::shared_lock lock{mutex};
        const std::lock_guard switches{nodes[node]->switches};
        if (!faults.nodes[node].silent) return false;
        const std::lock_guard kept{nodes[node]->lock};
        nodes[node]->frozen.push_back(std::move(held));
        return true;
    }

    // On the thread of node `index`: its sessions carry out what they hold,
    // each on its own thread, once it is no longer frozen (those closed
    // meanwhile hold nothing).
    void resume_held_sessions(std::size_t index, const std::shared_ptr<resumption> & carried)
    {
        auto & node = *nodes[index];
        std::vector<std::shared_ptr<session>> resumed;
        {
            const std::shared_lock lock{mutex};
            const std::lock_guard switches{node.switches};
            if (faults.nodes[index].silent) return carried->done();
            const std::lock_guard kept{node.lock};
            resumed.swap(node.frozen);
        }
        for (auto & alive : resumed) {
            auto & context = alive->thread.context;
            carried->add();
            boost::asio::post(context, [alive = std::move(alive), carried] {
                alive->resume_held();
                carried->done();
            });
        }
        carried->done();
    }

    void freeze(std::size_t node)
    {
        const std::shared_lock lock{mutex};
        const std::lock_guard held{nodes[node]->switches};
        faults.nodes[node].silent = true;
    }

    reply_fault take_fault(std::size_t node, std::uint16_t carried)
    {
        if (nodes[node]->quiet.load(std::memory_order_acquire)) return {};
        const std::shared_lock lock{mutex};
        const std::lock_guard held{nodes[node]->switches};
        return faults.nodes[node].reply.take(carried);
    }

    // The node's threads stop within their next step and run nothing until
    // resumed: the system still accepts connections and takes their bytes,
    // and nothing of them is answered, as with a stopped process.
    void suspend(std::size_t index)
    {
        auto & node = *nodes.at(index);
        {
            const std::lock_guard lock{node.suspension_lock};
            if (node.suspended.exchange(true)) return;
        }
        boost::asio::post(node.context, [&node] {
            std::unique_lock lock{node.suspension_lock};
            node.suspension_ended.wait(lock, [&node] { return !node.suspended; });
        });
    }

    void resume(std::size_t index)
    {
        auto & node = *nodes.at(index);
        {
            const std::lock_guard lock{node.suspension_lock};
            node.suspended = false;
        }
        node.suspension_ended.notify_all();
    }

    void stop()
    {
        if (!running()) return;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            resume(i);
        run_on_every_node([this](std::size_t index) {
            boost::system::error_code ignored;
            nodes[index]->acceptor.close(ignored);
            nodes[index]->kept_port.close(ignored);
            close_sessions(index);
        });
        // The sessions' threads stop first: one may wait for its node's
        // thread (a node that ends). What they left to run goes with their
        // contexts, the sessions it held with it.
        for (auto & node : nodes)
            node->connections.stop();
        for (auto & node : nodes) {
            node->frozen.clear();
            node->sessions.clear();
            node->connections.clear();
        }
        for (auto & node : nodes) {
            node->context.stop();
            node->runner.join();
        }
    }

    // On the thread of node `index`.
    void close_sessions(std::size_t index)
    {
        std::list<std::weak_ptr<session>> open;
        std::vector<std::shared_ptr<session>> held;
        {
            auto & node = *nodes[index];
            const std::lock_guard lock{node.lock};
            open.swap(node.sessions);
            held.swap(node.frozen);
        }
        for (auto & weak : open)
            if (auto alive = weak.lock()) session::cut(std::move(alive));
        for (auto & alive : held)
            session::cut(std::move(alive));
    }

    // On the thread of node `index`: stops listening and closes what the
    // node accepted, or listens again where it listened.
    void refuse(std::size_t index, bool refusing)
    {
        auto & acceptor = nodes.at(index)->acceptor;
        auto & kept_port = nodes[index]->kept_port;
        const auto & endpoint = data.shared_ring.nodes.at(index).endpoint;
        if (refusing) {
            // A node that stops ends the backup it runs, which stays
            // incomplete, and holds no table as being made: a table made
            // there by a transaction under way stands as stored, for every
            // reader, until its rollback comes (a later write keeps it).
            data.backups.at(index).abort();
            data.tables.promise_creations([&](const std::string & name) {
                return data.shared_ring.owner_of(compute_alias_id(name)) == index;
            });
            if (acceptor.is_open()) {
                boost::system::error_code ignored;
                acceptor.close(ignored);
                if (auto error = network::create_bound_acceptor(kept_port, endpoint))
                    kept_port.close(ignored);
            }
            std::list<std::shared_ptr<session>> open;
            {
                const std::lock_guard lock{nodes[index]->lock};
                for (auto & weak : nodes[index]->sessions)
                    if (auto alive = weak.lock()) open.push_back(std::move(alive));
            }
            for (auto & alive : open)
                session::cut(std::move(alive));
            return;
        }
        if (acceptor.is_open()) return;
        // A port the node could not keep (another socket took it in the
        // instant between the two) is bound anew.
        auto error = kept_port.is_open() ? network::start_listening(kept_port)
                                         : network::create_acceptor(kept_port, endpoint);
        if (error) {
            boost::system::error_code ignored;
            kept_port.close(ignored);
            throw cannot_listen(endpoint, error);
        }
        acceptor = std::move(kept_port);
        accept(index);
    }

    std::vector<std::unique_ptr<node_state>> nodes;
    // Guarded by `mutex` (held shared by answers that keep to their node,
    // see answers/answer_table.hpp), but for the stores' own locked calls.
    stores data;
    fault_switches faults;
    // Replays replaced or switched off: a reply of one may still be on its
    // way (a read ahead that its reader dropped) when the test changes the
    // switch, and its bytes are sent from where they lie.
    std::vector<std::shared_ptr<const std::vector<std::string>>> retired_replays;
    std::vector<std::shared_ptr<const std::map<std::string, std::string>>> retired_keyed_replays;
    mutable cluster_lock mutex;
    // The request log, which every node's thread adds to.
    mutable std::mutex log_mutex;
    std::vector<logged_request> log;
    bool keep_payloads = true;
    // Changed under `log_mutex`; read without it by every request first.
    std::atomic<bool> keep_log = true;
    std::unique_ptr<handshake_responder> responder;
    std::mutex responder_lock;
};

cluster::cluster(const cluster_options & options) : state_{std::make_unique<state>(options)} {}

cluster::~cluster()
{
    stop();
}

std::size_t cluster::size() const noexcept
{
    return state_->nodes.size();
}

boost::asio::ip::tcp::endpoint cluster::endpoint(std::size_t node) const
{
    return state_->data.shared_ring.nodes.at(node).endpoint;
}

chord::node_info cluster::node(std::size_t index) const
{
    return state_->data.shared_ring.nodes.at(index);
}

chord::arc cluster::arc_of(std::size_t index) const
{
    std::lock_guard lock{state_->mutex};
    return state_->data.shared_ring.arc_of(index);
}

void cluster::set_away(std::size_t node, bool away)
{
    {
        std::lock_guard lock{state_->mutex};
        auto & data = state_->data;
        data.shared_ring.away.at(node) = away;
        // Back in the ring, the node takes back what the others kept of
        // its arc meanwhile, as a cluster migrates it, so that readers find
        // what was written while it was away.
        if (!away) {
            const auto owned = [&](const std::string & alias) {
                return data.shared_ring.owner_of(compute_alias_id(alias)) == node;
            };
            for (std::size_t other = 0; other < data.pushes.size(); ++other) {
                data.pushes[other].hand_over(data.pushes[node], owned);
                data.entries[other].hand_over(data.entries[node], owned);
            }
        }
    }
    if (away) close_connections();
}

void cluster::set_refusing(std::size_t node, bool refusing)
{
    if (!state_->running()) return;
    state_->run_on(node, [&] { state_->refuse(node, refusing); });
}

void cluster::set_unstable(bool unstable)
{
    change_faults([unstable](fault_switches & faults) { faults.unstable_ring = unstable; });
}

void cluster::set_system_values(const system_values & values)
{
    std::lock_guard lock{state_->mutex};
    state_->data.shared_ring.values = values;
}

void cluster::set_config(std::string text)
{
    std::lock_guard lock{state_->mutex};
    state_->data.shared_ring.config = std::move(text);
}

std::string cluster::uri() const
{
    std::string text = "yvo://";
    for (std::size_t i = 0; i < size(); ++i) {
        if (i != 0) text += ',';
        text += fmt::format("127.0.0.1:{}", endpoint(i).port());
    }
    return text;
}

entry_store & cluster::entries(std::size_t node)
{
    return state_->data.entries.at(node);
}

push_store & cluster::pushes(std::size_t node)
{
    return state_->data.pushes.at(node);
}

backup_store & cluster::backups(std::size_t node)
{
    return state_->data.backups.at(node);
}

void cluster::change_faults(const std::function<void(fault_switches &)> & change)
{
    // The nodes whose reply fault no longer holds requests on their way.
    std::vector<std::size_t> not_late;
    {
        std::lock_guard lock{state_->mutex};
        change(state_->faults);
        state_->note_switches();
        for (std::size_t i = 0; i < state_->faults.nodes.size(); ++i)
            if (state_->faults.nodes[i].reply.kind != fault::late_request) not_late.push_back(i);
    }
    // A node no longer frozen carries out what it held, before the change
    // returns: each session now answers on a thread of its own, and a test
    // that reads the state after lifting a fault must meet the held request
    // carried out, as it did when a node answered on one thread. A request
    // held on its way by a late fault lifted now is waited for likewise: the
    // client may have given up on it, but the node still carries it out, and
    // what is read after the change must already show it. The wait is
    // bounded, so that a change made from a node's own thread delays, never
    // hangs.
    if (!state_->running()) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    const auto carried = std::make_shared<resumption>(state_->nodes.size());
    for (std::size_t i = 0; i < state_->nodes.size(); ++i)
        boost::asio::post(state_->nodes[i]->context,
                          [owner = state_.get(), i, carried] { owner->resume_held_sessions(i, carried); });
    carried->wait_for(std::chrono::seconds{10});
    for (const auto i : not_late)
        (void)state_->nodes.at(i)->late_requests->wait_until(deadline);
}

bool cluster::wait_for_requests_on_their_way(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool none_left = true;
    for (const auto & node : state_->nodes)
        none_left = node->late_requests->wait_until(deadline) && none_left;
    return none_left;
}

void cluster::set_request_pause(std::function<void(std::size_t, std::uint16_t, bool)> pause)
{
    const std::lock_guard lock{state_->pause_lock};
    state_->request_pause = std::move(pause);
}

void cluster::set_replay(std::uint16_t message, std::vector<std::string> contents)
{
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(contents));
    std::lock_guard lock{state_->mutex};
    for (auto & node : state_->faults.nodes)
        replay_on(node, message, shared);
    // A replay counts the replies it served: its node answers one request
    // at a time.
    state_->note_switches();
}

void cluster::replay_on(node_faults & node, std::uint16_t message,
                        std::shared_ptr<const std::vector<std::string>> contents)
{
    auto & held = node.replayed[message];
    if (held != nullptr) state_->retired_replays.push_back(std::move(held));
    node.replays_served.erase(message);
    if (contents->empty())
        node.replayed.erase(message);
    else
        held = std::move(contents);
}

void cluster::set_replay_by_payload(std::uint16_t message, std::map<std::string, std::string> replies)
{
    auto shared = std::make_shared<const std::map<std::string, std::string>>(std::move(replies));
    std::lock_guard lock{state_->mutex};
    for (auto & node : state_->faults.nodes) {
        auto & held = node.replayed_by_payload[message];
        if (held != nullptr) state_->retired_keyed_replays.push_back(std::move(held));
        if (shared->empty())
            node.replayed_by_payload.erase(message);
        else
            held = shared;
    }
    state_->note_switches();
}

std::size_t cluster::replay_recorded(std::uint16_t message)
{
    std::size_t replayed = 0;
    std::lock_guard lock{state_->mutex};
    for (auto & node : state_->faults.nodes) {
        auto kept = node.recorded.find(message);
        if (kept == node.recorded.end()) continue;
        replayed += kept->second.size();
        auto own = std::make_shared<const std::vector<std::string>>(std::move(kept->second));
        node.recorded.erase(kept);
        replay_on(node, message, std::move(own));
    }
    state_->note_switches();
    return replayed;
}

void cluster::record_replies(std::uint16_t message)
{
    change_faults([&](fault_switches & faults) {
        for (auto & node : faults.nodes)
            node.recorded[message];
    });
}

std::vector<std::string> cluster::take_recorded_replies(std::uint16_t message)
{
    std::vector<std::string> contents;
    change_faults([&](fault_switches & faults) {
        for (auto & node : faults.nodes) {
            const auto kept = node.recorded.find(message);
            if (kept == node.recorded.end()) continue;
            std::move(kept->second.begin(), kept->second.end(), std::back_inserter(contents));
            node.recorded.erase(kept);
        }
    });
    return contents;
}

void cluster::set_fault(std::size_t node, fault kind, std::uint32_t times, std::chrono::milliseconds delay)
{
    change_faults([&](fault_switches & faults) { faults.nodes.at(node).reply = {kind, times, delay}; });
}

void cluster::suspend(std::size_t node)
{
    state_->suspend(node);
}

void cluster::resume(std::size_t node)
{
    state_->resume(node);
}

void cluster::close_connections()
{
    if (!state_->running()) return;
    state_->run_on_every_node([this](std::size_t index) { state_->close_sessions(index); });
}

void cluster::close_connections(std::size_t node)
{
    if (!state_->running()) return;
    state_->run_on(node, [this, node] { state_->close_sessions(node); });
}

table_store & cluster::tables() noexcept
{
    return state_->data.tables;
}

void cluster::change_stores(const std::function<void(stores &)> & change)
{
    std::lock_guard lock{state_->mutex};
    change(state_->data);
}

std::vector<logged_request> cluster::requests() const
{
    const std::lock_guard lock{state_->log_mutex};
    return state_->log;
}

void cluster::keep_request_payloads(bool keep)
{
    const std::lock_guard lock{state_->log_mutex};
    state_->keep_payloads = keep;
}

void cluster::keep_request_log(bool keep)
{
    {
        const std::lock_guard lock{state_->log_mutex};
        state_->keep_log = keep;
    }
    state_->data.keeps_requests = keep;
    for (auto & pushes : state_->data.pushes)
        pushes.set_logging(keep);
}

std::size_t cluster::accepted_connections(std::size_t node) const
{
    return state_->nodes.at(node)->accepted;
}

std::string cluster::enable_security(const std::string & cluster_secret_key)
{
    auto responder = std::make_unique<handshake_responder>();
    if (!cluster_secret_key.empty() && responder->cluster_keys.load_private_key(cluster_secret_key))
        throw std::invalid_argument("not a secret key text");
    std::lock_guard lock{state_->mutex};
    state_->responder = std::move(responder);
    return state_->responder->cluster_keys.ascii_public_key();
}

void cluster::add_user(const std::string & name, const std::string & public_key_text)
{
    admin_store::user rights;
    rights.superuser = true;
    add_user(name, public_key_text, rights);
}

void cluster::add_user(const std::string & name, const std::string & public_key_text,
                       const admin_store::user & rights)
{
    crypto::key_pair keys;
    if (keys.load_public_key(public_key_text)) throw std::invalid_argument("not a public key text");
    std::lock_guard lock{state_->mutex};
    if (!state_->responder) throw std::logic_error("security is not enabled");
    state_->responder->add_user(name, keys);
    // The key a session of the user proves, as CREATE USER's users keep it.
    auto & configured = state_->data.configured_users[name];
    configured = rights;
    configured.public_key = keys.ascii_public_key().substr(1);
}

void cluster::set_acknowledgement(const std::string & text)
{
    std::lock_guard lock{state_->mutex};
    if (!state_->responder) throw std::logic_error("security is not enabled");
    state_->responder->acknowledgement = text;
}

void cluster::set_handshake_reply_size(std::size_t size)
{
    change_faults([size](fault_switches & faults) { faults.handshake_reply_size = size; });
}

void cluster::set_always_encipher(bool always)
{
    change_faults([always](fault_switches & faults) { faults.always_encipher = always; });
}

std::size_t cluster::completed_handshakes(std::size_t node) const
{
    return state_->nodes.at(node)->handshakes;
}

std::size_t cluster::bare_results_played_back() const
{
    std::size_t count = 0;
    for (const auto & node : state_->nodes)
        count += node->bare_results_played_back;
    return count;
}

void cluster::stop()
{
    state_->stop();
}

} // namespace yvo::test_node
