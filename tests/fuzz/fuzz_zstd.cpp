#include "compression/zstd.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    return yvo::fuzz::run_block_decoder(data, size, [](auto payload, std::int64_t * dst, std::size_t length) {
        return yvo::compression::v1::zstd_decompressor{payload}.read(dst, length);
    });
}
