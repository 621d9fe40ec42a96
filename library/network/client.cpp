#include "network/client.hpp"

#include "crypto/error.hpp"
#include "log/emit.hpp"
#include "network/base_socket.hpp"
#include "network/endpoint.hpp"
#include "network/error.hpp"
#include "network/decipher_packet.hpp"
#include "network/frame_decoding.hpp"
#include "network/protocol_error.hpp"
#include "network/session_security.hpp"
#include "network/socket_options.hpp"
#include "serialization/chord/chord_message_codec.hpp"
#include "serialization/error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>
#include <fmt/chrono.h>

#include <poll.h>
#include <sys/socket.h>

namespace yvo::network::client {

namespace {

using errc = boost::system::errc::errc_t;

bool aborted(const boost::system::error_code & error) noexcept
{
    return error == errc::operation_canceled;
}

boost::system::error_code socket_error(int value) noexcept
{
    return {value, boost::system::system_category()};
}

// Waits for a non-blocking connect to finish, at most `timeout`.
boost::system::error_code wait_connected(int descriptor, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return make_error_code(errc::timed_out);
        ::pollfd entry{descriptor, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return socket_error(errno);
        if (ready == 0) return make_error_code(errc::timed_out);
        int pending = 0;
        ::socklen_t length = sizeof pending;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return socket_error(errno);
        return pending == 0 ? boost::system::error_code{} : socket_error(pending);
    }
}

} // namespace

client::client(boost::asio::io_context & context, const boost::asio::ip::tcp::endpoint & endpoint,
               const client_settings & settings, const char * context_text)
    : endpoint_{endpoint}, codec_{settings.codec}, full_stream_encryption_{settings.full_stream_encryption},
      security_{settings.security},
      socket_{std::make_unique<base_socket>(context, settings.max_input_size, settings.second_size)},
      timeout_{settings.timeout}, context_{context_text}
{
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

bool client::security_configured() const noexcept
{
    return security_ && security_->configured();
}

boost::system::error_code client::blocking_connect()
{
    auto & socket = socket_->socket();
    boost::system::error_code error;
    if (!socket.is_open()) socket.open(endpoint_.protocol(), error);
    if (error) return error;
    // The connect is bounded by the time-out too: a node that never answers
    // the SYN must not hold the caller for the kernel's minutes of retries.
    socket.native_non_blocking(true, error);
    if (error) return error;
    if (::connect(socket.native_handle(), endpoint_.data(), static_cast<::socklen_t>(endpoint_.size())) != 0) {
        if (errno != EINPROGRESS) error = socket_error(errno);
        else error = wait_connected(socket.native_handle(), timeout_);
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
    log::emit(log::level::detailed, "session {}:{} - connected to {}", static_cast<const void *>(socket_.get()),
              socket_->native_handle(), boost::asio::ip::to_string(peer));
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
    if (connected_) return {};
    if (encryption_impossible()) return make_error_code(crypto::error::security_disabled);
    if (auto error = blocking_connect()) {
        log::emit(log::level::debug, "socket {} - source {} - client could not connect to {} ({})",
                  static_cast<const void *>(socket_.get()), context_, boost::asio::ip::to_string(endpoint_),
                  error.message());
        return error;
    }
    if (auto error = set_blocking_timeout(socket_->socket(), timeout_)) return error;
    connected_ = true;
    if (security_configured()) {
        const auto error = adjust_error_code_after_security_requested(secure_connection());
        if (error) close();
        return error;
    }
    return {};
}

void client::set_timeout(std::chrono::milliseconds timeout) noexcept
{
    if (timeout == timeout_) return;
    timeout_ = timeout;
    // The socket's own bound was set when it connected; a pooled connection
    // must follow the handle's new time-out.
    if (!connected_) return;
    if (auto error = set_blocking_timeout(socket_->socket(), timeout_)) {
        log::emit(log::level::warning, "client {} - context {} - could not change the timeout to {}: {}",
                  static_cast<const void *>(this), context_, timeout_, error.message());
    }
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
    if (!connected_) return;
    socket_->shutdown_and_close();
    session_key_.wipe();
    connected_ = false;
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

operation_result client::receive_blocking()
{
    auto received = std::make_shared<buffer>(first_read_size);
    receive_tracker tracker{socket_->max_input_size(), received};
    boost::system::error_code error;
    while (!error && !tracker.complete()) {
        std::size_t count = 0;
        const auto size = std::min<std::uint64_t>(tracker.next_read_size(), blocking_read_size);
        error = low_level_receive(socket_->socket(), received->data() + tracker.received_size,
                                  static_cast<std::size_t>(size), count);
        if (!error && count == 0) error = boost::asio::error::eof;
        error = tracker.update(error, count);
    }
    if (error) return {error, {}};
    return {{}, std::move(received)};
}

template <typename Message>
operation_result client::send_and_receive_request(const Message & request, Message & reply,
                                                  auto_detect_encryption detect)
{
    if (auto error = socket_->sync_send(sending_key(), codec_, request)) {
        log::emit(log::level::error, "client {} - context {} - could not send the data: {} (timeout {})",
                  static_cast<const void *>(this), context_, error.message(), timeout_);
        close();
        return {error, {}};
    }
    operation_result received = receive_blocking();
    if (received.error) {
        if (!aborted(received.error)) {
            log::emit(log::level::debug, "socket {} - could not receive: {}", static_cast<const void *>(socket_.get()),
                      received.error.message());
            log::emit(log::level::error, "client {} - context {} - could not receive the data: {} (timeout {})",
                      static_cast<const void *>(this), context_, received.error.message(), timeout_);
        }
        close();
        return received;
    }
    operation_result decoded = decode_message(received.data, reply);
    if (decoded.error && answered_enciphered(detect, received.data)) {
        force_enable_full_stream_encryption();
        return send_and_receive_request(request, reply, auto_detect_encryption::off);
    }
    return decoded;
}

template <typename Message>
operation_result client::decode_message(const shared_buffer & received, Message & reply)
{
    protocol::decoded_frame frame;
    if (session_key_.valid && full_stream_encryption_) {
        auto plain = std::make_shared<buffer>();
        std::uint8_t codec = 0;
        boost::asio::const_buffer message{received->data(), received->size()};
        if (auto error = protocol::decipher_packet(*plain, socket_->scratch().gathered, message, session_key_, codec,
                                                   socket_->max_input_size())) {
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
                  static_cast<const void *>(this), context_, socket_->remote_endpoint(), frame.error.message());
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
    auto received_step = [self, timeout, query, detect](operation_result result) -> boost::system::error_code {
        if (result.error) {
            log::emit(log::level::debug, "did not return client {} because we could not receive the data: {}",
                      self->context_, result.error.message());
            notify_error(query->completion, result.error);
            self->close();
            return {};
        }
        if (result.data && query->reply) {
            operation_result decoded = self->decode_message(result.data, *query->reply);
            if (decoded.error && self->answered_enciphered(detect, result.data)) {
                self->force_enable_full_stream_encryption();
                return self->async_send_and_receive_result(self, timeout, query, auto_detect_encryption::off);
            }
            if (decoded.error) {
                log::emit(log::level::debug, "did not return client {} because we could not decode the data: {}",
                          self->context_, decoded.error.message());
                notify_error(query->completion, decoded.error);
                return decoded.error;
            }
            result = std::move(decoded);
        }
        return invoke(query->completion, std::move(result));
    };
    auto sent_step = [self, timeout, query, detect,
                      received = make_completion_routine(std::move(received_step))](operation_result result)
        -> boost::system::error_code {
        if (result.error) {
            if (!aborted(result.error)) {
                log::emit(log::level::debug, "did not return client {} because we could not send the data: {}",
                          self->context_, result.error.message());
            }
            notify_error(query->completion, result.error);
            self->close();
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
    auto self = shared_from_this();
    if (connected_) return async_send_and_receive_result(self, timeout_, std::move(query), auto_detect_encryption::on);
    auto connected_step = [self, query](operation_result result) -> boost::system::error_code {
        if (result.error) {
            log::emit(log::level::debug, "context {} could not asynchronously connect: {}", self->context_,
                      result.error.message());
            self->close();
            notify_error(query->completion, result.error);
            return {};
        }
        self->connected_ = true;
        if (auto error = self->async_send_and_receive_result(self, self->timeout_, query, auto_detect_encryption::on)) {
            // Framing failed: nothing went out, and this step's caller does
            // not use what it returns, so the routine is told here.
            notify_error(query->completion, error);
            return error;
        }
        return {};
    };
    async_connect(make_completion_routine(std::move(connected_step)));
    return {};
}

boost::system::error_code adjust_error_code_after_security_requested(const boost::system::error_code & error) noexcept
{
    if (error.category() == serialization::error_category() || error == error::spurious_data ||
        error == error::corrupted_data) {
        return make_error_code(crypto::error::authentication_failed);
    }
    return error;
}

template operation_result client::send_and_receive_request(const chord::chord_message &, chord::chord_message &,
                                                           auto_detect_encryption);
template operation_result client::send_and_receive_request(const boost::asio::const_buffer &,
                                                           boost::asio::const_buffer &, auto_detect_encryption);
template operation_result client::decode_message(const shared_buffer &, chord::chord_message &);
template operation_result client::decode_message(const shared_buffer &, boost::asio::const_buffer &);
template boost::system::error_code client::async_send_and_receive_result(
    std::shared_ptr<client>, std::chrono::milliseconds, std::shared_ptr<async_query<chord::chord_message>>,
    auto_detect_encryption);
template boost::system::error_code client::async_send_and_receive_result(
    std::shared_ptr<client>, std::chrono::milliseconds, std::shared_ptr<async_query<boost::asio::const_buffer>>,
    auto_detect_encryption);

} // namespace yvo::network::client
