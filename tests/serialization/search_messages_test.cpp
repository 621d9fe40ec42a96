#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using search_bytes = std::vector<std::uint8_t>;

template <typename Message> search_bytes search_payload(const Message & message, std::uint64_t & kind)
{
    const auto serialized = yvo::protocol::serialize_as_payload(message);
    EXPECT_FALSE(std::get<0>(serialized));
    const auto & payload = std::get<1>(serialized);
    kind = payload.kind;
    return {payload.data, payload.data + payload.size};
}

boost::asio::const_buffer search_text(const std::string & text)
{
    return {text.data(), text.size()};
}

// Written out from the message layouts: number (u16, little-endian), a zero
// byte, then the fields; byte views as a varint length and the bytes, u64
// as varints, booleans as 0x80 (true) and 0x04 (false).
TEST(search_messages, payloads_are_written_field_by_field)
{
    const std::string prefix = "k.";
    const std::string suffix = ".d";
    std::uint64_t kind = 0;

    const yvo::protocol::common::get_by_prefix_suffix both{
        search_text(prefix), search_text(suffix), 1, 0, 5, true};
    EXPECT_EQ(search_payload(both, kind),
              (search_bytes{0x66, 0x00, 0x00, 0x02, 0x6B, 0x2E, 0x02, 0x2E, 0x64, 0x01, 0x00, 0x05, 0x80}));
    EXPECT_EQ(kind, 6u);

    const yvo::protocol::common::get_by_affix affix{search_text(suffix), 2, 0, 3, false};
    EXPECT_EQ(search_payload(affix, kind),
              (search_bytes{0x0A, 0x00, 0x00, 0x02, 0x2E, 0x64, 0x02, 0x00, 0x03, 0x04}));

    const yvo::protocol::common::get_by_type typed{1, 0, 300, true};
    EXPECT_EQ(search_payload(typed, kind), (search_bytes{0x12, 0x00, 0x00, 0x01, 0x00, 0xAC, 0x02, 0x80}));
    EXPECT_EQ(kind, 6u);
}

// count_by_affix, number 15: affix, affix type, maximum cardinality, the
// always-false flag, then approximate.
TEST(search_messages, affix_count_payloads_are_written_field_by_field)
{
    const std::string prefix = "k.";
    std::uint64_t kind = 0;

    const yvo::protocol::common::count_by_affix approximate{search_text(prefix), 2, 300, false, true};
    EXPECT_EQ(search_payload(approximate, kind),
              (search_bytes{0x0F, 0x00, 0x00, 0x02, 0x6B, 0x2E, 0x02, 0xAC, 0x02, 0x04, 0x80}));
    EXPECT_EQ(kind, 6u);

    // 100 003 as a varint is A3 8D 06.
    const yvo::protocol::common::count_by_affix exact{search_text(prefix), 1, 100'003, false, false};
    EXPECT_EQ(search_payload(exact, kind),
              (search_bytes{0x0F, 0x00, 0x00, 0x02, 0x6B, 0x2E, 0x01, 0xA3, 0x8D, 0x06, 0x04, 0x04}));

    const yvo::protocol::common::count_by_affix empty{{}, 1, 1, false, false};
    EXPECT_EQ(search_payload(empty, kind), (search_bytes{0x0F, 0x00, 0x00, 0x00, 0x01, 0x01, 0x04, 0x04}));
}

} // namespace YVO_FILE_ID
