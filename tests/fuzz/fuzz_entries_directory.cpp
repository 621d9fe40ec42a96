#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/kernel/entries_directory_codec.hpp"

// Input: an entries directory: its records in any order, then name pairs.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::kernel::entries_directory directory;
        yvo::serialization::read_view input{data, size};
        (void)yvo::serialization::codec<yvo::kernel::entries_directory>::decode(input, directory);
        for (const auto & [name, info] : directory.entries) {
            yvo::fuzz::touch(name.view());
            yvo::fuzz::touch(info.alias.view());
        }
    });
    return 0;
}
