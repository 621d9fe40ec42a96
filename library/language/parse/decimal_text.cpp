#include "language/parse/decimal_text.hpp"

#include <fmt/format.h>

namespace yvo::query {

std::string decimal_text(std::int64_t whole, std::int64_t part, int digits)
{
    const bool negative = whole < 0 || part < 0;
    std::string fraction = fmt::format("{:0{}}", part < 0 ? -part : part, digits);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    const auto magnitude = whole < 0 ? -static_cast<__int128>(whole) : static_cast<__int128>(whole);
    return fmt::format("{}{}{}{}", negative ? "-" : "", static_cast<std::uint64_t>(magnitude),
                       fraction.empty() ? "" : ".", fraction);
}

} // namespace yvo::query
