#pragma once

#include "util/json/converter.hpp"

#include <boost/asio/ip/tcp.hpp>

// TCP endpoints in configuration and status documents travel as their text:
// "address:port", an IPv6 address in square brackets.
namespace yvo::json::detail {

template <> struct converter<boost::asio::ip::tcp::endpoint>
{
    // A text the endpoint parser refuses as malformed is expected_endpoint;
    // any other failure of the parser (a host name that does not resolve, say)
    // is returned as the parser gave it.
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    boost::asio::ip::tcp::endpoint & target);

    static void to_json_tree(boost::json::value & out, const boost::asio::ip::tcp::endpoint & source);
};

} // namespace yvo::json::detail
