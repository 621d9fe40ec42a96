#pragma once

// The messages that explain why a statement was refused, in the order the
// steps that refused it wrote them. A message carries no severity: the step
// that appends one returns its code separately.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::query {

struct error_trace
{
    std::vector<std::string> messages;

    // Appends the formatted text, also when it comes out empty.
    template <typename... Args>
    requires(sizeof...(Args) > 0) void append_error(fmt::format_string<Args...> format, Args &&... args)
    {
        messages.push_back(fmt::format(format, std::forward<Args>(args)...));
    }

    // A fixed text is appended only when it is not empty.
    void append_error(std::string_view text)
    {
        if (!text.empty()) messages.emplace_back(text);
    }

    // Appends every message of `other`, in its order, after the own ones.
    void copy_error_trace(const error_trace & other)
    {
        messages.insert(messages.end(), other.messages.begin(), other.messages.end());
    }

    // The messages joined by one line feed, none at the end.
    std::string concat_errors() const;
};

} // namespace yvo::query
