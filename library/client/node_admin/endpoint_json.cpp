#include "client/node_admin/endpoint_json.hpp"

#include "network/endpoint.hpp"

#include <boost/system/errc.hpp>

namespace yvo::json::detail {

boost::system::error_code
converter<boost::asio::ip::tcp::endpoint>::from_json_tree(const boost::json::value & value,
                                                          boost::asio::ip::tcp::endpoint & target)
{
    if (!value.is_string()) return make_error_code(conversion_error::expected_string);
    boost::asio::ip::tcp::endpoint read;
    const auto error = yvo::network::from_string(value.get_string(), read);
    if (error == boost::system::errc::invalid_argument)
        return make_error_code(conversion_error::expected_endpoint);
    if (!error) target = read;
    return error;
}

void converter<boost::asio::ip::tcp::endpoint>::to_json_tree(boost::json::value & out,
                                                             const boost::asio::ip::tcp::endpoint & source)
{
    out = boost::asio::ip::to_string(source);
}

} // namespace yvo::json::detail
