#include "language/parse/time_arithmetic_refusal.hpp"

#include <fmt/format.h>

namespace yvo::query {

std::string time_arithmetic_refusal(std::string_view operation, std::string_view operands)
{
    return fmt::format("Cannot apply {} to {}: a time stamp takes + and - of another, the right one counted "
                       "from the epoch ($timestamp + 1970-01-02 is a day later).",
                       operation, operands);
}

} // namespace yvo::query
