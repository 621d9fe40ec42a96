#include "query/executors/import_error_sink.hpp"

#include "log/emit_caught.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::query {

error_sink::error_sink(std::uint64_t limit, std::vector<std::string> & target) : _max_errors{limit}, _messages{target}
{
    const std::uint64_t room = std::min(limit, max_reserved);
    _row_errors.reserve(room);
    _cell_errors.reserve(room);
    _column_errors.reserve(room);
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
    _row_errors.push_back(error);
    return exceeded();
}

bool error_sink::add_cell_error(std::uint64_t column, std::uint64_t row, std::string_view text)
{
    _cell_errors.try_emplace(cell_error_key{column, row}, text);
    return exceeded();
}

bool error_sink::add_column_error(std::uint64_t column, std::uint64_t row, std::string message)
{
    _column_errors.push_back({column, row, std::move(message)});
    return exceeded();
}

bool error_sink::take(error_sink & later)
{
    bool over = false;
    for (const import_row_error & error : later._row_errors)
        if ((over = add_row_error(error))) break;
    if (!over)
        for (const auto & [key, text] : later._cell_errors)
            if ((over = add_cell_error(key.column, key.row, text))) break;
    if (!over)
        for (column_error_entry & error : later._column_errors)
            if ((over = add_column_error(error.column, error.row, std::move(error.message)))) break;
    later._row_errors.clear();
    later._cell_errors.clear();
    later._column_errors.clear();
    return over;
}

void error_sink::flush()
{
    for (const import_row_error & error : _row_errors) {
        const char * what = error.not_enough ? "Not enough cells" : "Too many cells";
        if (error.row == std::numeric_limits<std::uint64_t>::max())
            _messages.push_back(fmt::format("[row ?] {}.", what));
        else
            _messages.push_back(fmt::format("[row {}] {}.", error.row, what));
    }
    for (const auto & [key, text] : _cell_errors)
        _messages.push_back(fmt::format("[column {}, row {}] {} '{}'.", key.column, key.row, "Failed to parse cell", text));
    for (const column_error_entry & error : _column_errors)
        _messages.push_back(fmt::format("[column {}, row {}] {}.", error.column, error.row, error.message));
    _row_errors.clear();
    _cell_errors.clear();
    _column_errors.clear();
}

} // namespace yvo::query
