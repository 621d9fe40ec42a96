#include "client/entries/entry_value_codec.hpp"
#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"

// Input: one selector byte, then the content of a single-entry reply: with
// an even selector the value of a read of unknown type (kind byte, then an
// integer, double, timestamp or optional byte string), with an odd one a
// removal record (one byte, then an optional byte string).

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const yvo::slice content{data + 1, size - 1};
    yvo::fuzz::guarded([&] {
        if ((data[0] & 1) != 0) {
            (void)yvo::client::decode_removal_record(content);
            return;
        }
        yvo::client::entry_value value;
        if (!yvo::client::decode_entry_value(content, value)) yvo::fuzz::touch(value.content);
    });
    return 0;
}
