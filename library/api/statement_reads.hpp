#pragma once

// Whether a statement's text is a read: its conflicts with commits are
// retried a bounded number of times within the handle's time-out, where a
// writing statement keeps the whole transaction wait, since a writer that
// gives up early under contention fails work a longer wait would apply.
// The first word decides; a text it cannot place is treated as a write,
// which keeps the longer wait.

#include <cctype>
#include <string_view>

namespace yvo::api::detail {

inline bool statement_reads_only(std::string_view text) noexcept
{
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0)
        ++start;
    std::size_t end = start;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])) != 0)
        ++end;
    const std::string_view word = text.substr(start, end - start);
    const auto is = [word](std::string_view keyword) {
        if (word.size() != keyword.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
        return true;
    };
    return is("SELECT") || is("COPY");
}

} // namespace yvo::api::detail
