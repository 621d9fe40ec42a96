// Damaged images of stored records and partial aggregates: whatever the
// damage, decoding ends with a code (or success) and never reads outside its
// input; the sanitizers watch for the rest.

#include "serialization/aggregation/partial_result_codec.hpp"
#include "serialization/kernel/entries_directory_codec.hpp"
#include "serialization/kernel/packaged_entry_codec.hpp"
#include "serialization/kernel/window_object_codec.hpp"
#include "window_bytes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace yvo::test {
namespace YVO_FILE_ID {

constexpr int rounds = 1500;

// Overwritten, flipped, inserted bytes and cuts, one to four per round.
bytes damaged(bytes wire, std::mt19937_64 & random)
{
    const auto edits = 1 + random() % 4;
    for (std::uint64_t e = 0; e < edits && !wire.empty(); ++e) {
        const auto at = static_cast<std::ptrdiff_t>(random() % wire.size());
        switch (random() % 4) {
        case 0:
            wire[at] = static_cast<std::uint8_t>(random());
            break;
        case 1:
            wire[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        case 2:
            wire.resize(static_cast<std::size_t>(at));
            break;
        default:
            wire.insert(wire.begin() + at, static_cast<std::uint8_t>(random()));
            break;
        }
    }
    return wire;
}

// `image` should decode (so that the damage lands in every part of it), though
// not every image of a partial aggregate does.
template <typename T> void decode_damaged(const bytes & image, std::mt19937_64 & random)
{
    for (int round = 0; round < rounds; ++round) {
        const bytes wire = damaged(image, random);
        T value{};
        std::size_t consumed = 0;
        (void)decode_from(wire, value, &consumed);
        ASSERT_LE(consumed, wire.size());
    }
}

bytes definition()
{
    return concat({varint(1), fixed(std::int64_t{1}), row_count(10), row_count(5), varint(1),
                   window_column(1, "c", 2), varint(1), window_aggregation(3, 1, 0, "r", 2), varint(0)});
}

bytes window_object(std::uint8_t kind)
{
    const bytes row_state = concat({{3}, payload_header(1000, 0, {1}), varint(1), byte_string("xyz")});
    const bytes digest =
        concat({fixed(0.01), fixed(std::int64_t{0}), fixed(std::int64_t{9}), varint(1), varint(1)});
    const bytes time_state =
        concat({varint(1), varint(5), varint(0), {37}, digest, varint(3), varint(0), varint(1)});
    const bytes infinite_state = concat({{27}, varint(1), {0x04, 1, 'a'}, varint(2)});
    const bytes & state = kind == 1 ? row_state : kind == 2 ? time_state : infinite_state;
    const bytes columns = concat({varint(1), varint(1), state});
    const bytes series =
        concat({varint(1), varint(3), {3}, payload_header(1000, 0, {7}), varint(1), byte_string("ab")});
    const bytes partitions = concat({varint(2), int_tuple(1), columns, le32(0), columns});
    return concat({{kind}, definition(), varint(5), varint(6), series, partitions});
}

bytes directory()
{
    const bytes record = concat({{1}, varint(1), fixed(std::int64_t{2}), varint(3)});
    return concat({varint(2), byte_string("..ts.t.bkt.000000000000000001"), byte_string("a"), record,
                   byte_string("b"), record, varint(1), byte_string("k"), byte_string("v")});
}

TEST(corrupted_records, partial_aggregates)
{
    std::mt19937_64 random{1};
    for (std::uint8_t index = 0; index < 40; ++index) {
        // Enough well-formed fields for every alternative, then spare bytes.
        const bytes image = concat({{index},
                                    bytes(60, 0x01),
                                    fixed(0.5),
                                    fixed(1.0),
                                    fixed(2.0),
                                    varint(3),
                                    varint(2),
                                    varint(1),
                                    varint(0),
                                    varint(4)});
        decode_damaged<aggregation::partial_result>(image, random);
    }
}

TEST(corrupted_records, window_objects)
{
    std::mt19937_64 random{2};
    for (std::uint8_t kind = 1; kind <= 3; ++kind) {
        std::shared_ptr<kernel::window_object> intact;
        ASSERT_FALSE(decode_from(window_object(kind), intact)) << int{kind};
        decode_damaged<std::shared_ptr<kernel::window_object>>(window_object(kind), random);
    }
}

TEST(corrupted_records, directories_and_packages)
{
    std::mt19937_64 random{3};
    kernel::entries_directory intact_directory;
    ASSERT_FALSE(decode_from(directory(), intact_directory));
    decode_damaged<kernel::entries_directory>(directory(), random);
    const bytes key = concat({byte_string("k"), varint(1), varint(2), bytes(32, 0), varint(3)});
    const bytes package = concat({bytes(32, 1),
                                  byte_string("xyz"),
                                  varint(0),
                                  varint(7),
                                  varint(1),
                                  varint(1),
                                  varint(2),
                                  varint(3),
                                  varint(1),
                                  key,
                                  {0x04, 1, 'z'},
                                  varint(1),
                                  key,
                                  fixed(1.5),
                                  varint(1),
                                  key,
                                  fixed(std::int64_t{2}),
                                  varint(1),
                                  key,
                                  varint(1),
                                  varint(2),
                                  bytes(10, 0),
                                  varint(1),
                                  key,
                                  directory(),
                                  varint(1),
                                  key,
                                  window_object(3)});
    kernel::packaged_entry intact;
    ASSERT_FALSE(decode_from(package, intact));
    ASSERT_EQ(intact.window_objects.size(), 1u);
    decode_damaged<kernel::packaged_entry>(package, random);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
