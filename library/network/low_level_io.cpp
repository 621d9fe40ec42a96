#include "network/low_level_io.hpp"

#include <boost/system/errc.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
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
    return (data == nullptr && size != 0) ||
           size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

} // namespace

boost::system::error_code wait_ready(int descriptor, short events, io_deadline deadline)
{
    for (;;) {
        int wait_ms = -1;
        if (deadline != io_deadline::max()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                return make_error_code(boost::system::errc::timed_out);
            }
            // Rounded up: a wait of 0 ms would spin until the deadline.
            const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            wait_ms = static_cast<int>(std::min<std::int64_t>(left_ms, std::numeric_limits<int>::max()));
        }
        ::pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0) return {};
        if (ready < 0 && errno != EINTR) return call_error(errno);
    }
}

namespace {

// A blocking call may wait as long as the descriptor's time-out: that must
// not end more than this past the deadline (the kernel counts it in ticks).
constexpr std::chrono::microseconds wait_slack{2000};

// Sets the descriptor's time-out `option` to what is left until `deadline`
// when the one it has (`wait`) could outlast the deadline; ETIMEDOUT once it
// passed.
boost::system::error_code bound_wait(int descriptor, int option, io_deadline deadline,
                                     std::chrono::microseconds & wait)
{
    std::chrono::microseconds left{0};
    if (deadline != io_deadline::max()) {
        left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= left.zero()) return make_error_code(boost::system::errc::timed_out);
        if (wait != wait.zero() && wait <= left + wait_slack) return {};
    } else if (wait == wait.zero()) {
        return {};
    }
    const ::timeval value{.tv_sec = static_cast<time_t>(left.count() / 1000000),
                          .tv_usec = static_cast<suseconds_t>(left.count() % 1000000)};
    if (::setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) != 0) return call_error(errno);
    wait = left;
    return {};
}

// One receive of at most `size` bytes before `deadline`. Without `wait` it
// polls for bytes and takes them without blocking; with it, the receive
// itself blocks under the descriptor's receive time-out kept there.
boost::system::error_code receive_once(int descriptor, void * data, std::size_t size, std::size_t & received,
                                       io_deadline deadline, std::chrono::microseconds * wait)
{
    received = 0;
    if (data == nullptr || bad_request(data, size))
        return make_error_code(boost::system::errc::invalid_argument);
    if (size == 0) return {};
    const int flags = wait != nullptr ? 0 : MSG_DONTWAIT;
    for (;;) {
        if (wait == nullptr) {
            if (auto error = wait_ready(descriptor, POLLIN, deadline)) return error;
        } else if (auto error = bound_wait(descriptor, SO_RCVTIMEO, deadline, *wait)) {
            return error;
        }
        const ::ssize_t result = ::recv(descriptor, data, size, flags);
        if (result >= 0) {
            received = static_cast<std::size_t>(result);
            return {};
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return call_error(errno);
        // The time-out ran out a little before the deadline, or the
        // descriptor does not block: wait for bytes the other way.
        if (wait != nullptr) {
            if (auto error = wait_ready(descriptor, POLLIN, deadline)) return error;
        }
    }
}

} // namespace

boost::system::error_code receive_before(int descriptor, void * data, std::size_t size,
                                         std::size_t & received, io_deadline deadline)
{
    return receive_once(descriptor, data, size, received, deadline, nullptr);
}

boost::system::error_code receive_before(boost::asio::ip::tcp::socket & socket, void * data, std::size_t size,
                                         std::size_t & received, io_deadline deadline)
{
    return receive_before(socket.native_handle(), data, size, received, deadline);
}

boost::system::error_code receive_waiting(int descriptor, void * data, std::size_t size,
                                          std::size_t & received, io_deadline deadline,
                                          blocking_waits & waits)
{
    return receive_once(descriptor, data, size, received, deadline, &waits.receive);
}

boost::system::error_code low_level_send(boost::asio::ip::tcp::socket & socket, const void * data,
                                         std::size_t size, std::size_t & sent)
{
    sent = 0;
    if (data == nullptr || bad_request(data, size))
        return make_error_code(boost::system::errc::invalid_argument);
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

boost::system::error_code low_level_receive(boost::asio::ip::tcp::socket & socket, void * data,
                                            std::size_t size, std::size_t & received)
{
    received = 0;
    if (data == nullptr || bad_request(data, size))
        return make_error_code(boost::system::errc::invalid_argument);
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
                                   const serialization::message_buffer_list & ranges, io_deadline deadline)
{
    return send_all(socket.native_handle(), ranges, deadline);
}

namespace {

// Every byte of the ranges with gathering sends; with `wait`, each send
// blocks in the kernel under the descriptor's send time-out kept there.
boost::system::error_code send_ranges(int descriptor, const serialization::message_buffer_list & ranges,
                                      io_deadline deadline, std::chrono::microseconds * wait)
{
    // The ranges of one call are gathered on the stack: a round trip
    // allocates nothing here.
    std::array<::iovec, ranges_per_call> batch;
    const int flags = wait != nullptr ? MSG_NOSIGNAL : MSG_NOSIGNAL | MSG_DONTWAIT;
    std::size_t next = 0;
    std::size_t offset = 0;
    while (next < ranges.size()) {
        std::size_t count = 0;
        for (std::size_t k = next; k < ranges.size() && count < batch.size(); ++k) {
            const std::size_t skip = k == next ? offset : 0;
            if (ranges[k].size() == skip) continue;
            batch[count++] = {
                const_cast<std::uint8_t *>(static_cast<const std::uint8_t *>(ranges[k].data())) + skip,
                ranges[k].size() - skip};
        }
        if (count == 0) break;
        if (wait != nullptr) {
            if (auto error = bound_wait(descriptor, SO_SNDTIMEO, deadline, *wait)) return error;
        }
        ::msghdr message{};
        message.msg_iov = batch.data();
        message.msg_iovlen = count;
        const ::ssize_t result = ::sendmsg(descriptor, &message, flags);
        if (result < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return call_error(errno);
            // The peer does not take the bytes: wait, but not past the deadline.
            if (auto error = wait_ready(descriptor, POLLOUT, deadline)) return error;
            continue;
        }
        // Skip what went out; a range sent in part keeps its unsent tail.
        auto left = static_cast<std::size_t>(result);
        while (next < ranges.size() && left >= ranges[next].size() - offset) {
            left -= ranges[next].size() - offset;
            offset = 0;
            ++next;
        }
        offset += left;
    }
    return {};
}

} // namespace

boost::system::error_code send_all(int descriptor, const serialization::message_buffer_list & ranges,
                                   io_deadline deadline)
{
    return send_ranges(descriptor, ranges, deadline, nullptr);
}

boost::system::error_code send_all_waiting(int descriptor, const serialization::message_buffer_list & ranges,
                                           io_deadline deadline, blocking_waits & waits)
{
    return send_ranges(descriptor, ranges, deadline, &waits.send);
}

} // namespace yvo::network
