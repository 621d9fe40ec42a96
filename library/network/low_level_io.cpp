#include "network/low_level_io.hpp"

#include <boost/system/errc.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>

namespace yvo::network {

namespace {

constexpr std::size_t ranges_per_call = 128;

boost::system::error_code call_error(int value) noexcept
{
    if (value == EAGAIN || value == EWOULDBLOCK) return make_error_code(boost::system::errc::timed_out);
    return {value, boost::system::system_category()};
}

bool bad_request(const void * data, std::size_t size) noexcept
{
    return (data == nullptr && size != 0) || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

} // namespace

boost::system::error_code low_level_send(boost::asio::ip::tcp::socket & socket, const void * data, std::size_t size,
                                         std::size_t & sent)
{
    sent = 0;
    if (data == nullptr || bad_request(data, size)) return make_error_code(boost::system::errc::invalid_argument);
    if (size == 0) return {};
    for (;;) {
        const ::ssize_t result = ::send(socket.native_handle(), data, size, MSG_NOSIGNAL);
        if (result >= 0) {
            sent = static_cast<std::size_t>(result);
            return {};
        }
        if (errno != EINTR) return call_error(errno);
    }
}

boost::system::error_code low_level_receive(boost::asio::ip::tcp::socket & socket, void * data, std::size_t size,
                                            std::size_t & received)
{
    received = 0;
    if (data == nullptr || bad_request(data, size)) return make_error_code(boost::system::errc::invalid_argument);
    if (size == 0) return {};
    for (;;) {
        const ::ssize_t result = ::recv(socket.native_handle(), data, size, 0);
        if (result >= 0) {
            received = static_cast<std::size_t>(result);
            return {};
        }
        if (errno != EINTR) return call_error(errno);
    }
}

boost::system::error_code send_all(boost::asio::ip::tcp::socket & socket,
                                   const serialization::message_buffer_list & ranges)
{
    std::vector<::iovec> pending;
    pending.reserve(ranges.size());
    for (const auto & range : ranges) {
        if (range.size() != 0) pending.push_back({const_cast<void *>(range.data()), range.size()});
    }
    std::size_t first = 0;
    while (first < pending.size()) {
        ::msghdr message{};
        message.msg_iov = pending.data() + first;
        message.msg_iovlen = std::min(ranges_per_call, pending.size() - first);
        const ::ssize_t result = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EINTR) continue;
            return call_error(errno);
        }
        // Skip what went out; a range sent in part keeps its unsent tail.
        auto left = static_cast<std::size_t>(result);
        while (first < pending.size() && left >= pending[first].iov_len) {
            left -= pending[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pending[first].iov_base = static_cast<std::uint8_t *>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    return {};
}

} // namespace yvo::network
