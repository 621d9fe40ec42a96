#include "fuzz/decode_guard.hpp"
#include "serialization/kernel/packaged_entry_codec.hpp"

// Input: the reply of a full-entry fetch, a whole stored package.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::kernel::entry result;
        (void)yvo::serialization::decode_package_entry(yvo::serialization::read_view{data, size}, result);
    });
    return 0;
}
