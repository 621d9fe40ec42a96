#include "util/config/network_defaults.hpp"

namespace yvo::config::network {

const boost::asio::ip::tcp::endpoint & default_endpoint() noexcept
{
    static const boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::address_v4::loopback(),
                                                         default_port};
    return endpoint;
}

const boost::asio::ip::tcp::endpoint & default_firehose_endpoint() noexcept
{
    static const boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::address_v4::loopback(),
                                                         default_port + firehose_port_offset};
    return endpoint;
}

} // namespace yvo::config::network
