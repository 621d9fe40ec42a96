#include "util/ip_score_computer.hpp"

#include <bit>

namespace yvo::util {

ip_score_computer::ip_score_computer(const boost::asio::ip::address & local) noexcept
    : local_is_v4_{local.is_v4()}, local_{local_is_v4_ ? local.to_v4().to_uint() : 0}
{
}

std::uint32_t ip_score_computer::operator()(const boost::asio::ip::address & address) const noexcept
{
    if (!local_is_v4_ || !address.is_v4()) return 0;
    return ip_v4_score(address.to_v4().to_uint());
}

std::uint32_t ip_score_computer::ip_v4_score(std::uint32_t address) const noexcept
{
    const std::uint32_t difference = address ^ local_;
    if (difference == 0) return 625;
    // Position, from 1, of the first octet that differs, counted from the most significant.
    const auto k = static_cast<std::uint32_t>(std::countl_zero(difference) / 8 + 1);
    return k * k * k;
}

} // namespace yvo::util
