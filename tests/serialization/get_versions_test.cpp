#include "serialization/protocol/common/get_versions.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

bytes payload_bytes(const protocol::serialized_payload & serialized)
{
    const auto & owner = std::get<2>(serialized);
    return bytes(owner->data(), owner->data() + owner->size());
}

TEST(get_versions, one_letter_alias_without_versions)
{
    protocol::common::get_versions message;
    message.alias = boost::asio::const_buffer{"a", 2};
    EXPECT_EQ(payload_bytes(protocol::serialize_as_payload(message)),
              (bytes{0x07, 0x00, 0x00, 0x02, 'a', 0x00, 0x00}));
}

TEST(get_versions, version_records_follow_their_count)
{
    protocol::common::get_versions message;
    message.versions.emplace_back();
    message.versions.back().size = 5;
    const bytes wire = payload_bytes(protocol::serialize_as_payload(message));
    // Header, empty alias, count 1, then size 5 and aux byte 3.
    ASSERT_GE(wire.size(), 7u);
    EXPECT_EQ((bytes{wire.begin(), wire.begin() + 7}), (bytes{0x07, 0x00, 0x00, 0x00, 0x01, 0x05, 0x03}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
