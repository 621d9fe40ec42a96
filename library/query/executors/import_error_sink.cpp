#include "query/executors/import_error_sink.hpp"

#include "log/emit_caught.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::query {

error_sink::error_sink(std::uint64_t limit, std::vector<std::string> & target)
    : max_errors_{limit}, messages_{target}
{
    const std::uint64_t room = std::min(limit, max_reserved);
    row_errors_.reserve(room);
    cell_errors_.reserve(room);
    column_errors_.reserve(room);
}

error_sink::~error_sink()
{
    try {
        flush();
    } catch (...) {
        // Out of memory while reporting: the statement's code already tells
        // what happened, and a destructor must not throw.
        log::emit_caught(log::level::error, "the last report of IMPORT's row errors");
    }
}

bool error_sink::add_row_error(import_row_error error)
{
    row_errors_.push_back(error);
    return exceeded();
}

bool error_sink::add_cell_error(std::uint64_t column, std::uint64_t row, std::string_view text)
{
    cell_errors_.try_emplace(cell_error_key{column, row}, text);
    return exceeded();
}

bool error_sink::add_column_error(std::uint64_t column, std::uint64_t row, std::string message)
{
    column_errors_.push_back({column, row, std::move(message)});
    return exceeded();
}

bool error_sink::take(error_sink & later)
{
    bool over = false;
    for (const import_row_error & error : later.row_errors_)
        if ((over = add_row_error(error))) break;
    if (!over)
        for (const auto & [key, text] : later.cell_errors_)
            if ((over = add_cell_error(key.column, key.row, text))) break;
    if (!over)
        for (column_error_entry & error : later.column_errors_)
            if ((over = add_column_error(error.column, error.row, std::move(error.message)))) break;
    later.row_errors_.clear();
    later.cell_errors_.clear();
    later.column_errors_.clear();
    return over;
}

void error_sink::flush()
{
    for (const import_row_error & error : row_errors_) {
        const char * what = error.not_enough ? "Not enough cells" : "Too many cells";
        if (error.row == std::numeric_limits<std::uint64_t>::max())
            messages_.push_back(fmt::format("[row ?] {}.", what));
        else
            messages_.push_back(fmt::format("[row {}] {}.", error.row, what));
    }
    for (const auto & [key, text] : cell_errors_)
        messages_.push_back(
            fmt::format("[column {}, row {}] {} '{}'.", key.column, key.row, "Failed to parse cell", text));
    for (const column_error_entry & error : column_errors_)
        messages_.push_back(fmt::format("[column {}, row {}] {}.", error.column, error.row, error.message));
    row_errors_.clear();
    cell_errors_.clear();
    column_errors_.clear();
}

} // namespace yvo::query
