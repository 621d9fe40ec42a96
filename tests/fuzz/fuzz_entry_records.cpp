#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/kernel/packaged_entry.hpp"

namespace {

using namespace yvo;
using namespace yvo::serialization;

template <typename T> void decode_one(read_view input)
{
    T value;
    (void)codec<T>::decode(input, value);
}

} // namespace

// Input: one byte that selects the record, then the record: an entry's
// metadata, one version's metadata, or a version list (count, then records).
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const read_view input{data + 1, size - 1};
    yvo::fuzz::guarded([&] {
        switch (data[0] % 3) {
        case 0: {
            kernel::entry_metadata metadata;
            read_view rest = input;
            if (!codec<kernel::entry_metadata>::decode(rest, metadata)) fuzz::touch(metadata.alias.view());
            return;
        }
        case 1:
            return decode_one<kernel::version_metadata>(input);
        default:
            return decode_one<kernel::version_list>(input);
        }
    });
    return 0;
}
