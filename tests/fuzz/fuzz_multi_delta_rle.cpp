#include "compression/delta4c_rle_tokenizer.hpp"
#include "fuzz/fuzz_input.hpp"

#include <numeric>

// Input: value count (2 bytes), dictionary size (1 byte, 0 for none), stream.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const yvo::fuzz::block_input in = yvo::fuzz::split(data, size);
    if (in.payload.empty()) return 0;
    std::vector<std::int64_t> entries(in.payload[0]);
    std::iota(entries.begin(), entries.end(), -3);
    std::vector<std::int64_t> values = yvo::fuzz::destination(in.values);
    const std::uint8_t * cursor = in.payload.data() + 1;
    std::size_t remaining = in.payload.size() - 1;
    (void)yvo::compression::multi_delta_rle_decompress(values.data(), values.size(), cursor, remaining,
                                                       entries);
    return 0;
}
