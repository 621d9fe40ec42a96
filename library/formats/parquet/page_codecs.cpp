#include "formats/parquet/page_codecs.hpp"

#include "formats/arrow/builders.hpp"
#include "formats/parquet/format_error.hpp"
#include "formats/parquet/zstd_streams.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <lz4.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace yvo::formats::parquet {

namespace {

[[noreturn]] void fail_decompress(std::int32_t codec_value)
{
    fail("Parquet page does not decompress with " + codec_name(codec_value) + " to its stated size");
}

// RFC 1952 members, possibly several back to back.
bool gunzip(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) throw std::bad_alloc{};
    stream.next_in = const_cast<Bytef *>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = Z_OK;
    for (;;) {
        result = inflate(&stream, Z_FINISH);
        if (result == Z_STREAM_END && stream.avail_in > 0 && inflateReset(&stream) == Z_OK) continue;
        break;
    }
    inflateEnd(&stream);
    // Bytes after the last member are no member: damage, not padding.
    return result == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
}

bool lz4_block(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    if (in.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const int written =
        LZ4_decompress_safe(reinterpret_cast<const char *>(in.data()), reinterpret_cast<char *>(out.data()),
                            static_cast<int>(in.size()), static_cast<int>(out.size()));
    return written >= 0 && static_cast<std::size_t>(written) == out.size();
}

std::uint32_t load_lz4_frame_be32(const std::uint8_t * p) noexcept
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The old framing: blocks of [u32 BE raw length][u32 BE compressed length]
// [LZ4 block] until the input ends.
bool lz4_hadoop(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    std::size_t written = 0;
    while (!in.empty()) {
        if (in.size() < 8) return false;
        const std::size_t raw = load_lz4_frame_be32(in.data());
        const std::size_t packed = load_lz4_frame_be32(in.data() + 4);
        in = in.subspan(8);
        if (packed > in.size() || raw > out.size() - written) return false;
        if (!lz4_block(in.first(packed), out.subspan(written, raw))) return false;
        in = in.subspan(packed);
        written += raw;
    }
    return written == out.size();
}

bool unsnappy(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    std::size_t length = 0;
    const auto * input = reinterpret_cast<const char *>(in.data());
    if (snappy_uncompressed_length(input, in.size(), &length) != SNAPPY_OK || length != out.size())
        return false;
    return snappy_uncompress(input, in.size(), reinterpret_cast<char *>(out.data()), &length) == SNAPPY_OK &&
           length == out.size();
}

bool unzstd(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    const std::size_t written = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
    return !ZSTD_isError(written) && written == out.size();
}

// The decoder's window comes from the scalable allocator, so that a stream
// announcing a huge window fails as out of memory where memory is short.
void * brotli_allocate(void *, std::size_t size)
{
    return scalable_malloc(size);
}

void brotli_free(void *, void * address)
{
    scalable_free(address);
}

bool unbrotli(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    BrotliDecoderState * state = BrotliDecoderCreateInstance(&brotli_allocate, &brotli_free, nullptr);
    if (state == nullptr) throw std::bad_alloc{};
    std::size_t in_left = in.size();
    const std::uint8_t * next_in = in.data();
    std::size_t out_left = out.size();
    std::uint8_t * next_out = out.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state, &in_left, &next_in, &out_left, &next_out, nullptr);
    BrotliDecoderDestroyInstance(state);
    return result == BROTLI_DECODER_RESULT_SUCCESS && out_left == 0 && in_left == 0;
}

[[noreturn]] void refuse_write(codec kind)
{
    throw formats::arrow::status_error(formats::arrow::status_code::invalid,
                                       "Parquet writer cannot compress with " +
                                           codec_name(static_cast<std::int32_t>(kind)));
}

} // namespace

std::string codec_name(std::int32_t codec_value)
{
    static constexpr const char * names[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO",
                                             "BROTLI",       "LZ4",    "ZSTD", "LZ4_RAW"};
    if (codec_value >= 0 && codec_value < 8) return names[codec_value];
    return "codec " + std::to_string(codec_value);
}

void decompress(std::int32_t codec_value, std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    bool whole = false;
    switch (static_cast<codec>(codec_value)) {
    case codec::uncompressed:
        whole = in.size() == out.size();
        if (whole && !in.empty()) std::memcpy(out.data(), in.data(), in.size());
        break;
    case codec::snappy:
        whole = unsnappy(in, out);
        break;
    case codec::gzip:
        whole = gunzip(in, out);
        break;
    case codec::brotli:
        whole = unbrotli(in, out);
        break;
    // Some writers put a bare block under this codec: try the framing first.
    case codec::lz4_hadoop:
        whole = lz4_hadoop(in, out) || lz4_block(in, out);
        break;
    case codec::zstd:
        whole = unzstd(in, out);
        if (whole && !zstd_streams_end_exactly(in))
            fail("Parquet page is damaged: a Huffman or FSE stream of its ZSTD frame does not end exactly "
                 "with "
                 "its last code");
        break;
    case codec::lz4_raw:
        whole = lz4_block(in, out);
        break;
    default:
        fail("Parquet files compressed with " + codec_name(codec_value) + " are not supported");
    }
    if (!whole) fail_decompress(codec_value);
}

void compress(codec kind, std::optional<std::int32_t> level, std::span<const std::uint8_t> in,
              std::vector<std::uint8_t> & out)
{
    const std::size_t start = out.size();
    switch (kind) {
    case codec::uncompressed:
        out.insert(out.end(), in.begin(), in.end());
        return;
    case codec::snappy: {
        std::size_t length = snappy_max_compressed_length(in.size());
        out.resize(start + length);
        if (snappy_compress(reinterpret_cast<const char *>(in.data()), in.size(),
                            reinterpret_cast<char *>(out.data() + start), &length) != SNAPPY_OK)
            throw std::bad_alloc{};
        out.resize(start + length);
        return;
    }
    case codec::gzip: {
        z_stream stream{};
        if (deflateInit2(&stream, level.value_or(Z_DEFAULT_COMPRESSION), Z_DEFLATED, 15 + 16, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw formats::arrow::status_error(formats::arrow::status_code::invalid,
                                               "GZIP compression level is not valid");
        const std::size_t bound = deflateBound(&stream, static_cast<uLong>(in.size())) + 32;
        out.resize(start + bound);
        stream.next_in = const_cast<Bytef *>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = out.data() + start;
        stream.avail_out = static_cast<uInt>(bound);
        const int result = deflate(&stream, Z_FINISH);
        const std::size_t length = bound - stream.avail_out;
        deflateEnd(&stream);
        if (result != Z_STREAM_END) throw std::bad_alloc{};
        out.resize(start + length);
        return;
    }
    case codec::brotli: {
        std::size_t length = BrotliEncoderMaxCompressedSize(in.size());
        if (length == 0) length = in.size() + 1024;
        out.resize(start + length);
        // 8 is the level Parquet writers commonly default to: far faster than
        // brotli's own default of 11 for nearly the same size.
        const int quality = level.value_or(8);
        if (quality < BROTLI_MIN_QUALITY || quality > BROTLI_MAX_QUALITY)
            throw formats::arrow::status_error(formats::arrow::status_code::invalid,
                                               "BROTLI compression level is not valid");
        if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(),
                                  &length, out.data() + start) == BROTLI_FALSE)
            throw std::bad_alloc{};
        out.resize(start + length);
        return;
    }
    case codec::zstd: {
        const std::size_t bound = ZSTD_compressBound(in.size());
        out.resize(start + bound);
        const std::size_t length =
            ZSTD_compress(out.data() + start, bound, in.data(), in.size(), level.value_or(1));
        if (ZSTD_isError(length))
            throw formats::arrow::status_error(formats::arrow::status_code::invalid,
                                               ZSTD_getErrorName(length));
        out.resize(start + length);
        return;
    }
    case codec::lz4_raw: {
        if (in.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) refuse_write(kind);
        const int bound = LZ4_compressBound(static_cast<int>(in.size()));
        out.resize(start + static_cast<std::size_t>(bound));
        const int length = LZ4_compress_default(reinterpret_cast<const char *>(in.data()),
                                                reinterpret_cast<char *>(out.data() + start),
                                                static_cast<int>(in.size()), bound);
        if (length <= 0 && !in.empty()) throw std::bad_alloc{};
        out.resize(start + static_cast<std::size_t>(length));
        return;
    }
    default:
        refuse_write(kind);
    }
}

std::uint32_t page_crc(std::span<const std::uint8_t> body) noexcept
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes its lengths in 32 bits.
    for (std::size_t at = 0; at < body.size();) {
        const auto length = static_cast<uInt>(std::min<std::size_t>(body.size() - at, std::size_t{1} << 30));
        crc = crc32(crc, body.data() + at, length);
        at += length;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace yvo::formats::parquet
