#include "errors/error_category_repository.hpp"
#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

TEST(network_error, names_ids_and_messages)
{
    const auto & category = yvo::network::error_category();
    EXPECT_STREQ(category.name(), "yvo network");
    EXPECT_EQ(category.id(), 5);
    EXPECT_EQ(category.message(1), "session has been forcefully terminated (time out)");
    EXPECT_EQ(category.message(2), "session has been forcefully reseted (reconnection)");
    EXPECT_EQ(category.message(4), "spurious data detected");
    EXPECT_EQ(category.message(5), "the network data has been corrupted");
    EXPECT_EQ(category.message(6), "the network reply has been delayed");
    EXPECT_EQ(category.message(7), "the network input buffer is too small to complete the operation");
    EXPECT_EQ(category.message(259), "session gracefully closed by peer"); // only the low byte counts
    for (const int unknown : {0, 8, 255})
        EXPECT_EQ(category.message(unknown), "unknown network error");
}

TEST(protocol_error, names_ids_and_messages)
{
    const auto & category = yvo::protocol::error_category();
    EXPECT_STREQ(category.name(), "yvo network");
    EXPECT_EQ(category.id(), 9);
    EXPECT_EQ(category.message(1), "invalid protocol version");
    EXPECT_EQ(category.message(2), "the requested operation is not implemented");
    EXPECT_EQ(category.message(3), "the packet header is invalid");
    EXPECT_EQ(category.message(5), "compression error");
    EXPECT_EQ(category.message(6), "decompression error");
    for (const int unknown : {0, 4, 7, 256})
        EXPECT_EQ(category.message(unknown), "unknown error");
}

TEST(network_error, zero_is_success_and_any_other_value_fails)
{
    EXPECT_FALSE(boost::system::error_code(0, yvo::network::error_category()).failed());
    EXPECT_FALSE(boost::system::error_code(0, yvo::protocol::error_category()).failed());
    EXPECT_TRUE(make_error_code(yvo::network::error::spurious_data).failed());
    EXPECT_TRUE(make_error_code(yvo::protocol::error::invalid_header).failed());
}

TEST(network_error, same_name_different_categories)
{
    EXPECT_NE(make_error_code(yvo::network::error::closed_by_peer),
              make_error_code(yvo::protocol::error::invalid_header));
    EXPECT_NE(yvo::network::error_category(), yvo::protocol::error_category());
}

TEST(network_error, registered_by_id)
{
    const auto & repository = yvo::util::error_category_repository::instance();
    EXPECT_EQ(repository.fetch(5), yvo::network::error_category());
    EXPECT_EQ(repository.fetch(9), yvo::protocol::error_category());
    EXPECT_EQ(repository.get_id(yvo::protocol::error_category()), 9);
}

} // namespace YVO_FILE_ID
