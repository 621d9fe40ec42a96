#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include "wire_bytes.hpp"

#include <boost/fusion/include/adapt_struct.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sample {

// Stand-ins for request messages: an alias and a number, and a long list.
struct aliased_request
{
    static constexpr std::uint16_t number = 193;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = yvo::protocol::payload_kind("ts::raw_table_put_data");

    std::string alias;
    std::uint64_t value = 0;
};

struct long_request
{
    static constexpr std::uint16_t number = 2;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = 6;

    std::vector<std::uint64_t> values;
};

} // namespace sample

BOOST_FUSION_ADAPT_STRUCT(sample::aliased_request, alias, value)
BOOST_FUSION_ADAPT_STRUCT(sample::long_request, values)

namespace YVO_FILE_ID {

using namespace yvo::test;

bytes bytes_of(const yvo::protocol::opaque_payload & payload)
{
    return bytes(payload.data, payload.data + payload.size);
}

TEST(serialize_as_payload, header_then_fields_in_one_shared_buffer)
{
    const auto [error, payload, owner] =
        yvo::protocol::serialize_as_payload(sample::aliased_request{"ab", 300});
    EXPECT_FALSE(error);
    ASSERT_TRUE(owner);
    EXPECT_EQ(payload.kind, 2u);
    EXPECT_EQ(payload.data, owner->data());
    EXPECT_EQ(payload.size, owner->size());
    EXPECT_EQ(bytes_of(payload), (bytes{0xC1, 0x00, 0x00, 0x02, 'a', 'b', 0xAC, 0x02}));
}

TEST(serialize_as_payload, message_two_starts_with_its_number)
{
    const auto [error, payload, owner] = yvo::protocol::serialize_as_payload(sample::long_request{{1}});
    EXPECT_FALSE(error);
    EXPECT_EQ(bytes_of(payload), (bytes{0x02, 0x00, 0x00, 0x01, 0x01}));
}

TEST(serialize_as_payload, large_messages_get_the_room_they_need)
{
    sample::long_request request;
    request.values.assign(1000, ~std::uint64_t{0});
    const auto [error, payload, owner] = yvo::protocol::serialize_as_payload(request);
    EXPECT_FALSE(error);
    ASSERT_EQ(payload.size, 3u + 2 + 1000 * 10);
    const bytes wire = bytes_of(payload);
    EXPECT_EQ(bytes(wire.begin(), wire.begin() + 5), (bytes{0x02, 0x00, 0x00, 0xE8, 0x07}));
    EXPECT_EQ(wire.back(), 0x01);
}

} // namespace YVO_FILE_ID
