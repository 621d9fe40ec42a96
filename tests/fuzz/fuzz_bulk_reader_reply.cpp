#include "client/readers/coalesced_buckets.hpp"
#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <cstring>
#include <type_traits>

namespace {

namespace reply = yvo::protocol::ts::bulk_reply;

std::uint64_t mixed(std::uint64_t digest, std::uint64_t value) noexcept
{
    return (digest ^ value) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
}

// Every row in order: its time in nanoseconds and each column's index, kind
// and value (a byte value's bytes, whether it has an address).
std::uint64_t digest_of(const std::vector<reply::decoded_bucket> & buckets)
{
    std::uint64_t digest = 0;
    for (const auto & bucket : buckets)
        for (std::size_t r = 0; r < bucket.time_offsets.size(); ++r) {
            const __int128 at = static_cast<__int128>(bucket.base_time) * 1'000'000 + bucket.time_offsets[r];
            digest =
                mixed(mixed(digest, static_cast<std::uint64_t>(at)), static_cast<std::uint64_t>(at >> 64));
            for (const auto & [index, values] : bucket.columns) {
                digest = mixed(mixed(digest, static_cast<std::uint64_t>(index)), values.index());
                std::visit(
                    [&](const auto & column) {
                        using column_type = std::decay_t<decltype(column)>;
                        if constexpr (std::is_same_v<column_type, reply::byte_values>) {
                            const auto & value = column[r];
                            digest = mixed(mixed(digest, value.size), value.data == nullptr);
                            for (std::size_t i = 0; i < value.size; ++i)
                                digest = mixed(digest, value.data[i]);
                        } else {
                            const auto value = column[r];
                            std::uint64_t words[sizeof value / 8];
                            std::memcpy(words, &value, sizeof value);
                            for (const auto word : words)
                                digest = mixed(digest, word);
                        }
                    },
                    values);
            }
        }
    return digest;
}

} // namespace

// Input: a node's reply to a bulk read (buckets of a base time, row offsets
// and columns of values). Every view the decoder hands out is read whole, so
// that one pointing outside the input shows; the sums a column carries must
// be those of its views. The reader's copies of the small buckets then read
// the same rows, times and values.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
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
        const std::uint64_t decoded = digest_of(buckets);
        yvo::client::detail::coalesce_small_buckets(buckets);
        if (digest_of(buckets) != decoded) __builtin_trap();
    });
    return 0;
}
