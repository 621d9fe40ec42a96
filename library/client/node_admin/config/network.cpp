#include "client/node_admin/config/network.hpp"

namespace yvo::config {

const boost::asio::ip::tcp::endpoint & network::default_endpoint() noexcept
{
    static const boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::address_v4::loopback(),
                                                         default_port};
    return endpoint;
}

const boost::asio::ip::tcp::endpoint & network::default_firehose_endpoint() noexcept
{
    // Derived from the cluster endpoint, which is therefore always built first.
    static const boost::asio::ip::tcp::endpoint endpoint{
        default_endpoint().address(),
        static_cast<std::uint16_t>(default_endpoint().port() + firehose_port_offset)};
    return endpoint;
}

} // namespace yvo::config
