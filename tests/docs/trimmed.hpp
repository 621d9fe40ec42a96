#pragma once

#include <string>
#include <string_view>

namespace yvo::docs {

// The text without the blanks (spaces, tabs, carriage returns) at its ends.
inline std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string{text.substr(first, text.find_last_not_of(" \t\r") - first + 1)};
}

} // namespace yvo::docs
