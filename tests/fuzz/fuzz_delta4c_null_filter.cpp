#include "compression/delta4c.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    return yvo::fuzz::run_block_decoder(data, size,
                                        yvo::compression::v2::delta4c_null_filter_decompressor::read);
}
