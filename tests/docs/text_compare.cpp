#include "text_compare.hpp"
#include "trimmed.hpp"

#include <algorithm>
#include <string_view>

namespace yvo::docs {

namespace {

bool rule_line(std::string_view line)
{
    return line.find('-') != std::string_view::npos &&
           line.find_first_not_of("-+ ") == std::string_view::npos;
}

// The line's cells, split at every '|' that is not escaped, each trimmed; a
// rule line becomes one '+' per column boundary.
std::string canonical(std::string_view line)
{
    if (rule_line(line)) return std::string(static_cast<std::size_t>(std::ranges::count(line, '+')), '+');
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '|') {
            out += trimmed(line.substr(start, i - start)) + '|';
            start = i + 1;
        }
    }
    return out + trimmed(line.substr(start));
}

} // namespace

bool same_text(const std::vector<std::string> & expected, const std::vector<std::string> & got)
{
    std::size_t lines = expected.size();
    while (lines > 0 && trimmed(expected[lines - 1]).empty())
        --lines;
    if (lines != got.size()) return false;
    for (std::size_t i = 0; i < lines; ++i)
        if (canonical(expected[i]) != canonical(got[i])) return false;
    return true;
}

} // namespace yvo::docs
