#include "network/endpoint.hpp"
#include "network/server_address.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace YVO_FILE_ID {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

const boost::system::error_code invalid{EINVAL, boost::system::generic_category()};
const boost::system::error_code no_device{ENODEV, boost::system::generic_category()};

TEST(server_address, reads_plain_and_bracketed_hosts)
{
    yvo::network::server_address address;
    std::size_t position = 0;
    ASSERT_EQ(yvo::network::read_server_address("[fe80::1]:00080,", position, address),
              yvo::network::address_reading::read);
    EXPECT_EQ(address.host, "fe80::1");
    EXPECT_EQ(address.port, 80);
    EXPECT_EQ(position, 15u);

    position = 0;
    ASSERT_EQ(yvo::network::read_server_address("a b,c:65535", position, address),
              yvo::network::address_reading::read);
    EXPECT_EQ(address.host, "a b,c");
    EXPECT_EQ(address.port, 65535);
}

TEST(server_address, tells_a_missing_host_from_a_bad_port)
{
    using yvo::network::address_reading;
    const struct
    {
        std::string text;
        address_reading expected;
    } cases[] = {
        {"", address_reading::no_host},
        {":1", address_reading::no_host},
        {"]:1", address_reading::no_host},
        {"[]:1", address_reading::no_host},
        {"[::1", address_reading::no_host},
        {"\xc3\xa9:1", address_reading::no_host},
        {"[\xc3\xa9]:1", address_reading::no_host},
        {"host", address_reading::bad_port},
        {"host:", address_reading::bad_port},
        {"host:65536", address_reading::bad_port},
        {"host:99999999999999999999999", address_reading::bad_port},
        {"host\xc3\xa9:1", address_reading::bad_port},
        {"[::1]", address_reading::bad_port},
        {"[::1]x:1", address_reading::bad_port},
    };
    for (const auto & [text, expected] : cases) {
        yvo::network::server_address address;
        std::size_t position = 0;
        EXPECT_EQ(yvo::network::read_server_address(text, position, address), expected) << text;
    }
}

TEST(endpoint, literals_need_no_lookup)
{
    tcp::endpoint endpoint;
    EXPECT_FALSE(yvo::network::from_string("127.0.0.1:5000", endpoint));
    EXPECT_EQ(endpoint, tcp::endpoint(make_address("127.0.0.1"), 5000));
    EXPECT_FALSE(yvo::network::from_string("[::1]:5000", endpoint));
    EXPECT_EQ(endpoint, tcp::endpoint(make_address("::1"), 5000));
    EXPECT_FALSE(yvo::network::from_string("127.0.0.1:00080", endpoint));
    EXPECT_EQ(endpoint.port(), 80);
    EXPECT_FALSE(yvo::network::from_string("127.0.0.1:0", endpoint));
    EXPECT_EQ(endpoint.port(), 0);
}

TEST(endpoint, malformed_texts_fail_with_invalid_argument_and_leave_the_endpoint)
{
    const tcp::endpoint before{make_address("10.1.2.3"), 7};
    for (const char * text : {"::1:5000", "host", "host:", "host:65536", "host:12x", "[]:80", "[::1]",
                              "a:1,b:2", "h\xc3\xa9:80", ""}) {
        tcp::endpoint endpoint = before;
        EXPECT_EQ(yvo::network::from_string(text, endpoint), invalid) << text;
        EXPECT_EQ(endpoint, before) << text;
    }
}

TEST(endpoint, names_resolve_or_fall_back_to_interfaces)
{
    tcp::endpoint endpoint;
    EXPECT_FALSE(yvo::network::from_string("localhost:81", endpoint));
    EXPECT_TRUE(endpoint.address().is_loopback());
    EXPECT_EQ(endpoint.port(), 81);

    // "lo" is no host name but the loopback interface.
    EXPECT_FALSE(yvo::network::from_string("lo:80", endpoint));
    EXPECT_EQ(endpoint, tcp::endpoint(make_address("127.0.0.1"), 80));

    endpoint = tcp::endpoint{make_address("10.1.2.3"), 7};
    EXPECT_EQ(yvo::network::from_string("unresolvable.invalid:80", endpoint), no_device);
    EXPECT_EQ(endpoint, tcp::endpoint{});
}

TEST(endpoint, resolve_failures)
{
    EXPECT_EQ(yvo::network::resolve("", 80), std::make_pair(tcp::endpoint{}, invalid));
    const auto [endpoint, error] = yvo::network::resolve("unresolvable.invalid", 80);
    EXPECT_EQ(endpoint, tcp::endpoint{});
    EXPECT_EQ(error, boost::asio::error::host_not_found);
    EXPECT_EQ(yvo::network::resolve_interface("no-such-interface", 80).second, no_device);
}

TEST(endpoint, text_forms)
{
    EXPECT_EQ(to_string(tcp::endpoint(make_address("::1"), 80)), "[::1]:80");
    EXPECT_EQ(to_string(tcp::endpoint(make_address("10.0.0.1"), 80)), "10.0.0.1:80");
}

} // namespace YVO_FILE_ID
