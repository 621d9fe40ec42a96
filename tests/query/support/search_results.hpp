#pragma once

// Search results as the names they hold, for comparing what FIND found.

#include "serialization/kernel/entry_metadata.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::test_support {

// The entry's name without its terminating zero.
inline std::string text_of(const kernel::search_result & result)
{
    std::string_view text{reinterpret_cast<const char *>(result.alias.data()), result.alias.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return std::string{text};
}

inline std::vector<std::string> texts_of(const std::vector<kernel::search_result> & results)
{
    std::vector<std::string> out;
    for (const auto & result : results)
        out.push_back(text_of(result));
    return out;
}

} // namespace yvo::query::test_support
