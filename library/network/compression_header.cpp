#include "network/compression_header.hpp"

#include "errors/protocol_error.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <limits>

namespace yvo::protocol::detail {

boost::system::error_code read_header(serialization::read_view & input, compression_header & header) noexcept
{
    if (input.size() < 2) return serialization::truncated();
    compression_header read;
    read.version = input[0];
    read.codec = input[1];
    serialization::read_view rest{input.data() + 2, input.end()};
    if (auto ec = serialization::codec<std::uint64_t>::decode(rest, read.compressed_size)) return ec;
    if (auto ec = serialization::codec<std::uint64_t>::decode(rest, read.uncompressed_size)) return ec;
    input = rest;
    header = read;
    if (read.version != compression_header_version) return make_error_code(error::invalid_version);
    if (read.codec < static_cast<std::uint8_t>(compression_codec::lz4) ||
        read.codec > static_cast<std::uint8_t>(compression_codec::stored))
        return make_error_code(error::not_implemented);
    if (read.uncompressed_size == 0 || read.compressed_size == 0)
        return make_error_code(error::invalid_header);
    return {};
}

boost::system::error_code peek_compressed_size(serialization::read_view input, std::uint64_t & size) noexcept
{
    if (input.size() < 2) return serialization::truncated();
    const std::size_t before = input.size();
    input.advance(2);
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    if (auto ec = serialization::codec<std::uint64_t>::decode(input, compressed)) return ec;
    if (auto ec = serialization::codec<std::uint64_t>::decode(input, uncompressed)) return ec;
    const std::size_t header_bytes = before - input.size();
    if (compressed > std::numeric_limits<std::uint64_t>::max() - header_bytes)
        return serialization::truncated();
    size = header_bytes + compressed;
    return {};
}

void compression_serialize(serialization::message_buffer_list & out, serialization::scratch_view & cursor,
                           const compression_header & header, boost::asio::const_buffer compressed)
{
    const std::uint8_t fixed[2] = {header.version, header.codec};
    serialization::write_scratch(out, cursor, fixed, sizeof fixed);
    serialization::codec<std::uint64_t>::encode(out, cursor, header.compressed_size);
    serialization::codec<std::uint64_t>::encode(out, cursor, header.uncompressed_size);
    serialization::append_buffer(out, compressed);
}

} // namespace yvo::protocol::detail
