#include "network/client.hpp"

#include "errors/crypto_error.hpp"
#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "errors/serialization_error.hpp"
#include "log/emit.hpp"
#include "network/base_socket.hpp"
#include "network/decipher_packet.hpp"
#include "network/endpoint.hpp"
#include "network/failure_classes.hpp"
#include "network/frame_decoding.hpp"
#include "network/session_security.hpp"
#include "network/socket_options.hpp"
#include "serialization/chord/chord_message_codec.hpp"
#include "util/shared_for_reuse.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/errc.hpp>
#include <fmt/chrono.h>

#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>

namespace yvo::network::client {

namespace {

using errc = boost::system::errc::errc_t;

boost::system::error_code socket_error(int value) noexcept
{
    return {value, boost::system::system_category()};
}

// Waits for a non-blocking connect to finish, at most until `deadline`.
boost::system::error_code wait_connected(int descriptor, io_deadline deadline)
{
    if (auto error = wait_ready(descriptor, POLLOUT, deadline)) return error;
    int pending = 0;
    ::socklen_t length = sizeof pending;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return socket_error(errno);
    return pending == 0 ? boost::system::error_code{} : socket_error(pending);
}

// Holds a connection's socket for blocking calls over one scope.
class blocking_claim
{
  public:
    explicit blocking_claim(base_socket & socket) noexcept : socket_{socket}, held_{socket.claim_blocking()}
    {
    }
    ~blocking_claim()
    {
        if (held_) socket_.release_blocking();
    }
    blocking_claim(const blocking_claim &) = delete;
    blocking_claim & operator=(const blocking_claim &) = delete;

    explicit operator bool() const noexcept { return held_; }

  private:
    base_socket & socket_;
    bool held_;
};

// A blocking call on a connection whose asynchronous exchange is under way:
// refused, and that exchange is left alone.
boost::system::error_code refused_beside_async(const void * connection, const char * context)
{
    log::emit(log::level::error,
              "client {} - context {} - blocking call refused: an asynchronous exchange is pending",
              connection, context);
    return make_error_code(errc::device_or_resource_busy);
}

// Whether bytes (or the peer's close) wait to be read on the descriptor.
bool bytes_waiting(int descriptor) noexcept
{
    pollfd ready{descriptor, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

// What only the strand touches: the exchange under way and its timer.
struct client::async_exchange
{
    explicit async_exchange(boost::asio::io_context & context)
        : strand{boost::asio::make_strand(context)}, timer{strand}
    {
    }

    boost::asio::any_io_executor strand;
    boost::asio::steady_timer timer;
    // Numbers the exchanges, so that a timer or a close meant for one never
    // touches the next.
    std::uint64_t exchange = 0;
    bool active = false;
    // Why this side closed the socket: the pending operation may still end
    // as if the peer had closed (the reactor can finish a read with end of
    // file between the shutdown and the close), and must report the cause.
    bool timed_out = false;
    bool cancelled = false;
    // The lease the exchange runs under (see `cancel`).
    std::uint64_t lease = 0;
    // Keeps blocking calls off the socket from the start to the outcome,
    // also between the exchange's operations.
    std::optional<base_socket::async_use> use;
};

client::client(boost::asio::io_context & context, const boost::asio::ip::tcp::endpoint & endpoint,
               const client_settings & settings, const char * context_text)
    : endpoint_{endpoint}, codec_{settings.codec},
      full_stream_encryption_{settings.full_stream_encryption}, security_{settings.security},
      timeout_{settings.timeout}, context_{context_text}, async_{std::make_unique<async_exchange>(context)}
{
    socket_ = std::make_unique<base_socket>(async_->strand, settings.max_input_size, settings.second_size);
    socket_->set_refused_size_note(settings.refused_size);
}

client::~client()
{
    socket_->shutdown_and_close();
    session_key_.wipe();
}

crypto::session_key * client::sending_key() noexcept
{
    return full_stream_encryption_ ? &session_key_ : nullptr;
}

bool client::answered_enciphered(auto_detect_encryption detect, const shared_buffer & received)
{
    if (detect != auto_detect_encryption::on || full_stream_encryption_ || !session_key_.valid || !received) {
        return false;
    }
    // Only a version-48 frame can carry a packet: a version-49 frame is
    // never enciphered, and taking one that fails to decode as the node's
    // demand for encryption would send the request, which the node may have
    // carried out, a second time.
    serialization::read_view prefix{received->data(), received->size()};
    std::uint16_t version = 0;
    if (protocol::detail::check_prefix(prefix, version) || version != protocol::plain_version) return false;
    buffer plain;
    std::uint8_t codec = 0;
    boost::asio::const_buffer message{received->data(), received->size()};
    return !protocol::decipher_packet(plain, socket_->scratch().gathered, message, session_key_, codec,
                                      socket_->max_input_size());
}

void client::set_buffer_sizes(std::uint64_t max_input_size, std::uint64_t second_size) noexcept
{
    socket_->set_buffer_sizes(max_input_size, second_size);
}

void client::release_buffers_above(std::size_t kept) noexcept
{
    socket_->scratch().release_above(kept);
    if (last_received_ && last_received_->capacity() > kept) last_received_.reset();
}

std::size_t client::held_buffer_bytes() const noexcept
{
    return socket_->scratch().held_bytes() + (last_received_ ? last_received_->capacity() : 0);
}

bool client::security_configured() const noexcept
{
    return security_ && security_->configured();
}

void client::note_refused_reply() noexcept
{
    if (security_) security_->note_refused_reply();
}

boost::system::error_code client::blocking_connect()
{
    auto & socket = socket_->socket();
    boost::system::error_code error;
    if (!socket_->is_open()) error = socket_->open(endpoint_.protocol());
    if (error) return error;
    // The connect is bounded by the time-out too: a node that never answers
    // the SYN must not hold the caller for the kernel's minutes of retries.
    socket.native_non_blocking(true, error);
    if (error) return error;
    if (::connect(socket.native_handle(), endpoint_.data(), static_cast<::socklen_t>(endpoint_.size())) !=
        0) {
        if (errno != EINPROGRESS)
            error = socket_error(errno);
        else
            error = wait_connected(socket.native_handle(), deadline_);
    }
    boost::system::error_code restore;
    socket.native_non_blocking(false, restore);
    if (error) return error;
    if (restore) return restore;
    set_client_socket_options(socket);
    boost::asio::ip::tcp::endpoint peer;
    if (auto peer_error = socket_->remote_endpoint(peer)) {
        log::emit(log::level::error, "session {}:{} - cannot connect and get remote endpoint: {}",
                  static_cast<const void *>(socket_.get()), socket_->native_handle(), peer_error.message());
        return peer_error;
    }
    log::emit(log::level::detailed, "session {}:{} - connected to {}",
              static_cast<const void *>(socket_.get()), socket_->native_handle(),
              boost::asio::ip::to_string(peer));
    return {};
}

// Encryption asked for without the material to set it up: refused rather
// than sending in the clear.
bool client::encryption_impossible() const noexcept
{
    return full_stream_encryption_ && !security_configured();
}

boost::system::error_code client::connect()
{
    if (connected()) return {};
    if (encryption_impossible()) return make_error_code(crypto::error::security_disabled);
    const blocking_claim claim{*socket_};
    if (!claim) return refused_beside_async(this, context_);
    // The connect and its handshake are one exchange with one deadline.
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    if (auto error = blocking_connect()) {
        log::emit(log::level::debug, "socket {} - source {} - client could not connect to {} ({})",
                  static_cast<const void *>(socket_.get()), context_, boost::asio::ip::to_string(endpoint_),
                  error.message());
        // A half-made connection must not keep its descriptor until reuse.
        socket_->shutdown_and_close();
        return error;
    }
    set_connected();
    if (security_configured()) {
        deadline_held_ = true;
        const auto error = adjust_error_code_after_security_requested(secure_connection());
        deadline_held_ = false;
        if (error) close();
        return error;
    }
    return {};
}

void client::async_connect(const completion_routine & routine)
{
    if (connected_) return;
    if (encryption_impossible()) {
        notify_error(routine, make_error_code(crypto::error::security_disabled));
        return;
    }
    auto self = shared_from_this();
    if (security_configured()) {
        completion_routine after_connect;
        if (auto error = security_->async_secure_connection(self, routine, after_connect)) {
            notify_error(routine, adjust_error_code_after_security_requested(error));
            return;
        }
        socket_->connect(after_connect, endpoint_, timeout_);
        return;
    }
    socket_->connect(routine, endpoint_, timeout_);
}

boost::system::error_code client::secure_connection()
{
    if (!security_configured()) return {};
    return security_->secure_connection(*this);
}

void client::close() noexcept
{
    // The socket is closed even when the connection never counted as
    // connected (a connect under way); the claim makes a repeated close a
    // no-op for everything but that.
    connected_.exchange(false, std::memory_order_acq_rel);
    socket_->shutdown_and_close();
    session_key_.wipe();
}

void client::lend() noexcept
{
    const std::lock_guard lock{successor_lock_};
    lease_.fetch_add(1, std::memory_order_acq_rel);
    cancelled_.store(false, std::memory_order_release);
    successor_.reset();
}

bool client::hand_over(std::shared_ptr<client> successor)
{
    const std::lock_guard lock{successor_lock_};
    if (cancelled_.load(std::memory_order_acquire)) return false;
    successor_ = std::move(successor);
    return true;
}

void client::cancel() noexcept
{
    std::shared_ptr<client> successor;
    std::uint64_t lease = 0;
    {
        const std::lock_guard lock{successor_lock_};
        cancelled_.store(true, std::memory_order_seq_cst);
        lease = lease_.load(std::memory_order_acquire);
        successor = successor_;
    }
    try {
        // Posted, never run here: the exchange's steps may be running on
        // another thread right now, and only the strand may touch the socket
        // and the session key while they do.
        boost::asio::post(async_->strand, [self = shared_from_this(), lease] {
            auto & state = *self->async_;
            if (!state.active || state.lease != lease) return;
            log::emit(log::level::debug, "client {} - context {} - exchange cancelled",
                      static_cast<const void *>(self.get()), self->context_);
            state.cancelled = true;
            self->close();
        });
    } catch (...) {
        (void)error_of_current_exception("a cancellation");
    }
    if (successor) successor->cancel();
}

void client::force_enable_full_stream_encryption() noexcept
{
    full_stream_encryption_ = true;
    codec_ = codec_ == protocol::compression_codec::none ? protocol::compression_codec::stored
                                                         : protocol::compression_codec::zstd;
}

boost::system::error_code client::reconnect_with_encryption()
{
    close();
    force_enable_full_stream_encryption();
    return connect();
}

namespace {

// While a large reply arrives, a wait for input returns only once a good
// stretch of it is there (at most half of what is left), not at every packet:
// a tenth of the wake-ups, which on a busy machine each wait for a core.
// The socket is given back with the system's default.
class receive_low_water
{
  public:
    // The descriptor the blocking receives read: the socket object gave it
    // up to them, so it no longer answers for it.
    explicit receive_low_water(int descriptor) : descriptor_{descriptor} {}
    ~receive_low_water()
    {
        // Only a socket that is gone refuses it, and then nothing reads it again.
        if (set_ != 1) (void)set_receive_low_water(descriptor_, 1);
    }
    receive_low_water(const receive_low_water &) = delete;
    receive_low_water & operator=(const receive_low_water &) = delete;

    // `left` bytes of the reply still to come.
    void wait_for(std::uint64_t left) noexcept
    {
        if (set_ == 1 && left <= max_read_size) return;
        const std::size_t wanted = receive_low_water_for(left);
        if (wanted == set_) return;
        if (set_receive_low_water(descriptor_, wanted)) return;
        set_ = wanted;
    }

  private:
    int descriptor_;
    std::size_t set_ = 1;
};

} // namespace

operation_result client::receive_blocking()
{
    // A reply that the last large one's buffer holds is read on into it once
    // its size is known: its pages are mapped already, and it is neither
    // grown in steps nor moved as it arrives. Only a block this connection
    // holds anyway is taken for an announced size; a larger reply still grows
    // with what arrives.
    std::shared_ptr<buffer> spare;
    // The caller that held it may have let go on another thread: what it
    // read there happens before the block is written again. A block its
    // caller still holds stays the connection's all the same: a statement
    // makes small exchanges while it reads a large reply, and the next large
    // reply then finds it free, rather than growing a fresh block from a few
    // kilobytes (every step a copy, and pages the system zeroes).
    if (last_received_ && util::held_alone(last_received_)) spare = std::move(last_received_);
    auto received = std::make_shared<buffer>(first_read_size);
    receive_tracker tracker{socket_->max_input_size(), received};
    tracker.refused_size = socket_->refused_size_note();
    receive_low_water low_water{socket_->blocking_descriptor()};
    boost::system::error_code error;
    while (!error && !tracker.complete()) {
        std::size_t count = 0;
        const auto size = std::min<std::uint64_t>(tracker.next_read_size(), blocking_read_size);
        auto * target = tracker.prepare_read();
        error = socket_->receive_some(target, static_cast<std::size_t>(size), count, deadline_);
        if (!error && count == 0) error = boost::asio::error::eof;
        error = tracker.update(error, count);
        if (!error && tracker.expected_size > tracker.received_size)
            low_water.wait_for(tracker.expected_size - tracker.received_size);
        if (!error && spare && tracker.expected_size > received->size() &&
            spare->capacity() >= tracker.expected_size) {
            std::memcpy(spare->data(), received->data(), static_cast<std::size_t>(tracker.received_size));
            spare->resize(static_cast<std::size_t>(tracker.expected_size));
            received = std::move(spare);
            tracker.buffer = received;
        }
    }
    // A small reply leaves the spare (or the block still held) for the next
    // large one.
    if (received->size() > max_read_size) {
        last_received_ = received;
        received = util::lend_for_reuse(last_received_);
    } else if (spare) {
        last_received_ = std::move(spare);
    }
    if (error) return {error, {}};
    return {{}, std::move(received)};
}

template <typename Message>
operation_result client::send_and_receive_request(const Message & request, Message & reply,
                                                  auto_detect_encryption detect)
{
    // A handshake runs within its connect's deadline (and its claim); a
    // request starts its own.
    if (deadline_held_) return exchange_blocking(request, reply, detect);
    const blocking_claim claim{*socket_};
    if (!claim) return {refused_beside_async(this, context_), {}};
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    return exchange_blocking(request, reply, detect);
}

template <typename Message>
operation_result client::exchange_blocking(const Message & request, Message & reply,
                                           auto_detect_encryption detect)
{
    if (auto error = send_blocking(request)) return {error, {}};
    return receive_and_decode(request, reply, detect);
}

template <typename Message> boost::system::error_code client::send_blocking(const Message & request)
{
    // The reply must wake this thread only, not an event-loop thread too.
    (void)socket_->blocking_descriptor();
    if (auto error = socket_->sync_send(sending_key(), codec_, request, deadline_)) {
        log::emit(log::level::error, "client {} - context {} - could not send the data: {} (timeout {})",
                  static_cast<const void *>(this), context_, error.message(), timeout_);
        close();
        return error;
    }
    return {};
}

template <typename Message>
operation_result client::receive_and_decode(const Message & request, Message & reply,
                                            auto_detect_encryption detect)
{
    operation_result received = receive_blocking();
    if (received.error) {
        if (!aborted(received.error)) {
            log::emit(log::level::debug, "socket {} - could not receive: {}",
                      static_cast<const void *>(socket_.get()), received.error.message());
            log::emit(log::level::error,
                      "client {} - context {} - could not receive the data: {} (timeout {})",
                      static_cast<const void *>(this), context_, received.error.message(), timeout_);
        }
        close();
        return received;
    }
    operation_result decoded = decode_message(received.data, reply);
    if (decoded.error && answered_enciphered(detect, received.data)) {
        force_enable_full_stream_encryption();
        return exchange_blocking(request, reply, auto_detect_encryption::off);
    }
    return decoded;
}

boost::system::error_code client::send_request_blocking(const chord::chord_message & request)
{
    if (!socket_->claim_blocking()) return refused_beside_async(this, context_);
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    const auto error = send_blocking(request);
    if (error) socket_->release_blocking();
    return error;
}

operation_result client::receive_reply_blocking(const chord::chord_message & request,
                                                chord::chord_message & reply, auto_detect_encryption detect)
{
    struct claim_release
    {
        base_socket & socket;
        ~claim_release() { socket.release_blocking(); }
    } const released{*socket_};
    // The reply has the time-out from the send, as an exchange on the event
    // loops has. A caller that waited for another node first may come to it
    // after that: a reply that has begun to arrive by then is still read,
    // with a time-out of its own from now.
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline_ && bytes_waiting(socket_->blocking_descriptor())) deadline_ = now + timeout_;
    return receive_and_decode(request, reply, detect);
}

template <typename Message>
operation_result client::decode_message(const shared_buffer & received, Message & reply)
{
    protocol::decoded_frame frame;
    if (session_key_.valid && full_stream_encryption_) {
        // Once a session key exists, only an enciphered (version-48) packet
        // that authenticates is a reply: a compressed plain frame would let
        // anyone on the path forge results.
        serialization::read_view prefix{received->data(), received->size()};
        std::uint16_t version = 0;
        if (!protocol::detail::check_prefix(prefix, version) && version != protocol::plain_version) {
            log::emit(log::level::warning,
                      "client {} - context {} - refused an unenciphered reply from peer {} on an enciphered "
                      "session",
                      static_cast<const void *>(this), context_, socket_->remote_endpoint());
            note_refused_reply();
            return {make_error_code(crypto::error::authentication_failed), {}};
        }
        auto plain = std::make_shared<buffer>();
        std::uint8_t codec = 0;
        boost::asio::const_buffer message{received->data(), received->size()};
        if (auto error = protocol::decipher_packet(*plain, socket_->scratch().gathered, message, session_key_,
                                                   codec, socket_->max_input_size())) {
            if (error == crypto::error::authentication_failed) note_refused_reply();
            return {error, {}};
        }
        frame = protocol::decode_body(std::move(plain), reply);
        frame.leftover += message.size();
    } else {
        frame = protocol::decode_frame(received, reply, socket_->max_input_size());
    }
    if (!frame.error && frame.leftover != 0) {
        log::emit(log::level::warning,
                  "client {} - context {} - cannot decode reply from peer {}: spurious data ({} bytes)",
                  static_cast<const void *>(this), context_, socket_->remote_endpoint(), frame.leftover);
        return {make_error_code(error::spurious_data), {}};
    }
    if (frame.error) {
        log::emit(log::level::warning, "client {} - context {} - cannot decode reply from peer {}: {}",
                  static_cast<const void *>(this), context_, socket_->remote_endpoint(),
                  frame.error.message());
        return {frame.error, {}};
    }
    return {{}, std::move(frame.holder)};
}

template <typename Message>
boost::system::error_code client::async_send_and_receive_result(std::shared_ptr<client> self,
                                                                std::chrono::milliseconds timeout,
                                                                std::shared_ptr<async_query<Message>> query,
                                                                auto_detect_encryption detect)
{
    auto received_step = [self, timeout, query,
                          detect](operation_result result) -> boost::system::error_code {
        if (result.error) {
            log::emit(log::level::debug, "did not return client {} because we could not receive the data: {}",
                      self->context_, result.error.message());
            self->close();
            notify_error(query->completion, result.error);
            return {};
        }
        if (result.data && query->reply) {
            operation_result decoded = self->decode_message(result.data, *query->reply);
            if (decoded.error && self->answered_enciphered(detect, result.data)) {
                self->force_enable_full_stream_encryption();
                if (auto error = self->async_send_and_receive_result(self, timeout, query,
                                                                     auto_detect_encryption::off)) {
                    // Nothing went out again: the routine must still learn it.
                    self->close();
                    notify_error(query->completion, error);
                    return error;
                }
                return {};
            }
            if (decoded.error) {
                log::emit(log::level::debug,
                          "did not return client {} because we could not decode the data: {}", self->context_,
                          decoded.error.message());
                notify_error(query->completion, decoded.error);
                return decoded.error;
            }
            result = std::move(decoded);
        }
        return invoke(query->completion, std::move(result));
    };
    auto sent_step = [self, query, received = make_completion_routine(std::move(received_step))](
                         operation_result result) -> boost::system::error_code {
        if (result.error) {
            if (!aborted(result.error)) {
                log::emit(log::level::debug,
                          "did not return client {} because we could not send the data: {}", self->context_,
                          result.error.message());
            }
            self->close();
            notify_error(query->completion, result.error);
            return {};
        }
        if (auto error = self->socket_->receive(received)) {
            // The socket was closed while the send completed: the caller must
            // still learn, once, that no reply can come.
            notify_error(query->completion, error);
            return error;
        }
        return {};
    };
    return socket_->send_message(make_completion_routine(std::move(sent_step)), sending_key(), codec_,
                                 query->request);
}

boost::system::error_code client::async_request(std::shared_ptr<async_query<chord::chord_message>> query)
{
    // The exchange starts on the strand: a cancel or a timer of this
    // connection may run there at any moment, and nothing else may touch the
    // socket meanwhile.
    boost::asio::dispatch(async_->strand, [self = shared_from_this(), query = std::move(query),
                                           lease = lease_.load(std::memory_order_acquire)] {
        // Once started, the exchange's own routine (which ends it) is the
        // query's: a failure is told through whichever the query holds.
        try {
            self->start_exchange(query, lease);
        } catch (...) {
            const auto error = error_of_current_exception("the start of an exchange");
            try {
                notify_error(query->completion, error);
            } catch (...) {
                (void)error_of_current_exception("the error routine of an exchange");
            }
        }
    });
    return {};
}

void client::start_exchange(std::shared_ptr<async_query<chord::chord_message>> query, std::uint64_t lease)
{
    auto & state = *async_;
    base_socket::async_use use{*socket_};
    if (!use) {
        // Blocking calls hold the socket: this exchange is refused before it
        // starts, and the socket is left to them (no close).
        notify_error(query->completion, make_error_code(errc::device_or_resource_busy));
        return;
    }
    state.use.emplace(std::move(use));
    const std::uint64_t exchange = ++state.exchange;
    state.active = true;
    state.timed_out = false;
    state.cancelled = false;
    state.lease = lease;
    // The caller's routine is told once, by `finish_exchange`, whatever the
    // steps report and however often.
    query->completion = make_completion_routine(
        [self = shared_from_this(), exchange, routine = query->completion](operation_result result) {
            return self->finish_exchange(exchange, routine, std::move(result));
        });
    // A cancel that came before the start: checked after `active` is set,
    // so a cancel after this test finds the exchange active on the strand.
    if (cancelled_.load(std::memory_order_seq_cst) && lease_.load(std::memory_order_acquire) == lease) {
        notify_error(query->completion, boost::asio::error::operation_aborted);
        return;
    }
    arm_timer(exchange);
    continue_exchange(std::move(query));
}

void client::continue_exchange(std::shared_ptr<async_query<chord::chord_message>> query)
{
    auto self = shared_from_this();
    if (connected()) {
        if (auto error = async_send_and_receive_result(self, timeout_, query, auto_detect_encryption::on)) {
            notify_error(query->completion, error);
        }
        return;
    }
    auto connected_step = [self, query](operation_result result) -> boost::system::error_code {
        if (result.error) {
            log::emit(log::level::debug, "context {} could not asynchronously connect: {}", self->context_,
                      result.error.message());
            self->close();
            notify_error(query->completion, result.error);
            return {};
        }
        self->set_connected();
        if (auto error = self->async_send_and_receive_result(self, self->timeout_, query,
                                                             auto_detect_encryption::on)) {
            // Framing failed: nothing went out, and this step's caller does
            // not use what it returns, so the routine is told here.
            notify_error(query->completion, error);
            return error;
        }
        return {};
    };
    async_connect(make_completion_routine(std::move(connected_step)));
}

void client::arm_timer(std::uint64_t exchange)
{
    auto & timer = async_->timer;
    timer.expires_after(timeout_);
    timer.async_wait([self = shared_from_this(), exchange](const boost::system::error_code & error) {
        auto & state = *self->async_;
        if (error || !state.active || state.exchange != exchange) return;
        log::emit(log::level::debug, "client {} - context {} - exchange timed out after {}",
                  static_cast<const void *>(self.get()), self->context_, self->timeout_);
        state.timed_out = true;
        // The pending operation ends with "operation aborted", reported as
        // the time-out.
        self->close();
    });
}

boost::system::error_code client::finish_exchange(std::uint64_t exchange, const completion_routine & routine,
                                                  operation_result result)
{
    auto & state = *async_;
    if (!state.active || state.exchange != exchange) return {};
    state.active = false;
    state.timer.cancel();
    if (result.error && state.timed_out)
        result = {make_error_code(errc::timed_out), {}};
    else if (result.error && state.cancelled)
        result = {boost::asio::error::operation_aborted, {}};
    // A failed exchange leaves the connection closed: it is never lent again
    // in an unknown state.
    if (result.error) close();
    // Whoever learns the outcome may use the socket for blocking calls.
    state.use.reset();
    try {
        return invoke(routine, std::move(result));
    } catch (...) {
        // The routine's own failure: it was told already, and it must not be
        // told twice.
        return error_of_current_exception("the completion of an exchange");
    }
}

boost::system::error_code
adjust_error_code_after_security_requested(const boost::system::error_code & error) noexcept
{
    if (error.category() == serialization::error_category() || error == error::spurious_data ||
        error == error::corrupted_data) {
        return make_error_code(crypto::error::authentication_failed);
    }
    return error;
}

template operation_result client::send_and_receive_request(const chord::chord_message &,
                                                           chord::chord_message &, auto_detect_encryption);
template operation_result client::send_and_receive_request(const boost::asio::const_buffer &,
                                                           boost::asio::const_buffer &,
                                                           auto_detect_encryption);
template operation_result client::decode_message(const shared_buffer &, chord::chord_message &);
template operation_result client::decode_message(const shared_buffer &, boost::asio::const_buffer &);
template boost::system::error_code
    client::async_send_and_receive_result(std::shared_ptr<client>, std::chrono::milliseconds,
                                          std::shared_ptr<async_query<chord::chord_message>>,
                                          auto_detect_encryption);
template boost::system::error_code
    client::async_send_and_receive_result(std::shared_ptr<client>, std::chrono::milliseconds,
                                          std::shared_ptr<async_query<boost::asio::const_buffer>>,
                                          auto_detect_encryption);

} // namespace yvo::network::client
