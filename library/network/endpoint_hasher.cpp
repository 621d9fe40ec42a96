#include "network/endpoint_hasher.hpp"

#include <xxhash.h>

namespace yvo::tools {

std::uint64_t endpoint_hasher::operator()(const boost::asio::ip::tcp::endpoint & endpoint) const noexcept
{
    const auto address = endpoint.address();
    std::uint64_t h = 0;
    if (address.is_v4()) {
        h = address.to_v4().to_uint();
    } else {
        const auto bytes = address.to_v6().to_bytes();
        h = XXH3_64bits(bytes.data(), bytes.size());
    }
    return h ^ (std::uint64_t{endpoint.port()} + 0x9e3779b9ULL + (h << 6) + (h >> 2));
}

} // namespace yvo::tools
