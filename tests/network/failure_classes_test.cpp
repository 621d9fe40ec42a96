#include "errors/crypto_error.hpp"
#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "network/failure_classes.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <gtest/gtest.h>

#include <cerrno>

namespace YVO_FILE_ID {

using boost::system::error_code;

error_code system_error(int value)
{
    return {value, boost::system::system_category()};
}

error_code generic_error(int value)
{
    return {value, boost::system::generic_category()};
}

TEST(fatal_system_error, refusals_of_the_socket_or_peer)
{
    for (const int value :
         {EAFNOSUPPORT, EOPNOTSUPP, ENOMEM, EINVAL, ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, EADDRINUSE}) {
        EXPECT_TRUE(yvo::network::fatal_system_error(system_error(value))) << value;
        EXPECT_TRUE(yvo::network::fatal_system_error(generic_error(value))) << value;
    }
    EXPECT_TRUE(yvo::network::fatal_system_error(system_error(EPERM)));
    EXPECT_FALSE(yvo::network::fatal_system_error(generic_error(EPERM)));
    EXPECT_TRUE(yvo::network::fatal_system_error(make_error_code(yvo::protocol::error::not_implemented)));
    EXPECT_FALSE(yvo::network::fatal_system_error(system_error(ECONNRESET)));
    EXPECT_FALSE(yvo::network::fatal_system_error(system_error(ETIMEDOUT)));
    EXPECT_FALSE(yvo::network::fatal_system_error(make_error_code(yvo::network::error::spurious_data)));
}

TEST(should_not_try_again, stops_on_success_cancellation_and_refusals)
{
    EXPECT_TRUE(yvo::network::should_not_try_again(error_code{}));
    EXPECT_TRUE(yvo::network::should_not_try_again(boost::asio::error::operation_aborted));
    EXPECT_TRUE(yvo::network::should_not_try_again(boost::asio::error::connection_refused));
    EXPECT_TRUE(yvo::network::should_not_try_again(make_error_code(yvo::protocol::error::invalid_header)));
    EXPECT_TRUE(yvo::network::should_not_try_again(make_error_code(yvo::protocol::error::invalid_version)));
    EXPECT_TRUE(yvo::network::should_not_try_again(make_error_code(yvo::crypto::error::invalid_key)));
    EXPECT_TRUE(
        yvo::network::should_not_try_again(make_error_code(yvo::crypto::error::authentication_failed)));
    EXPECT_TRUE(yvo::network::should_not_try_again(generic_error(EAGAIN)));
    EXPECT_TRUE(yvo::network::should_not_try_again(boost::asio::error::try_again));
}

TEST(should_not_try_again, retries_other_failures)
{
    EXPECT_FALSE(yvo::network::should_not_try_again(boost::asio::error::connection_reset));
    EXPECT_FALSE(yvo::network::should_not_try_again(system_error(ETIMEDOUT)));
    EXPECT_FALSE(yvo::network::should_not_try_again(make_error_code(yvo::crypto::error::security_disabled)));
    EXPECT_FALSE(
        yvo::network::should_not_try_again(make_error_code(yvo::protocol::error::compression_error)));
    EXPECT_FALSE(yvo::network::should_not_try_again(make_error_code(yvo::network::error::closed_by_peer)));
}

TEST(connection_not_made, only_failures_to_connect)
{
    for (const int value : {ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, ENETDOWN}) {
        EXPECT_TRUE(yvo::network::connection_not_made(system_error(value))) << value;
        EXPECT_TRUE(yvo::network::connection_not_made(generic_error(value))) << value;
    }
    EXPECT_TRUE(yvo::network::connection_not_made(boost::asio::error::connection_refused));
    // The connection was made: what went out on it may have been read.
    for (const error_code & error :
         {error_code{}, system_error(ECONNRESET), system_error(EPIPE), system_error(ETIMEDOUT),
          error_code{boost::asio::error::eof}, make_error_code(yvo::network::error::closed_by_peer)})
        EXPECT_FALSE(yvo::network::connection_not_made(error)) << error.message();
}

} // namespace YVO_FILE_ID
