#include "network/base_socket.hpp"

#include "errors/network_error.hpp"
#include "log/emit.hpp"
#include "network/endpoint.hpp"
#include "network/failure_classes.hpp"
#include "network/socket_options.hpp"
#include "time/number_text.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/errc.hpp>

#include <cstring>
#include <memory>
#include <mutex>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace yvo::network {

namespace {

using errc = boost::system::errc::errc_t;

const void * address(const base_socket * socket) noexcept
{
    return socket;
}

} // namespace

base_socket::base_socket(const boost::asio::any_io_executor & strand, std::uint64_t max_input_size,
                         std::uint64_t second_size)
    : strand_{strand}, socket_{strand}, max_input_size_{max_input_size}, second_size_{second_size}
{
}

base_socket::~base_socket()
{
    shutdown_and_close();
}

int base_socket::native_handle() noexcept
{
    if (detached_ >= 0) return detached_;
    return socket_.is_open() ? socket_.native_handle() : -1;
}

boost::system::error_code base_socket::open(const boost::asio::ip::tcp & protocol)
{
    const boost::system::error_code error = open_closed_on_exec(socket_, protocol);
    if (!error) protocol_ = protocol;
    waits_ = {};
    local_.reset();
    return error;
}

bool base_socket::claim_blocking() noexcept
{
    std::uint32_t idle = 0;
    return users_.compare_exchange_strong(idle, blocking_user, std::memory_order_acq_rel);
}

int base_socket::blocking_descriptor() noexcept
{
    if (socket_.is_open()) {
        // No asynchronous operation is pending (none can start under the
        // claim), so the release aborts nothing. The loop's operations left
        // the descriptor non-blocking; blocking receives wait in the kernel
        // (the loop sets it non-blocking again when it takes it back).
        boost::system::error_code ignored;
        detached_ = socket_.release(ignored);
        int off = 0;
        if (detached_ >= 0) (void)::ioctl(detached_, FIONBIO, &off);
    }
    return detached_;
}

boost::system::error_code base_socket::receive_some(void * data, std::size_t size, std::size_t & received,
                                                    io_deadline deadline)
{
    return receive_waiting(blocking_descriptor(), data, size, received, deadline, waits_);
}

void base_socket::release_blocking() noexcept
{
    users_.fetch_sub(blocking_user, std::memory_order_acq_rel);
}

base_socket::async_use::async_use(base_socket & socket) noexcept : users_{&socket.users_}
{
    if ((users_->fetch_add(1, std::memory_order_acq_rel) & blocking_user) == 0) return;
    users_->fetch_sub(1, std::memory_order_acq_rel);
    users_ = nullptr;
}

void base_socket::async_use::drop() noexcept
{
    if (users_ != nullptr) users_->fetch_sub(1, std::memory_order_acq_rel);
    users_ = nullptr;
}

boost::system::error_code base_socket::start_async(async_use & use)
{
    // Blocking calls on the same connection, beside this exchange: refused
    // rather than letting both read the replies of the other.
    if (!use) return make_error_code(errc::device_or_resource_busy);
    if (detached_ < 0) return {};
    boost::system::error_code error;
    socket_.assign(protocol_, detached_, error);
    if (error) return error;
    detached_ = -1;
    return {};
}

void base_socket::set_buffer_sizes(std::uint64_t max_input_size, std::uint64_t second_size) noexcept
{
    max_input_size_ = max_input_size;
    second_size_ = second_size;
}

namespace {

// The connect and its deadline race; the first to end settles the outcome.
// The lock orders both handlers after the start of the connect (which they
// run beside on other event-loop threads), and makes a connect that lost
// wait until the deadline has left the socket alone, since whoever it tells
// may drop the connection.
struct connect_deadline
{
    explicit connect_deadline(const boost::asio::any_io_executor & executor) : timer{executor} {}

    // True for the first caller only.
    bool settle()
    {
        if (settled) return false;
        settled = true;
        return true;
    }

    boost::asio::steady_timer timer;
    std::mutex lock;
    bool settled = false;
};

} // namespace

void base_socket::connect(const completion_routine & routine, const boost::asio::ip::tcp::endpoint & endpoint,
                          std::chrono::milliseconds timeout)
{
    async_use use{*this};
    boost::system::error_code error = start_async(use);
    if (!error && !socket_.is_open()) error = open(endpoint.protocol());
    if (error) {
        boost::asio::post(strand_, [this, routine, error] {
            guard_step(routine, [&] { connection_opened(routine, error); });
        });
        return;
    }
    auto deadline = std::make_shared<connect_deadline>(socket_.get_executor());
    const std::lock_guard started{deadline->lock};
    deadline->timer.expires_after(timeout);
    deadline->timer.async_wait([this, deadline](const boost::system::error_code & waited) {
        if (waited) return;
        const std::lock_guard guard{deadline->lock};
        if (!deadline->settle()) return;
        // Ends the pending connect; a later connect opens a fresh socket.
        boost::system::error_code ignored;
        socket_.close(ignored);
    });
    socket_.async_connect(
        endpoint, [this, routine, deadline, use = std::move(use)](const boost::system::error_code & outcome) {
            bool timed_out = false;
            {
                const std::lock_guard guard{deadline->lock};
                timed_out = !deadline->settle();
                if (!timed_out) deadline->timer.cancel();
            }
            if (timed_out) {
                log::emit(log::level::warning, "session {} - connect timed out", address(this));
                notify_error(routine, make_error_code(error::timeout_termination));
                return;
            }
            guard_step(routine, [&] { connection_opened(routine, outcome); });
        });
}

void base_socket::connection_opened(const completion_routine & routine,
                                    const boost::system::error_code & error)
{
    if (error) {
        log::emit(log::level::warning, "session {}:{} - cannot open connection: {}", address(this),
                  native_handle(), error.message());
        notify_error(routine, error);
        return;
    }
    set_client_socket_options(socket_);
    boost::asio::ip::tcp::endpoint peer;
    if (auto peer_error = remote_endpoint(peer)) {
        log::emit(log::level::warning, "session {}:{} - cannot open connection and get remote endpoint: {}",
                  address(this), native_handle(), peer_error.message());
        notify_error(routine, peer_error);
        return;
    }
    log::emit(log::level::detailed, "session {}:{} - connected to {}", address(this), native_handle(),
              boost::asio::ip::to_string(peer));
    (void)invoke(routine, {});
}

void base_socket::gather(serialization::message_buffer_list & list)
{
    std::uint64_t total = 0;
    for (const auto & range : list)
        total += range.size();
    scratch_.gathered.resize(total);
    std::uint8_t * position = scratch_.gathered.data();
    for (const auto & range : list) {
        std::memcpy(position, range.data(), range.size());
        position += range.size();
    }
    list.clear();
    list.push_back(serialization::piece{scratch_.gathered.data(), scratch_.gathered.size()});
}

void base_socket::send_buffers(const completion_routine & routine, serialization::message_buffer_list list,
                               async_use use)
{
    std::uint64_t requested = 0;
    for (const auto & range : list)
        requested += range.size();
    // Asio's writes on a stream socket use MSG_NOSIGNAL: a closed peer is an
    // EPIPE error here, never a signal.
    auto ranges = std::make_shared<serialization::message_buffer_list>(std::move(list));
    boost::asio::async_write(socket_, *ranges,
                             [this, routine, ranges, requested, use = std::move(use)](
                                 const boost::system::error_code & error, std::size_t sent) {
                                 guard_step(routine, [&] { message_sent(routine, error, sent, requested); });
                             });
}

void base_socket::message_sent(const completion_routine & routine, const boost::system::error_code & error,
                               std::uint64_t sent, std::uint64_t requested)
{
    if (error) {
        if (!aborted(error)) {
            log::emit(log::level::error, "session {}:{} - cannot send data: {} ({} sent, {} requested) to {}",
                      address(this), native_handle(), error.message(), humanize_number(sent, "B", 1024),
                      humanize_number(requested, "B", 1024), remote_endpoint());
        }
        if (requested > large_request_size &&
            (error == errc::connection_reset || error == errc::connection_aborted ||
             error == errc::connection_refused)) {
            log::emit(log::level::error,
                      "session {}:{} - the remote host ({}) may have an insufficient input network buffer "
                      "size (data "
                      "to send: {})",
                      address(this), native_handle(), remote_endpoint(),
                      humanize_number(requested, "B", 1024));
        }
        notify_error(routine, error);
        return;
    }
    if (sent != requested) {
        log::emit(log::level::error, "session {}:{} - sent {} while {} were requested by {}", address(this),
                  native_handle(), humanize_number(sent, "B", 1024), humanize_number(requested, "B", 1024),
                  remote_endpoint());
        notify_error(routine, make_error_code(errc::interrupted));
        return;
    }
    (void)invoke(routine, {});
}

boost::system::error_code base_socket::receive(const completion_routine & routine)
{
    if (!is_open()) return make_error_code(errc::not_connected);
    async_use use{*this};
    if (auto error = start_async(use)) return error;
    auto received = std::make_shared<buffer>(first_read_size);
    auto tracker = std::make_shared<receive_tracker>(max_input_size_, std::move(received));
    tracker->refused_size = refused_size_.get();
    read_more(routine, std::move(tracker), std::move(use));
    return {};
}

void base_socket::read_more(const completion_routine & routine, std::shared_ptr<receive_tracker> tracker,
                            async_use use)
{
    auto * target = tracker->prepare_read();
    const auto size = static_cast<std::size_t>(tracker->next_read_size());
    socket_.async_read_some(boost::asio::buffer(target, size), [this, routine, tracker, use = std::move(use)](
                                                                   const boost::system::error_code & error,
                                                                   std::size_t count) mutable {
        guard_step(routine, [&] { continue_receive(routine, tracker, error, count, std::move(use)); });
    });
}

void base_socket::continue_receive(const completion_routine & routine,
                                   std::shared_ptr<receive_tracker> tracker,
                                   const boost::system::error_code & read_error, std::uint64_t count,
                                   async_use use)
{
    const boost::system::error_code error = tracker->update(read_error, count);
    if (!error && !tracker->complete()) {
        read_more(routine, std::move(tracker), std::move(use));
        return;
    }
    // The reply is complete (or failed): whoever learns it may use the
    // socket for blocking calls at once.
    use.drop();
    if (error == boost::asio::error::eof) {
        log::emit(log::level::detailed, "session {}:{} gracefully closed by peer {}", address(this),
                  native_handle(), remote_endpoint());
        notify_error(routine, make_error_code(error::closed_by_peer));
        return;
    }
    if (!error) {
        (void)invoke(routine, {{}, std::shared_ptr<const buffer>{tracker, tracker->buffer.get()}});
        return;
    }
    if (!aborted(error)) {
        log::emit(log::level::debug, "session {}:{} - cannot receive data from {}: {}", address(this),
                  native_handle(), remote_endpoint(), error.message());
    }
    notify_error(routine, error);
}

std::string base_socket::remote_endpoint()
{
    if (!is_open()) return "socket closed";
    boost::asio::ip::tcp::endpoint peer;
    if (remote_endpoint(peer)) return "unknown";
    return boost::asio::ip::to_string(peer);
}

namespace {

// An address of the descriptor (getsockname or getpeername), whether or not
// the event loop's socket object holds it.
template <typename Query>
boost::asio::ip::tcp::endpoint address_of(int descriptor, Query query, boost::system::error_code & error)
{
    boost::asio::ip::tcp::endpoint endpoint;
    ::socklen_t length = static_cast<::socklen_t>(endpoint.capacity());
    if (descriptor < 0) {
        error = boost::asio::error::bad_descriptor;
        return {};
    }
    if (query(descriptor, endpoint.data(), &length) != 0) {
        error = {errno, boost::system::system_category()};
        return {};
    }
    endpoint.resize(length);
    error = {};
    return endpoint;
}

} // namespace

boost::asio::ip::tcp::endpoint base_socket::local_endpoint(boost::system::error_code & error)
{
    if (local_) {
        error = {};
        return *local_;
    }
    auto endpoint = address_of(native_handle(), ::getsockname, error);
    // A socket not yet connected has no port of its own: it is asked again.
    if (!error && endpoint.port() != 0) local_ = endpoint;
    return endpoint;
}

boost::system::error_code base_socket::remote_endpoint(boost::asio::ip::tcp::endpoint & endpoint)
{
    boost::system::error_code error;
    endpoint = address_of(native_handle(), ::getpeername, error);
    if (error) {
        endpoint = {};
        log::emit(log::level::detailed, "session {}:{} - cannot get remote endpoint: {}", address(this),
                  native_handle(), error.message());
    }
    return error;
}

void base_socket::shutdown_and_close() noexcept
{
    waits_ = {};
    local_.reset();
    if (detached_ >= 0) {
        ::shutdown(detached_, SHUT_RDWR);
        ::close(detached_);
        detached_ = -1;
        return;
    }
    boost::system::error_code ignored;
    if (!socket_.is_open()) return;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

} // namespace yvo::network
