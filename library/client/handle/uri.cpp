#include "client/handle/uri.hpp"

#include "log/emit.hpp"
#include "network/endpoint.hpp"
#include "network/server_address.hpp"

#include <boost/system/generic_category.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace yvo::client {

namespace {

constexpr std::string_view scheme = "yvo://";

using network::address_reading;
using network::server_address;

// The addresses of the URI in text order; nothing when the text is refused,
// with the reason in `refusal`.
std::optional<std::vector<server_address>> read_addresses(std::string_view text, std::string & refusal)
{
    if (!text.starts_with(scheme)) {
        refusal = fmt::format("it does not begin with \"{}\"", scheme);
        return std::nullopt;
    }
    std::vector<server_address> addresses;
    std::size_t position = scheme.size();
    for (;;) {
        server_address address;
        switch (network::read_server_address(text, position, address)) {
        case address_reading::bad_port:
            refusal =
                fmt::format("the host '{}' at offset {} has no port (expected host:port, port 0 to 65535)",
                            address.host, position);
            return std::nullopt;
        case address_reading::no_host:
            if (addresses.empty()) {
                refusal = fmt::format("no host at offset {} (expected host:port)", position);
                return std::nullopt;
            }
            return addresses;
        case address_reading::read:
            addresses.push_back(std::move(address));
            break;
        }
        if (position == text.size() || text[position] != ',') return addresses;
        ++position;
    }
}

} // namespace

std::pair<endpoint_set, boost::system::error_code> parse_uri(const char * uri, std::string * refusal)
{
    const boost::system::error_code invalid{EINVAL, boost::system::generic_category()};
    if (!uri) return {endpoint_set{}, invalid};

    const std::string text{uri};
    std::string reason;
    const auto addresses = read_addresses(text, reason);
    if (!addresses) {
        yvo::log::emit(yvo::log::level::error, "could not parse uri string {}", text);
        if (refusal != nullptr) *refusal = std::move(reason);
        return {endpoint_set{}, invalid};
    }

    endpoint_set endpoints;
    for (const auto & address : *addresses) {
        const auto [endpoint, error] = network::resolve(address.host, address.port);
        if (error) {
            yvo::log::emit(yvo::log::level::error, "could not resolve {}:{}: {}", address.host, address.port,
                           error.message());
            continue;
        }
        endpoints.insert(endpoint);
    }
    return {std::move(endpoints), {}};
}

std::pair<boost::asio::ip::tcp::endpoint, boost::system::error_code> parse_single_uri(std::string_view uri)
{
    std::string_view rest = uri;
    if (rest.starts_with(scheme)) rest.remove_prefix(scheme.size());

    boost::asio::ip::tcp::endpoint endpoint;
    const auto error = network::from_string(std::string{rest}, endpoint);
    if (error) {
        yvo::log::emit(yvo::log::level::error, "could not resolve uri {}: {}", uri, error.message());
    }
    return {endpoint, error};
}

} // namespace yvo::client
