#include "util/text_location.hpp"

#include <algorithm>
#include <functional>

namespace yvo {

std::pair<std::size_t, std::string_view> get_line(const char * begin, const char * end, const char * position)
{
    // Pointers into different objects compare only through std::less.
    const std::less<const char *> before;
    if (before(position, begin) || before(end, position)) return {0, {}};
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(begin, position, '\n'));
    const char * start = position;
    while (start != begin && start[-1] != '\n')
        --start;
    const char * stop = std::find_if(position, end, [](char c) { return c == '\r' || c == '\n'; });
    return {line, std::string_view{start, static_cast<std::size_t>(stop - start)}};
}

} // namespace yvo
