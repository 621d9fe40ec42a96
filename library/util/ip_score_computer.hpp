#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>

namespace yvo::util {

// Ranks a node's address by how close it is to a local address, so the client
// can prefer nearby replicas: the more leading IPv4 octets agree, the higher
// the score. IPv6 addresses, or an IPv6 local address, score 0.
class ip_score_computer
{
  public:
    explicit ip_score_computer(const boost::asio::ip::address & local) noexcept;

    std::uint32_t operator()(const boost::asio::ip::address & address) const noexcept;

    // `address` as a 32-bit number, first octet most significant.
    std::uint32_t ip_v4_score(std::uint32_t address) const noexcept;

  private:
    bool local_is_v4_ = false;
    std::uint32_t local_ = 0;
};

} // namespace yvo::util
