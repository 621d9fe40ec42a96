#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <type_traits>

// Input: a node's reply to a bulk read (buckets of a base time, row offsets
// and columns of values). Every view the decoder hands out is read whole, so
// that one pointing outside the input shows; the sums a column carries must
// be those of its views.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    namespace reply = yvo::protocol::ts::bulk_reply;
    yvo::fuzz::guarded([&] {
        std::vector<reply::decoded_bucket> buckets;
        if (yvo::protocol::ts::decode_bulk_reader_reply({data, size}, buckets)) return;
        for (const auto & bucket : buckets) {
            yvo::fuzz::touch_bytes(bucket.time_offsets.bytes,
                                   bucket.time_offsets.count * sizeof(std::int64_t));
            for (const auto & [index, values] : bucket.columns) {
                if (values.index() == 0) {
                    const auto & bytes = std::get<0>(values);
                    std::size_t total = 0;
                    std::size_t zero_ended = 0;
                    for (std::size_t i = 0; i < bytes.count; ++i) {
                        const auto & value = bytes.values[i];
                        yvo::fuzz::touch_bytes(value.data, value.size);
                        total += value.size;
                        zero_ended += value.size != 0 && value.data[value.size - 1] == 0 ? 1 : 0;
                    }
                    if (total != bytes.bytes || zero_ended != bytes.zero_ended) __builtin_trap();
                    continue;
                }
                std::visit(
                    [](const auto & packed) {
                        using packed_type = std::decay_t<decltype(packed)>;
                        if constexpr (!std::is_same_v<packed_type, reply::byte_values>)
                            yvo::fuzz::touch_bytes(packed.bytes, packed.count * sizeof(packed[0]));
                    },
                    values);
            }
        }
    });
    return 0;
}
