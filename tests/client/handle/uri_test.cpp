#include "client/handle/uri.hpp"

#include <boost/system/generic_category.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

const boost::system::error_code invalid{EINVAL, boost::system::generic_category()};

tcp::endpoint v4(const char * address, unsigned short port)
{
    return {make_address(address), port};
}

TEST(parse_uri, reads_every_address)
{
    const auto [endpoints, error] = yvo::client::parse_uri("yvo://127.0.0.1:2836,127.0.0.1:2837");
    EXPECT_FALSE(error);
    EXPECT_EQ(endpoints, (yvo::client::endpoint_set{v4("127.0.0.1", 2836), v4("127.0.0.1", 2837)}));
}

TEST(parse_uri, accepted_texts)
{
    const struct
    {
        std::string text;
        yvo::client::endpoint_set expected;
    } cases[] = {
        {"yvo://127.0.0.1:24103", {v4("127.0.0.1", 24103)}},
        {"yvo://[::1]:24103", {tcp::endpoint(make_address("::1"), 24103)}},
        {"yvo://127.0.0.2:1,127.0.0.1:2", {v4("127.0.0.1", 2), v4("127.0.0.2", 1)}},
        {"yvo://127.0.0.1:1,127.0.0.1:1", {v4("127.0.0.1", 1)}},
        {"yvo://127.0.0.1:0", {v4("127.0.0.1", 0)}},
        {"yvo://127.0.0.1:000024103", {v4("127.0.0.1", 24103)}},
        {"yvo://127.0.0.1:1,", {v4("127.0.0.1", 1)}},
        {"yvo://127.0.0.1:1,:2", {v4("127.0.0.1", 1)}},
        {"yvo://127.0.0.1:1,[", {v4("127.0.0.1", 1)}},
        {"yvo://127.0.0.1:1/path", {v4("127.0.0.1", 1)}},
        {"yvo://127.0.0.1:1 127.0.0.2:2", {v4("127.0.0.1", 1)}},
        {"yvo://127.0.0.1:1:2", {v4("127.0.0.1", 1)}},
        // The host is "a,127.0.0.1", which does not resolve: skipped.
        {"yvo://a,127.0.0.1:1", {}},
        {"yvo:// 127.0.0.1:1", {}},
        {"yvo://unresolvable.invalid:1,127.0.0.1:3", {v4("127.0.0.1", 3)}},
    };
    for (const auto & [text, expected] : cases) {
        const auto [endpoints, error] = yvo::client::parse_uri(text.c_str());
        EXPECT_FALSE(error) << text;
        EXPECT_EQ(endpoints, expected) << text;
    }
}

TEST(parse_uri, refused_texts)
{
    for (const char * text : {"yvo://::1:24103", "YVO://host:1", "yvo:/host:1", "yvo://host",
                              "yvo://host:", "yvo://host:65536", "yvo://127.0.0.1:1,b", "yvo://", "yvo:/", "",
                              "yvo://[]:1", "yvo://h\xc3\xa9:1", "yvo://\xc3\xa9:1"}) {
        const auto [endpoints, error] = yvo::client::parse_uri(text);
        EXPECT_EQ(error, invalid) << text;
        EXPECT_TRUE(endpoints.empty()) << text;
    }
    const auto [endpoints, error] = yvo::client::parse_uri(nullptr);
    EXPECT_EQ(error, invalid);
    EXPECT_TRUE(endpoints.empty());
}

TEST(parse_uri, endpoints_are_ordered_ipv4_first)
{
    const auto [endpoints, error] =
        yvo::client::parse_uri("yvo://[::1]:1,127.0.0.2:5,127.0.0.1:9,127.0.0.1:3");
    ASSERT_FALSE(error);
    const std::vector<tcp::endpoint> order(endpoints.begin(), endpoints.end());
    EXPECT_EQ(order, (std::vector<tcp::endpoint>{v4("127.0.0.1", 3), v4("127.0.0.1", 9), v4("127.0.0.2", 5),
                                                 tcp::endpoint(make_address("::1"), 1)}));
}

TEST(parse_single_uri, with_or_without_scheme)
{
    const auto with = yvo::client::parse_single_uri("yvo://10.0.0.1:24103");
    const auto without = yvo::client::parse_single_uri("10.0.0.1:24103");
    EXPECT_FALSE(with.second);
    EXPECT_EQ(with, without);
    EXPECT_EQ(with.first, v4("10.0.0.1", 24103));

    // The view need not end with a zero byte.
    const std::string text = "10.0.0.2:7trailing";
    EXPECT_EQ(yvo::client::parse_single_uri(std::string_view{text}.substr(0, 10)).first, v4("10.0.0.2", 7));
}

TEST(parse_single_uri, one_node_only)
{
    EXPECT_EQ(yvo::client::parse_single_uri("yvo://").second, invalid);
    EXPECT_EQ(yvo::client::parse_single_uri("yvo://10.0.0.1:1,10.0.0.2:2").second, invalid);
    // The scheme is case-sensitive: kept, it makes the text malformed.
    EXPECT_EQ(yvo::client::parse_single_uri("YVO://10.0.0.1:1").second, invalid);
    EXPECT_EQ(yvo::client::parse_single_uri("unresolvable.invalid:1").second.value(), ENODEV);
}

} // namespace YVO_FILE_ID
