#pragma once

// JSON texts of the values the DuckDB probes print.

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>

namespace yvo::duckdb_probe {

// A JSON string: quotes and backslashes escaped, control bytes as \u00XX,
// every other byte as it is.
inline std::string json_text(std::string_view text)
{
    std::string out = "\"";
    for (const unsigned char ch : text) {
        if (ch == '"' || ch == '\\')
            out += fmt::format("\\{}", static_cast<char>(ch));
        else if (ch < 0x20)
            out += fmt::format("\\u{:04x}", ch);
        else
            out += static_cast<char>(ch);
    }
    return out + "\"";
}

// A double as the shortest text that reads back to it; NaN is null, and an
// infinity, which JSON has no number for, the string "Infinity" or
// "-Infinity" (what JavaScript's Number() reads as one).
inline std::string json_double(double value)
{
    if (std::isnan(value)) return "null";
    if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return fmt::format("{}", value);
}

} // namespace yvo::duckdb_probe
