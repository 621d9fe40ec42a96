#include "network/compression.hpp"

#include "compression/lz4_block.hpp"
#include "compression/zstd.hpp"
#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "network/codec_state.hpp"
#include "serialization/codec.hpp"

#include <cstring>
#include <limits>

namespace yvo::protocol::detail {

namespace {

constexpr std::uint64_t lz4_max_size = std::numeric_limits<std::int32_t>::max();

boost::system::error_code compression_failed() noexcept
{
    return make_error_code(error::compression_error);
}

std::uint64_t body_size(const body_list & body) noexcept
{
    std::uint64_t size = 0;
    for (const auto & range : body)
        size += range.size();
    return size;
}

boost::system::error_code compress_lz4(buffer & out, compression_header & header, const body_list & body)
{
    LZ4_stream_t & stream = lz4_compression_stream();
    LZ4_resetStream_fast(&stream);
    if (header.uncompressed_size > lz4_max_size) return compression_failed();
    std::uint64_t capacity = 0;
    for (const auto & range : body) {
        if (range.size() > lz4_max_size) return compression_failed();
        capacity += 8 + static_cast<std::uint64_t>(LZ4_compressBound(static_cast<int>(range.size())));
    }
    if (capacity > lz4_max_size) return compression_failed();
    out.resize(static_cast<std::size_t>(capacity));
    std::size_t written = 0;
    for (const auto & range : body) {
        const std::size_t space = out.size() - written - 4;
        const int result =
            LZ4_compress_fast_continue(&stream, static_cast<const char *>(range.data()),
                                       reinterpret_cast<char *>(out.data() + written + 4),
                                       static_cast<int>(range.size()), static_cast<int>(space), 1);
        if (result <= 0) return compression_failed();
        const auto length = static_cast<std::uint32_t>(result);
        for (int k = 0; k < 4; ++k)
            out.data()[written + k] = static_cast<std::uint8_t>(length >> (8 * k));
        written += 4 + static_cast<std::size_t>(result);
    }
    out.resize(written);
    header.compressed_size = written;
    return {};
}

boost::system::error_code compress_zstd(buffer & out, compression_header & header, const body_list & body)
{
    ZSTD_CCtx * context = zstd_compression_context();
    if (context == nullptr) return compression_failed();
    ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
    out.resize(ZSTD_compressBound(static_cast<std::size_t>(header.uncompressed_size)));
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    for (std::size_t k = 0; k < body.size(); ++k) {
        const bool last = k + 1 == body.size();
        ZSTD_inBuffer input{body[k].data(), body[k].size(), 0};
        for (;;) {
            const std::size_t left =
                ZSTD_compressStream2(context, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
            // A message the compressor failed on must not go out half-made.
            if (ZSTD_isError(left)) return compression_failed();
            if (last ? left == 0 : input.pos == input.size) break;
        }
    }
    out.resize(output.pos);
    header.compressed_size = output.pos;
    return {};
}

boost::system::error_code decompress_lz4(buffer & out, const compression_header & header, slice data)
{
    LZ4_streamDecode_t & stream = lz4_decode_stream();
    if (LZ4_setStreamDecode(&stream, nullptr, 0) != 1) return compression_failed();
    out.resize(static_cast<std::size_t>(header.uncompressed_size));
    std::size_t restored = 0;
    while (!data.empty()) {
        if (data.size() < 4) return serialization::truncated();
        std::uint32_t length = 0;
        for (int k = 0; k < 4; ++k)
            length |= std::uint32_t{data[static_cast<std::size_t>(k)]} << (8 * k);
        data.advance(4);
        if (length > static_cast<std::uint32_t>(lz4_max_size) || length > data.size())
            return compression_failed();
        const std::size_t space = out.size() - restored;
        const int result = LZ4_decompress_safe_continue(
            &stream, reinterpret_cast<const char *>(data.data()),
            reinterpret_cast<char *>(out.data() + restored), static_cast<int>(length),
            static_cast<int>(std::min<std::size_t>(space, lz4_max_size)));
        if (result < 0) return compression_failed();
        restored += static_cast<std::size_t>(result);
        data.advance(length);
    }
    if (restored != out.size()) return compression_failed();
    return {};
}

boost::system::error_code decompress_zstd(buffer & out, const compression_header & header, slice data)
{
    ZSTD_DCtx * context = zstd_decompression_context();
    if (context == nullptr) return compression_failed();
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    out.resize(static_cast<std::size_t>(header.uncompressed_size));
    const std::size_t result = ZSTD_decompressDCtx(context, out.data(), out.size(), data.data(), data.size());
    if (ZSTD_isError(result) || result != out.size()) return compression_failed();
    return {};
}

boost::system::error_code copy_unchanged(buffer & out, const compression_header & header, slice data)
{
    if (header.uncompressed_size != data.size()) return make_error_code(error::invalid_header);
    out.resize(data.size());
    if (!data.empty()) std::memcpy(out.data(), data.data(), data.size());
    return {};
}

} // namespace

void store_uncompressed(buffer & out, const compression_header & header, const body_list & body)
{
    out.resize(static_cast<std::size_t>(header.compressed_size));
    std::size_t written = 0;
    for (const auto & range : body) {
        const std::size_t count = std::min(range.size(), out.size() - written);
        if (count != 0) std::memcpy(out.data() + written, range.data(), count);
        written += count;
    }
}

boost::system::error_code compress(buffer & out, compression_header & header, const body_list & body)
{
    header.version = compression_header_version;
    header.uncompressed_size = body_size(body);
    const auto store = [&] {
        header.compressed_size = header.uncompressed_size;
        store_uncompressed(out, header, body);
        return boost::system::error_code{};
    };
    switch (static_cast<compression_codec>(header.codec)) {
    case compression_codec::stored:
        return store();
    case compression_codec::lz4:
        if (header.uncompressed_size < lz4_min_compressed_body) return store();
        return compress_lz4(out, header, body);
    case compression_codec::zstd:
        return compress_zstd(out, header, body);
    default:
        return make_error_code(error::not_implemented);
    }
}

boost::system::error_code compress_encoded(compression_codec codec, serialization::message_buffer_list & out,
                                           serialization::scratch_view & cursor, const body_list & body,
                                           buffer & compressed)
{
    compression_header header;
    header.version = compression_header_version;
    header.codec = static_cast<std::uint8_t>(codec);
    if (auto ec = compress(compressed, header, body)) return ec;
    compression_serialize(out, cursor, header,
                          boost::asio::const_buffer{compressed.data(), compressed.size()});
    return {};
}

boost::system::error_code decompress(buffer & out, const compression_header & header, slice data,
                                     std::uint64_t max_size)
{
    if (header.version != compression_header_version) return make_error_code(error::invalid_version);
    if (data.size() != header.compressed_size) return serialization::truncated();
    if (header.uncompressed_size > max_size)
        return network::make_error_code(network::error::input_buffer_too_small);
    // The declared size is believed only as far as the data could restore
    // to it, so a few bytes never size a buffer of hundreds of megabytes.
    switch (static_cast<compression_codec>(header.codec)) {
    case compression_codec::stored:
        return copy_unchanged(out, header, data);
    case compression_codec::zstd:
        if (header.uncompressed_size > compression::zstd_decoded_bound(data.as_span()))
            return compression_failed();
        return decompress_zstd(out, header, data);
    case compression_codec::lz4:
        if (header.uncompressed_size < lz4_min_compressed_body) return copy_unchanged(out, header, data);
        if (header.uncompressed_size > compression::detail::lz4_max_expansion(data.size()))
            return compression_failed();
        return decompress_lz4(out, header, data);
    default:
        return make_error_code(error::not_implemented);
    }
}

boost::system::error_code read_header_and_decompress(serialization::read_view & input, buffer & out,
                                                     std::uint8_t & codec, std::uint64_t max_size)
{
    serialization::read_view rest = input;
    compression_header header;
    if (auto ec = read_header(rest, header)) return ec;
    codec = header.codec;
    if (auto ec = decompress(out, header, rest, max_size)) return ec;
    input = serialization::read_view{rest.end(), rest.end()};
    return {};
}

} // namespace yvo::protocol::detail
