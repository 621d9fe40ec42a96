#include "result_text.hpp"

#include "query_results/columns/result_kind_rules.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace yvo::docs {

namespace {

std::string escaped(std::string_view bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '|')
            out += fmt::format("\\{}", ch);
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += ch;
    }
    return out;
}

std::string hex(std::string_view bytes)
{
    std::string out = "0x";
    for (const char ch : bytes)
        out += fmt::format("{:02x}", static_cast<unsigned char>(ch));
    return out;
}

template <typename T> const T * elements_of(const yvo_point_result_t & cell)
{
    return reinterpret_cast<const T *>(static_cast<std::uintptr_t>(cell.payload[0]));
}

std::string_view bytes_of(const void * data, std::size_t length)
{
    return data == nullptr ? std::string_view{} : std::string_view{static_cast<const char *>(data), length};
}

template <typename T, typename Text> std::string array_text(const yvo_point_result_t & cell, Text text)
{
    const T * elements = elements_of<T>(cell);
    std::string out = "[";
    for (std::uint64_t i = 0; elements != nullptr && i < cell.payload[1]; ++i)
        out += (i == 0 ? "" : ", ") + text(elements[i]);
    return out + "]";
}

std::string double_text(double value)
{
    return fmt::format("{}", value);
}

// Columns as wide as their widest text; a character of UTF-8 counts once.
std::size_t display_width(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char ch) { return (ch & 0xC0) != 0x80; }));
}

std::string padded(const std::string & text, std::size_t width)
{
    return text + std::string(width - std::min(width, display_width(text)), ' ');
}

std::string table_line(const std::vector<std::string> & cells, const std::vector<std::size_t> & widths)
{
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c)
        line += (c == 0 ? "" : " | ") + padded(cells[c], widths[c]);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::vector<std::string> table_text(const yvo_query_result_t & table)
{
    std::vector<std::vector<std::string>> lines(3);
    for (std::size_t c = 0; c < table.column_count; ++c) {
        lines[0].push_back(escaped(bytes_of(table.column_names[c].data, table.column_names[c].length)));
        std::vector<std::string_view> kinds;
        bool null_cells = false;
        for (std::size_t r = 0; r < table.row_count; ++r) {
            const auto kind = table.rows[r][c].type;
            if (kind == yvo_query_result_none)
                null_cells = true;
            else if (std::ranges::find(kinds, query::result_kind_name(kind)) == kinds.end())
                kinds.push_back(query::result_kind_name(kind));
        }
        lines[1].push_back(!kinds.empty() ? fmt::format("{}", fmt::join(kinds, "/"))
                           : null_cells   ? "none"
                                          : "-");
    }
    for (std::size_t r = 0; r < table.row_count; ++r) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < table.column_count; ++c)
            row.push_back(cell_text(table.rows[r][c]));
        lines.push_back(std::move(row));
    }
    std::vector<std::size_t> widths(table.column_count, 1);
    for (const auto & line : lines)
        for (std::size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], display_width(line[c]));

    std::vector<std::string> out;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l == 2) {
            std::string rule;
            for (std::size_t c = 0; c < widths.size(); ++c)
                rule += (c == 0 ? "" : "-+-") + std::string(widths[c], '-');
            out.push_back(rule);
        }
        if (l != 2) out.push_back(table_line(lines[l], widths));
    }
    return out;
}

void add_messages(std::vector<std::string> & out, std::string_view text)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(fmt::format("message: {}", text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::string time_text(std::int64_t seconds, std::int64_t nanoseconds)
{
    using namespace std::chrono;
    const std::int64_t day_count = seconds / 86'400 - (seconds % 86'400 < 0 ? 1 : 0);
    std::int64_t in_day = seconds - day_count * 86'400;
    const year_month_day date{sys_days{days{day_count}}};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                  in_day / 3600, in_day / 60 % 60, in_day % 60);
    if (nanoseconds % 1'000'000 == 0 && nanoseconds != 0)
        out += fmt::format(".{:03}", nanoseconds / 1'000'000);
    else if (nanoseconds % 1000 == 0 && nanoseconds != 0)
        out += fmt::format(".{:06}", nanoseconds / 1000);
    else if (nanoseconds != 0)
        out += fmt::format(".{:09}", nanoseconds);
    return out + "Z";
}

std::string cell_text(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_none:
        return "NULL";
    case yvo_query_result_double:
        return double_text(std::bit_cast<double>(cell.payload[0]));
    case yvo_query_result_int64:
        return fmt::format("{}", static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_count:
        return fmt::format("{}", cell.payload[0]);
    case yvo_query_result_timestamp:
        return time_text(static_cast<std::int64_t>(cell.payload[0]),
                         static_cast<std::int64_t>(cell.payload[1]));
    case yvo_query_result_string:
        return escaped(bytes_of(elements_of<char>(cell), static_cast<std::size_t>(cell.payload[1])));
    case yvo_query_result_blob:
        return hex(bytes_of(elements_of<char>(cell), static_cast<std::size_t>(cell.payload[1])));
    case yvo_query_result_array_double:
        return array_text<double>(cell, double_text);
    case yvo_query_result_array_int64:
        return array_text<std::int64_t>(cell, [](std::int64_t v) { return fmt::format("{}", v); });
    case yvo_query_result_array_timestamp:
        return array_text<yvo_timespec_t>(
            cell, [](const yvo_timespec_t & t) { return time_text(t.tv_sec, t.tv_nsec); });
    case yvo_query_result_array_string:
        return array_text<yvo_string_t>(
            cell, [](const yvo_string_t & s) { return escaped(bytes_of(s.data, s.length)); });
    case yvo_query_result_array_blob:
        return array_text<yvo_blob_t>(
            cell, [](const yvo_blob_t & b) { return hex(bytes_of(b.content, b.content_length)); });
    default:
        return fmt::format("<kind {}>", cell.type);
    }
}

std::vector<std::string> outcome_text(const statement_outcome & outcome, const error_names & names)
{
    std::vector<std::string> out;
    if (outcome.code != yvo_e_ok) out.push_back("error: " + names.name(outcome.code));
    if (outcome.table != nullptr && outcome.table->column_count != 0) {
        for (auto & line : table_text(*outcome.table))
            out.push_back(std::move(line));
    } else if (outcome.code == yvo_e_ok) {
        out.push_back("ok");
    }
    if (outcome.table != nullptr)
        add_messages(out, bytes_of(outcome.table->error_message.data, outcome.table->error_message.length));
    else if (outcome.code != yvo_e_ok)
        add_messages(out, outcome.last_error);
    return out;
}

} // namespace yvo::docs
