#include "network/socket_options.hpp"

#include "log/emit.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/errc.hpp>
#include <fmt/chrono.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace yvo::network {

namespace {

template <typename Socket> boost::system::error_code common_options(Socket & socket)
{
    boost::system::error_code error;
    socket.set_option(boost::asio::ip::tcp::no_delay{true}, error);
    if (!error) socket.set_option(boost::asio::socket_base::debug{false}, error);
    if (!error) socket.set_option(boost::asio::socket_base::keep_alive{false}, error);
    if (!error) socket.set_option(boost::asio::socket_base::linger{false, 0}, error);
    return error;
}

boost::system::error_code set_time_option(int descriptor, int option, const ::timeval & value) noexcept
{
    if (::setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) != 0) {
        return {errno, boost::system::system_category()};
    }
    return {};
}

// The descriptor is made with SOCK_CLOEXEC, not marked afterwards: another
// thread's fork between the two would hand it on.
template <typename Socket>
boost::system::error_code open_socket_closed_on_exec(Socket & socket, const boost::asio::ip::tcp & protocol)
{
    const int descriptor = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (descriptor < 0) return {errno, boost::system::system_category()};
    boost::system::error_code error;
    socket.assign(protocol, descriptor, error);
    if (error) ::close(descriptor);
    return error;
}

} // namespace

boost::system::error_code open_closed_on_exec(boost::asio::ip::tcp::socket & socket,
                                              const boost::asio::ip::tcp & protocol)
{
    return open_socket_closed_on_exec(socket, protocol);
}

boost::system::error_code open_closed_on_exec(boost::asio::ip::tcp::acceptor & acceptor,
                                              const boost::asio::ip::tcp & protocol)
{
    return open_socket_closed_on_exec(acceptor, protocol);
}

boost::system::error_code detail::set_common_options(boost::asio::ip::tcp::socket & socket)
{
    return common_options(socket);
}

boost::system::error_code detail::set_common_options(boost::asio::ip::tcp::acceptor & acceptor)
{
    return common_options(acceptor);
}

void set_client_socket_options(boost::asio::ip::tcp::socket & socket)
{
    boost::system::error_code error = detail::set_common_options(socket);
    if (!error) socket.set_option(boost::asio::socket_base::reuse_address{false}, error);
    if (error) log::emit(log::level::warning, "could not set socket option on socket: {}", error.message());
}

boost::system::error_code set_blocking_timeout(boost::asio::ip::tcp::socket & socket,
                                               std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0) return make_error_code(boost::system::errc::invalid_argument);
    const ::timeval value{.tv_sec = static_cast<time_t>(timeout.count() / 1000),
                          .tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    if (auto error = set_time_option(socket.native_handle(), SO_RCVTIMEO, value)) {
        log::emit(log::level::error, "could not set receive timeout to {} s {} us: {}", value.tv_sec,
                  value.tv_usec, error.message());
        return error;
    }
    if (auto error = set_time_option(socket.native_handle(), SO_SNDTIMEO, value)) {
        log::emit(log::level::error, "could not set send timeout to {} s {} us: {}", value.tv_sec,
                  value.tv_usec, error.message());
        return error;
    }
    log::emit(log::level::detailed, "set client timeout to {}", timeout);
    return {};
}

boost::system::error_code set_receive_low_water(boost::asio::ip::tcp::socket & socket, std::size_t bytes)
{
    return set_receive_low_water(socket.native_handle(), bytes);
}

boost::system::error_code set_receive_low_water(int descriptor, std::size_t bytes)
{
    const int value = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) != 0)
        return {errno, boost::system::system_category()};
    return {};
}

std::size_t receive_low_water_for(std::uint64_t left) noexcept
{
    constexpr std::uint64_t largest = 1 << 20;
    constexpr std::uint64_t smallest = 64 << 10;
    const std::uint64_t half = left / 2;
    if (half < smallest) return 1;
    return static_cast<std::size_t>(std::min(half, largest));
}

namespace {

boost::system::error_code acceptor_failure(const boost::system::error_code & error)
{
    log::emit(log::level::error, "could not create acceptor: {}", error.message());
    return error;
}

} // namespace

boost::system::error_code create_acceptor(boost::asio::ip::tcp::acceptor & acceptor,
                                          const boost::asio::ip::tcp::endpoint & endpoint)
{
    if (const auto error = create_bound_acceptor(acceptor, endpoint)) return error;
    return start_listening(acceptor);
}

boost::system::error_code create_bound_acceptor(boost::asio::ip::tcp::acceptor & acceptor,
                                                const boost::asio::ip::tcp::endpoint & endpoint)
{
    boost::system::error_code error;
    const auto fail = [&] { return acceptor_failure(error); };
    if ((error = open_closed_on_exec(acceptor, endpoint.protocol()))) return fail();
    if ((error = detail::set_common_options(acceptor))) return fail();
    acceptor.set_option(boost::asio::socket_base::reuse_address{true}, error);
    if (error) return fail();
    const int defer = 0;
    if (::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer) != 0) {
        log::emit(log::level::warning, "could not disable TCP_DEFER_ACCEPT: {}",
                  boost::system::error_code{errno, boost::system::system_category()}.message());
    }
    acceptor.set_option(boost::asio::socket_base::enable_connection_aborted{false}, error);
    if (error) return fail();
    if (endpoint.address().is_v6()) {
        acceptor.set_option(boost::asio::ip::v6_only{true}, error);
        if (error) return fail();
    }
    acceptor.bind(endpoint, error);
    if (error) return fail();
    return {};
}

boost::system::error_code start_listening(boost::asio::ip::tcp::acceptor & acceptor)
{
    log::emit(log::level::debug, "accepting with a backlog of {} connections", max_conn);
    boost::system::error_code error;
    acceptor.listen(max_conn, error);
    if (error) return acceptor_failure(error);
    return {};
}

} // namespace yvo::network
