#include "compression/delta4c.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
    return yvo::fuzz::run_block_decoder(data, size,
                                        yvo::compression::v2::delta4c_null_filter_decompressor::read);
}
