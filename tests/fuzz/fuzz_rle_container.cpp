#include "compression/rle.hpp"
#include "fuzz/fuzz_input.hpp"

// Input: room in 32-bit values (2 bytes), container.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const yvo::fuzz::block_input in = yvo::fuzz::split(data, size);
    std::vector<std::uint32_t> values(in.values);
    std::uint32_t * out = values.data();
    std::size_t room = 4 * values.size();
    const std::uint8_t * cursor = in.payload.data();
    std::size_t remaining = in.payload.size();
    (void)yvo::compression::rle_container_delta_decompress(cursor, remaining, out, room);
    return 0;
}
