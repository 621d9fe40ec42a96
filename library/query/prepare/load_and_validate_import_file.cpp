#include "query/prepare/load_and_validate_import_file.hpp"

#include "formats/open_import_reader.hpp"
#include "language/parse/reserved.hpp"
#include "util/printable_ascii.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

namespace yvo::query {

namespace {

// Anything the file system knows, a directory included, exists; a path
// whose status cannot be read does not.
bool path_exists(const std::string & path) noexcept
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0;
}

// A reader that could not open the file: the statement's message, then
// the reader's reason when it has one.
yvo_error_t refuse_reader(error_trace & trace, const std::string & path, const import_reader & reader,
                          yvo_error_t code)
{
    trace.append_error("Failed to initialize file reader for '{}'.", path);
    if (!reader.failure().empty()) trace.append_error(reader.failure());
    return code;
}

// A name of the file's header as a message shows it: the header of a file
// that is not text may hold any bytes, and a control byte or a byte of no
// UTF-8 text goes out as a backslash and its value, never as it is.
std::string shown(const std::string & name)
{
    const bool text = util::is_valid_utf8(name) && std::none_of(name.begin(), name.end(), [](char c) {
                          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                      });
    return text ? name : fmt::format("{}", printable_ascii_string{name});
}

std::string listed(std::span<const std::string> names)
{
    std::string out;
    for (const std::string & name : names)
        out += (out.empty() ? "" : ", ") + shown(name);
    return out;
}

std::string listed_columns(const ast::table_info & table)
{
    std::string out;
    for (const auto & column : table.columns)
        out += (out.empty() ? "" : ", ") + column.first;
    return out;
}

// The refusal of a column the file and the table do not share, then the
// line that tells which side lacks it and what the other holds.
yvo_error_t refuse_file_lacks(error_trace & trace, const std::string & column,
                              std::span<const std::string> names)
{
    trace.append_error("Could not find column '{}'.", column);
    trace.append_error("The file has no column '{}'; its columns are: {}.", column, listed(names));
    return yvo_e_invalid_argument;
}

} // namespace

yvo_error_t check_import_columns(std::span<const std::string> names, const ast::table_info & table,
                                 error_trace & trace)
{
    if (names.empty()) return yvo_e_ok;
    const std::string & timestamp = reserved::identifier::timestamp.name;
    if (std::find(names.begin(), names.end(), timestamp) == names.end())
        return refuse_file_lacks(trace, timestamp, names);
    for (const std::string & name : names) {
        if (name.starts_with('$')) continue;
        if (!table.columns.contains(name)) {
            trace.append_error("Could not find column '{}'.", shown(name));
            trace.append_error("The table has no column '{}'; its columns are: {}.", shown(name),
                               listed_columns(table));
            return yvo_e_invalid_argument;
        }
    }
    // Every table column must come from the file: a repeated file column
    // would otherwise leave another one without values.
    for (const auto & column : table.columns) {
        const auto count = std::count(names.begin(), names.end(), column.first);
        if (count == 0) return refuse_file_lacks(trace, column.first, names);
        if (count != 1) {
            trace.append_error("Could not find column '{}'.", column.first);
            trace.append_error(
                "The file has the column '{}' {} times; a column is read from one file column.", column.first,
                count);
            return yvo_e_invalid_argument;
        }
    }
    if (names.size() != table.columns.size() + 1) {
        trace.append_error("Column count does not match: expected {}, got {}.", table.columns.size() + 1,
                           names.size());
        return yvo_e_invalid_argument;
    }
    return yvo_e_ok;
}

yvo_error_t load_and_validate_import_file::execute()
{
    if (prepared.tables.size() != 1) {
        prepared.errors.append_error("Expected exactly one table.");
        return yvo_e_not_implemented;
    }
    const ast::table_info & table = prepared.tables.begin()->second.table_columns;
    if (is_general_table(prepared.tables.begin()->second)) {
        // IMPORT sends every row at its time, and groups the rows by the
        // table's time shards.
        prepared.errors.append_error(
            "Table '{}' has no $timestamp column: IMPORT writes into a table with a "
            "$timestamp column, the file's rows at their times. Write into this table "
            "with INSERT.",
            statement.table_name);
        return yvo_e_not_implemented;
    }
    if (statement.uris.size() != 1) {
        prepared.errors.append_error("Expected exactly one URI.");
        return yvo_e_not_implemented;
    }
    const std::string & path = statement.uris.front();
    if (!path_exists(path)) {
        prepared.errors.append_error("File '{}' does not exist.", path);
        return yvo_e_invalid_argument;
    }

    const yvo_error_t code = open_import_reader(statement.format, path, table.columns, prepared.import_file);
    if (client::is_failure(code)) return refuse_reader(prepared.errors, path, *prepared.import_file, code);
    // Delimited text without a header takes the table's own names.
    if (statement.format.format != ast::file_format::parquet && !statement.format.has_header) return yvo_e_ok;
    return check_import_columns(prepared.import_file->schema(), table, prepared.errors);
}

} // namespace yvo::query
