#include "serialization/persisted_column_decoder.hpp"

#include "compression/lz4_block.hpp"
#include "compression/varint.hpp"
#include "serialization/byte_string_codec.hpp"

#include <limits>

namespace yvo::compression::detail {

namespace {

constexpr std::size_t size_field = 8;

std::size_t saturating_product(std::size_t a, std::size_t b) noexcept
{
    return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max()
                                                                     : a * b;
}

// The block after an 8-byte size field, when the field and the whole block
// are there; empty otherwise.
std::span<const std::uint8_t> sized_block(serialization::read_view input) noexcept
{
    std::uint64_t size = 0;
    if (serialization::detail::static_int_codec<std::uint64_t>::decode(input, size)) return {};
    if (size > input.size()) return {};
    return {input.data(), static_cast<std::size_t>(size)};
}

std::size_t zstd_bytes(serialization::read_view input) noexcept
{
    boost::asio::const_buffer frame;
    if (serialization::decode(input, frame)) return 0;
    return zstd_decoded_bound({static_cast<const std::uint8_t *>(frame.data()), frame.size()});
}

} // namespace

std::size_t block_capacity(persisted_algorithm algorithm, serialization::read_view after_count) noexcept
{
    switch (algorithm) {
    case persisted_algorithm::zstd:
        return zstd_bytes(after_count);
    case persisted_algorithm::delta4c:
        return v2::delta4c_block_capacity(sized_block(after_count), false);
    case persisted_algorithm::delta4c_null_filter:
        return v2::delta4c_block_capacity(sized_block(after_count), true);
    default: {
        const std::size_t block = after_count.size() > size_field ? after_count.size() - size_field : 0;
        return saturating_product(block, lz4_max_expansion(1));
    }
    }
}

boost::system::error_code read_block(persisted_algorithm algorithm, serialization::read_view & input,
                                     std::span<const std::uint8_t> & block) noexcept
{
    if (algorithm == persisted_algorithm::zstd) {
        boost::asio::const_buffer frame;
        if (auto ec = serialization::decode(input, frame)) return ec;
        block = {static_cast<const std::uint8_t *>(frame.data()), frame.size()};
        return {};
    }
    std::uint64_t size = 0;
    if (auto ec = serialization::detail::static_int_codec<std::uint64_t>::decode(input, size)) return ec;
    const bool delta4c =
        algorithm == persisted_algorithm::delta4c || algorithm == persisted_algorithm::delta4c_null_filter;
    if (delta4c && size == 0) return serialization::error::unexpected_byte;
    if (size > input.size()) return serialization::truncated();
    block = {input.data(), static_cast<std::size_t>(size)};
    serialization::consume(input, block.size());
    return {};
}

boost::system::error_code not_implemented(persisted_algorithm algorithm) noexcept
{
    log::emit(
        log::level::error,
        "Unsupported persistence compression algorithm (identifier {} is not implemented or initialized)",
        static_cast<std::uint32_t>(algorithm));
    return serialization::error::unsupported;
}

} // namespace yvo::compression::detail
