#include "errors/failure_classes.hpp"
#include "errors/kernel_error.hpp"
#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"

#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <gtest/gtest.h>

#include <cerrno>

namespace YVO_FILE_ID {

using boost::system::error_code;

TEST(is_node_down, transport_errors_and_unreachable_peers)
{
    EXPECT_TRUE(yvo::client::is_node_down(error_code{ECONNREFUSED, boost::system::system_category()}));
    EXPECT_TRUE(yvo::client::is_node_down(error_code{ECONNRESET, boost::system::generic_category()}));
    EXPECT_TRUE(yvo::client::is_node_down(error_code{ECONNABORTED, boost::system::system_category()}));
    EXPECT_TRUE(yvo::client::is_node_down(error_code{EHOSTUNREACH, boost::system::system_category()}));
    for (int value = 0; value < 10; ++value) {
        EXPECT_TRUE(yvo::client::is_node_down(error_code{value, yvo::network::error_category()})) << value;
        EXPECT_TRUE(yvo::client::is_node_down(error_code{value, yvo::protocol::error_category()})) << value;
    }
}

TEST(is_node_down, other_failures_keep_the_node)
{
    EXPECT_FALSE(yvo::client::is_node_down(error_code{}));
    EXPECT_FALSE(yvo::client::is_node_down(error_code{ETIMEDOUT, boost::system::system_category()}));
    EXPECT_FALSE(yvo::client::is_node_down(make_error_code(yvo::kernel::error::not_found)));
}

} // namespace YVO_FILE_ID
