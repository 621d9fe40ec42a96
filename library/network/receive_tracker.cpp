#include "network/receive_tracker.hpp"

#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "log/emit.hpp"
#include "network/compression_header.hpp"
#include "network/framing.hpp"
#include "time/number_text.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <bit>
#include <limits>

namespace yvo::network {

namespace {

// Bytes that must be present before the size can be read: the prefix and the
// 64-bit length, or the prefix and the compression header's two sizes.
constexpr std::uint64_t plain_size_known = protocol::plain_header_bytes;
constexpr std::uint64_t large_step = std::uint64_t{8} << 20;
constexpr std::uint64_t reply_room = std::uint64_t{1} << 20;
constexpr std::uint64_t limit_for_room = std::uint64_t{1} << 62;

struct announced
{
    boost::system::error_code error;
    std::uint64_t size = 0;
    bool need_more = false;
};

announced announced_size(slice bytes)
{
    // Five bytes are the least the prefix check accepts; wait for them.
    if (bytes.size() < 5) return {{}, 0, true};
    serialization::read_view input = bytes;
    std::uint16_t version = 0;
    if (auto error = protocol::detail::check_prefix(input, version)) return {error};
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (version == protocol::plain_version) {
        if (bytes.size() < plain_size_known) return {{}, 0, true};
        const std::uint64_t rest = boost::endian::load_little_u64(bytes.data() + protocol::prefix_bytes);
        if (rest > limit - protocol::plain_header_bytes)
            return {make_error_code(error::input_buffer_too_small)};
        return {{}, rest + protocol::plain_header_bytes};
    }
    std::uint64_t size = 0;
    const auto peek_error = protocol::detail::peek_compressed_size(input, size);
    if (peek_error && input.size() < protocol::compression_header_max_bytes) return {{}, 0, true};
    if (peek_error || size == 0) return {make_error_code(protocol::error::invalid_header)};
    if (size > limit - protocol::prefix_bytes) return {make_error_code(error::input_buffer_too_small)};
    return {{}, size + protocol::prefix_bytes};
}

} // namespace

receive_tracker::receive_tracker(std::uint64_t max_input, std::shared_ptr<yvo::buffer> received)
    : max_input_size{max_input}, buffer{std::move(received)}
{
}

std::uint64_t receive_tracker::next_read_size() const noexcept
{
    return std::min(target_size - received_size, max_read_size);
}

boost::system::error_code receive_tracker::update(const boost::system::error_code & read_error,
                                                  std::uint64_t count)
{
    received_size += count;
    if (read_error || count == 0 || expected_size != 0) return read_error;
    // A first read shorter than the prefix and size field is not parsed past
    // what arrived: reading goes on into the same buffer until it is there.
    const announced size = announced_size(slice{buffer->data(), static_cast<std::size_t>(received_size)});
    if (size.need_more) return {};
    if (size.error == make_error_code(error::input_buffer_too_small) ||
        (!size.error && size.size > max_input_size)) {
        if (refused_size != nullptr)
            refused_size->store(size.error ? std::numeric_limits<std::uint64_t>::max() : size.size,
                                std::memory_order_relaxed);
        log::emit(
            log::level::warning, "received a {} request - the configured maximum is {}",
            humanize_number(size.error ? std::numeric_limits<std::uint64_t>::max() : size.size, "B", 1024),
            humanize_number(max_input_size, "B", 1024));
        return make_error_code(error::input_buffer_too_small);
    }
    if (size.error) return size.error;
    expected_size = size.size;
    target_size = expected_size;
    // A reply that fits the first buffer or one more read gets its exact size
    // at once; larger ones grow as they arrive.
    if (expected_size <= received_size + max_read_size) buffer->resize(expected_size);
    return {};
}

std::uint8_t * receive_tracker::prepare_read()
{
    const std::uint64_t wanted = received_size + next_read_size();
    if (wanted > buffer->size()) {
        // Room for one more read beyond this one, or double what arrived:
        // sized from the bytes received, never from the buffer's own size (a
        // peer sending a byte per read would double it at every read), and
        // with a read's worth of slack so that short reads do not move the
        // buffer at every read.
        std::uint64_t grown = std::max<std::uint64_t>(wanted + max_read_size, 2 * received_size);
        // Large steps are whole powers of two, so that the blocks of replies
        // of one size come in the same sizes each time and the allocator
        // hands back the ones it kept instead of fresh pages.
        if (grown >= large_step && grown < (std::uint64_t{1} << 63)) grown = std::bit_ceil(grown);
        const std::uint64_t size = std::min(grown, target_size);
        // The block of a large reply's last step has room for one up to a
        // mebibyte larger, which its connection then reads into the same
        // block instead of growing a new one (replies of a query asked again
        // differ by a few bytes).
        if (size == target_size && size >= large_step && size < limit_for_room)
            buffer->resize(static_cast<std::size_t>((size / reply_room + 2) * reply_room));
        buffer->resize(static_cast<std::size_t>(size));
    }
    return buffer->data() + received_size;
}

} // namespace yvo::network
