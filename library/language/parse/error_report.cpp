#include "language/parse/error_report.hpp"

#include <algorithm>

namespace yvo::query {

void handle_error(std::string & message, std::string_view expected, const char * first, const char * last,
                  const char * where, std::string_view what)
{
    const std::string_view shown = expected.empty() ? what : expected;
    std::string report;
    if (where < first || where > last)
    {
        // The grammars never report outside the text; say so rather than
        // quote a line that does not exist.
        report.append("At line 0: expected ").append(shown).append(".\n\n^");
        message = std::move(report);
        return;
    }

    std::size_t line = 1;
    const char * line_start = first;
    for (const char * p = first; p < where; ++p)
    {
        if (*p == '\n')
        {
            ++line;
            line_start = p + 1;
        }
    }
    const char * line_end = std::find_if(where, last, [](char c) { return c == '\r' || c == '\n'; });

    report.append("At line ").append(std::to_string(line)).append(": expected ").append(shown).append(".\n");
    report.append(line_start, line_end).append("\n");
    report.append(static_cast<std::size_t>(where - line_start), ' ').append("^");
    message = std::move(report);
}

} // namespace yvo::query
