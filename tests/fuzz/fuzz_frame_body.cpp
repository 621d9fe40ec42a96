#include "fuzz/decode_guard.hpp"
#include "network/compression.hpp"

#include <algorithm>

// Input: what follows a frame's prefix: the compression header (version,
// codec, sizes), then the body as stored, LZ4 stream blocks or a zstd frame,
// restored with a limit on the declared size. A zstd frame of a few bytes can
// rightly restore to far more than the allocation guard's 300 times its size,
// so the limit is the guard's own: the guard then sees only allocations that
// the declared size does not explain.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const std::uint64_t limit = std::max<std::uint64_t>(std::uint64_t{1} << 20, std::uint64_t{300} * size);
    yvo::fuzz::guarded([&] {
        yvo::buffer out;
        std::uint8_t codec = 0;
        yvo::serialization::read_view input{data, size};
        (void)yvo::protocol::detail::read_header_and_decompress(input, out, codec, limit);
    });
    return 0;
}
