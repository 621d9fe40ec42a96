#pragma once

// A file's format and the characters of its delimited text, as COPY and
// IMPORT name them; the file writers and readers take it without the rest of
// the statement.

#include <cstdint>

namespace yvo::query::ast {

enum class file_format : std::uint8_t
{
    csv = 0,
    tsv = 1,
    parquet = 2,
};

// A file's format and the settings of delimited text. The defaults are
// those of CSV.
struct file_format_args
{
    file_format format{file_format::csv};
    char delimiter{','};
    char quote{'"'};
    char escape{'\\'};
    bool has_header{true};
    // The statement named its escape character (COPY's ESCAPE option):
    // COPY then writes text escaped, on one line and never quoted, instead
    // of the quoted form that CSV readers read. IMPORT never sets it.
    bool escape_named{false};

    friend bool operator==(const file_format_args &, const file_format_args &) = default;
};

} // namespace yvo::query::ast
