#include "errors/table_error_category.hpp"

namespace yvo::util {

std::string table_error_category::message(int value) const
{
    const auto byte = static_cast<std::uint8_t>(value);
    if (byte != 0 && byte < texts_.size() && !texts_[byte].empty()) return std::string{texts_[byte]};
    return std::string{unknown_};
}

} // namespace yvo::util
