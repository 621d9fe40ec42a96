#pragma once

// Every column codec behind one shape, so that round trips and damaged input
// run through all of them alike.

#include "compression/delta4c.hpp"
#include "compression/lz4.hpp"
#include "compression/swap64_lz4.hpp"
#include "compression/zstd.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace yvo::compression::testing {

using bytes = std::vector<std::uint8_t>;

struct codec_case
{
    std::string name;
    // Encodes n values into out; false when the writer fails.
    std::function<bool(const std::int64_t * values, std::size_t n, bytes & out)> encode;
    std::function<boost::system::error_code(std::span<const std::uint8_t>, std::int64_t * dst,
                                            std::size_t length)>
        decode;
};

template <typename Compressor, typename Decompressor> codec_case version1_case(std::string name)
{
    return {std::move(name),
            [](const std::int64_t * values, std::size_t n, bytes & out) {
                out.resize(Compressor::max_size(8 * n));
                const auto written = Compressor{out}.write(values, 8 * n);
                out.resize(written.size());
                return !written.empty();
            },
            [](std::span<const std::uint8_t> src, std::int64_t * dst, std::size_t length) {
                return Decompressor{src}.read(dst, length);
            }};
}

template <typename Compressor, typename Decompressor> codec_case version2_case(std::string name)
{
    return {std::move(name),
            [](const std::int64_t * values, std::size_t n, bytes & out) {
                out.resize(Compressor::max_size(8 * n));
                std::span<std::uint8_t> dst{out};
                if (Compressor::write(values, 8 * n, dst)) return false;
                out.resize(dst.size());
                return true;
            },
            [](std::span<const std::uint8_t> src, std::int64_t * dst, std::size_t length) {
                return Decompressor::read(src, dst, length);
            }};
}

inline const std::vector<codec_case> & codecs()
{
    static const std::vector<codec_case> all{
        version1_case<v1::lz4_compressor, v1::lz4_decompressor>("lz4"),
        version1_case<v1::zstd_compressor, v1::zstd_decompressor>("zstd"),
        version1_case<v1::swap64_lz4_compressor, v1::swap64_lz4_decompressor>("swap64 lz4"),
        version1_case<v1::swap64_delta_lz4_compressor, v1::swap64_delta_lz4_decompressor>("swap64 delta lz4"),
        version2_case<v2::delta4c_compressor, v2::delta4c_decompressor>("delta4c"),
        version2_case<v2::delta4c_null_filter_compressor, v2::delta4c_null_filter_decompressor>(
            "delta4c null filter"),
    };
    return all;
}

} // namespace yvo::compression::testing
