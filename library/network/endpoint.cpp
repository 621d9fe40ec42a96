#include "network/endpoint.hpp"

#include "network/server_address.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>

namespace boost::asio::ip {

std::string to_string(const tcp::endpoint & endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
    return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

} // namespace boost::asio::ip

namespace yvo::network {

namespace {

using boost::asio::ip::tcp;

boost::system::error_code generic_error(int value)
{
    return {value, boost::system::generic_category()};
}

// The whole text must be one address and nothing after its port.
bool read_whole_address(std::string_view text, server_address & address)
{
    std::size_t position = 0;
    return read_server_address(text, position, address) == address_reading::read && position == text.size();
}

template <typename Resolver>
boost::system::error_code from_address_text(std::string_view text, tcp::endpoint & endpoint,
                                            Resolver resolver)
{
    server_address address;
    if (!read_whole_address(text, address)) return generic_error(EINVAL);
    auto [resolved, error] = resolver(address.host, address.port);
    endpoint = resolved;
    return error;
}

} // namespace

boost::system::error_code from_string(std::string_view text, tcp::endpoint & endpoint)
{
    if (!from_hostname_or_ip_string(text, endpoint)) return {};
    return from_interface_string(text, endpoint);
}

boost::system::error_code from_hostname_or_ip_string(std::string_view text, tcp::endpoint & endpoint)
{
    return from_address_text(text, endpoint, resolve);
}

boost::system::error_code from_interface_string(std::string_view text, tcp::endpoint & endpoint)
{
    return from_address_text(text, endpoint, resolve_interface);
}

endpoint_result resolve(std::string_view host, std::uint16_t port)
{
    if (host.empty()) return {tcp::endpoint{}, generic_error(EINVAL)};

    const std::string host_text{host};
    boost::system::error_code error;
    const auto literal = boost::asio::ip::make_address(host_text, error);
    if (!error) return {tcp::endpoint{literal, port}, {}};

    const auto not_found = boost::asio::error::make_error_code(boost::asio::error::host_not_found);
    boost::asio::io_context context{1};
    tcp::resolver resolver{context};
    const auto results = resolver.resolve(host_text, "", tcp::resolver::flags{}, error);
    if (error || results.empty()) return {tcp::endpoint{}, not_found};
    const tcp::endpoint found{results.begin()->endpoint().address(), port};
    if (found == tcp::endpoint{}) return {tcp::endpoint{}, not_found};
    return {found, {}};
}

endpoint_result resolve_interface(std::string_view name, std::uint16_t port)
{
    ifaddrs * list = nullptr;
    if (getifaddrs(&list) != 0) return {tcp::endpoint{}, {errno, boost::system::system_category()}};
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner{list, &freeifaddrs};

    for (const ifaddrs * entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name || name != entry->ifa_name) continue;
        if (entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in ipv4;
        std::memcpy(&ipv4, entry->ifa_addr, sizeof ipv4);
        const boost::asio::ip::address_v4 address{ntohl(ipv4.sin_addr.s_addr)};
        return {tcp::endpoint{address, port}, {}};
    }
    return {tcp::endpoint{}, generic_error(ENODEV)};
}

} // namespace yvo::network
