#include "query/executors/import_cells.hpp"
#include "time/ascii_digit.hpp"

#include "query/executors/import_cells_range.hpp"

#include "query/executors/timestamp_text.hpp"
#include "records/tables/push_nulls.hpp"
#include "util/utf8.hpp"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>

namespace yvo::query {

namespace {

import_cell_kind kind_of_format(const std::string & format) noexcept
{
    using enum import_cell_kind;
    if (format == "l") return int64;
    if (format == "g") return double_;
    if (format == "u" || format == "z") return text;
    if (format == "tdm") return date64;
    if (format.size() >= 4 && format.compare(0, 2, "ts") == 0 && format[3] == ':') {
        switch (format[2]) {
        case 's':
            return timestamp_s;
        case 'm':
            return timestamp_ms;
        case 'u':
            return timestamp_us;
        case 'n':
            return timestamp_ns;
        default:
            break;
        }
    }
    return other;
}

bool is_valid(const formats::arrow::array_data & array, std::int64_t i) noexcept
{
    if (array.validity.empty()) return true;
    const auto byte = static_cast<std::size_t>(i / 8);
    return byte < array.validity.size() && ((array.validity[byte] >> (i % 8)) & 1) != 0;
}

// The i-th value of a fixed-width array, the width checked by the caller.
template <typename T> T fixed_value(const formats::arrow::array_data & array, std::int64_t i) noexcept
{
    T value;
    std::memcpy(&value, array.values.data() + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
    return value;
}

template <typename T> bool holds_fixed(const formats::arrow::array_data & array) noexcept
{
    return array.values.size() / sizeof(T) >= static_cast<std::size_t>(array.length);
}

bool holds_text_offsets(const formats::arrow::array_data & array) noexcept
{
    if (array.offsets.size() < static_cast<std::size_t>(array.length) + 1) return false;
    for (std::int64_t i = 0; i < array.length; ++i)
        if (array.offsets[i] < 0 || array.offsets[i] > array.offsets[i + 1]) return false;
    return static_cast<std::size_t>(array.offsets[array.length]) <= array.values.size();
}

std::string_view import_cell_text(const formats::arrow::array_data & array, std::int64_t i) noexcept
{
    const auto * bytes = reinterpret_cast<const char *>(array.values.data());
    return {bytes + array.offsets[i], static_cast<std::size_t>(array.offsets[i + 1] - array.offsets[i])};
}

// Floor division, so that a time before 1970 keeps its nanoseconds in
// [0, 1e9) like every other time the library stores.
template <std::int64_t per_second> yvo_timespec_t split_units(std::int64_t value) noexcept
{
    std::int64_t seconds = value / per_second;
    std::int64_t rest = value % per_second;
    if (rest < 0) {
        rest += per_second;
        seconds -= 1;
    }
    return {seconds, rest * (1'000'000'000 / per_second)};
}

// The unit a constant, so that the division is a multiplication.
template <std::int64_t per_second>
void split_time_range(const formats::arrow::array_data & array, yvo_timespec_t * out, std::int64_t first,
                      std::int64_t end) noexcept
{
    // A column without NULLs (the rule) is one loop over the values.
    if (array.validity.empty()) {
        for (std::int64_t i = first; i < end; ++i, ++out)
            *out = split_units<per_second>(fixed_value<std::int64_t>(array, i));
        return;
    }
    for (std::int64_t i = first; i < end; ++i, ++out)
        *out = is_valid(array, i) ? split_units<per_second>(fixed_value<std::int64_t>(array, i))
                                  : push_timestamp_null;
}

// A bad text cell: NULL stays in place; a NULL-like word is no error.
// True when the statement must end.
bool report_bad_import_cell(std::string_view text, std::uint64_t row, bad_cell_list & bad)
{
    if (cell_is_none(text)) return false;
    return bad.add(row, text);
}

bool is_cell_blank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// Writes one value a cell into `out`: the parsed one, or `null` for a NULL
// or bad cell.
template <typename T, typename Parse>
yvo_error_t convert_text_range(const formats::arrow::array_data & array, T * out, const T & null,
                               std::int64_t first, std::int64_t count, std::uint64_t row_offset,
                               bad_cell_list & bad, Parse && parse)
{
    const bool all_valid = array.validity.empty();
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t i = first + k;
        if (!all_valid && !is_valid(array, i)) {
            out[k] = null;
            continue;
        }
        std::string_view text = import_cell_text(array, i);
        if (!text.empty() && (is_cell_blank(text.front()) || is_cell_blank(text.back())))
            text = trim_cell(text);
        if (const auto value = parse(text)) {
            out[k] = *value;
            continue;
        }
        out[k] = null;
        if (report_bad_import_cell(text, row_offset + static_cast<std::uint64_t>(i) + 1, bad)) {
            // The range keeps one value a row, as every path leaves it.
            std::fill(out + k + 1, out + count, null);
            return yvo_e_invalid_argument;
        }
    }
    return yvo_e_ok;
}

// The first row of [first, end) whose value is not UTF-8, if any.
std::optional<std::uint64_t> first_row_not_utf8(const formats::arrow::array_data & array, std::int64_t first,
                                                std::int64_t end) noexcept
{
    for (std::int64_t i = first; i < end; ++i)
        if (is_valid(array, i) && !util::is_valid_utf8(import_cell_text(array, i)))
            return static_cast<std::uint64_t>(i);
    return std::nullopt;
}

std::optional<yvo_timespec_t> parse_timestamp_cell(std::string_view text) noexcept
{
    yvo_timespec_t value{};
    const yvo_error_t code = tarpike_wrapper::parse_timestamp(text, value);
    if (code == yvo_e_skipped) return push_timestamp_null;
    if (code != yvo_e_ok) return std::nullopt;
    return value;
}

} // namespace

std::optional<send_buffer> make_send_buffer(yvo_ts_column_type_t type)
{
    switch (type) {
    case yvo_ts_column_double:
        return send_buffer{std::in_place_index<1>};
    case yvo_ts_column_blob:
        return send_buffer{std::in_place_index<4>};
    case yvo_ts_column_int64:
        return send_buffer{std::in_place_index<0>};
    case yvo_ts_column_timestamp:
        return send_buffer{std::in_place_index<2>};
    case yvo_ts_column_string:
    case yvo_ts_column_symbol:
        return send_buffer{std::in_place_index<3>};
    default:
        return std::nullopt;
    }
}

bool is_null_timestamp(const yvo_timespec_t & value) noexcept
{
    return value.tv_sec == push_int64_null && value.tv_nsec == push_int64_null;
}

std::string_view trim_cell(std::string_view text) noexcept
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool cell_is_none(std::string_view text)
{
    if (text.empty()) return true;
    const auto leading = [](char c) { return std::strchr("#$+-_@", c) != nullptr && c != '\0'; };
    const auto trailing = [](char c) { return c == '!' || c == '-' || c == '.'; };
    std::size_t begin = 0;
    while (begin < text.size() && leading(text[begin]))
        ++begin;
    if (begin == text.size()) begin = 0;
    std::size_t end = text.size();
    while (end > begin && trailing(text[end - 1]))
        --end;
    if (end == begin) end = text.size();
    const std::string_view rest = text.substr(begin, end - begin);
    if (rest.size() > 7) return false;

    static constexpr std::array<std::string_view, 10> words{"blank", "inf", "missing", "n/a",  "na",
                                                            "nan",   "nil", "none",    "null", "(void)"};
    const auto & facet = std::use_facet<std::ctype<char>>(std::locale{});
    for (const std::string_view word : words) {
        if (word.size() != rest.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < rest.size() && same; ++i)
            same = facet.toupper(rest[i]) == facet.toupper(word[i]);
        if (same) return true;
    }
    return false;
}

std::optional<std::int64_t> parse_int64_cell(std::string_view text) noexcept
{
    if (text.empty()) return push_int64_null;
    std::size_t at = 0;
    const bool negative = text[0] == '-';
    if (negative) ++at;
    const std::size_t digits_start = at;
    while (at < text.size() && text[at] == '0')
        ++at;
    const std::size_t significant = at;
    while (at < text.size() && util::is_digit(text[at]))
        ++at;
    // The whole cell is the number: "12abc", "0x10" or "4.2e1" is no
    // integer, rather than the digits at its front.
    if (at == digits_start || at != text.size()) return std::nullopt;
    if (at - significant > 19) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (std::size_t i = significant; i < at; ++i) {
        const std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_double_cell(std::string_view text) noexcept
{
    if (text.empty()) return push_double_null();
    // "+inf" and "+infinity" are infinities as other tools write them; a
    // '+' before a number stays refused.
    if (text.size() > 1 && text[0] == '+' && (text[1] == 'i' || text[1] == 'I')) text.remove_prefix(1);
    double value = 0;
    const auto result = fast_float::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond the double range is the infinity of its sign (and one
    // too small the zero), as strtod and DuckDB read it: fast_float gives
    // that value, telling it out of range or not by its version.
    if (result.ec != std::errc{} && result.ec != std::errc::result_out_of_range) return std::nullopt;
    // The whole cell is the number: "1e3x", "1.2.3" or "2.5kg" is no
    // double, rather than the number at its front.
    if (result.ptr != text.data() + text.size()) return std::nullopt;
    // "-nan" has the sign bit set: every NaN is stored as the one NULL.
    return std::isnan(value) ? push_double_null() : value;
}

std::string arrow_type_text(const std::string & format)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> names{{
        {"n", "null"},         {"b", "bool"},          {"c", "int8"},         {"C", "uint8"},
        {"s", "int16"},        {"S", "uint16"},        {"i", "int32"},        {"I", "uint32"},
        {"l", "int64"},        {"L", "uint64"},        {"e", "halffloat"},    {"f", "float"},
        {"g", "double"},       {"u", "string"},        {"z", "binary"},       {"U", "large_string"},
        {"Z", "large_binary"}, {"tdD", "date32[day]"}, {"tdm", "date64[ms]"}, {"tts", "time32[s]"},
        {"ttm", "time32[ms]"}, {"ttu", "time64[us]"},
    }};
    for (const auto & [code, name] : names)
        if (format == code) return std::string{name};
    if (format == "ttn") return "time64[ns]";
    // Decimals are "d:precision,scale[,bit width]", fixed-size binaries "w:bytes".
    if (format.starts_with("d:")) {
        std::string fields = format.substr(2);
        std::string width = "128";
        if (const auto second = fields.find(',', fields.find(',') + 1); second != std::string::npos) {
            width = fields.substr(second + 1);
            fields.resize(second);
        }
        if (const auto comma = fields.find(','); comma != std::string::npos)
            return fmt::format("decimal{}({}, {})", width, fields.substr(0, comma), fields.substr(comma + 1));
    }
    if (format.starts_with("w:")) return fmt::format("fixed_size_binary[{}]", format.substr(2));
    const auto unit_of = [](char code) {
        return code == 's' ? "s" : code == 'm' ? "ms" : code == 'u' ? "us" : "ns";
    };
    if (format.size() == 3 && format.starts_with("tD"))
        return fmt::format("duration[{}]", unit_of(format[2]));
    if (format.size() >= 4 && format.compare(0, 2, "ts") == 0 && format[3] == ':') {
        const char * unit = unit_of(format[2]);
        const std::string zone = format.substr(4);
        return zone.empty() ? fmt::format("timestamp[{}]", unit)
                            : fmt::format("timestamp[{}, tz={}]", unit, zone);
    }
    return format;
}

std::string_view column_type_name(yvo_ts_column_type_t type) noexcept
{
    switch (type) {
    case yvo_ts_column_double:
        return "double";
    case yvo_ts_column_blob:
        return "blob";
    case yvo_ts_column_int64:
        return "int64";
    case yvo_ts_column_timestamp:
        return "timestamp";
    case yvo_ts_column_string:
        return "string";
    case yvo_ts_column_symbol:
        return "symbol";
    default:
        return "uninitialized";
    }
}

std::string unsupported_conversion_text(const std::string & format, const cell_column & column)
{
    return fmt::format("Unsupported conversion from '{}' to '{}' for column {} ('{}').",
                       arrow_type_text(format), column_type_name(column.type), column.position, column.name);
}

std::string unsupported_conversion_hint(const std::string & format, const cell_column & column)
{
    if (column.type != yvo_ts_column_int64 && column.type != yvo_ts_column_double) return {};
    return fmt::format(
        "IMPORT widens no number type: an int64 or double column reads the file's int64 and double "
        "(float64) columns and text, not '{}'; write that file column as int64 or double. Column "
        "numbers count the file's columns from 1.",
        arrow_type_text(format));
}

namespace {

// Whether values of the kind convert into the buffer of that index.
bool kind_converts(import_cell_kind kind, std::size_t buffer_index) noexcept
{
    using enum import_cell_kind;
    switch (buffer_index) {
    case 0: // int64
    case 1: // double
        return kind == int64 || kind == double_ || kind == text;
    case 2: // timestamp
        return kind == text || kind == timestamp_s || kind == date64 || kind == timestamp_ms ||
               kind == timestamp_us || kind == timestamp_ns;
    case 3: // string
    case 4: // blob
        return kind == text;
    default:
        return false;
    }
}

} // namespace

bool check_conversion(const std::string & format, const cell_column & column,
                      std::vector<std::string> & trace)
{
    const auto buffer = make_send_buffer(column.type);
    if (buffer && kind_converts(kind_of_format(format), buffer->index())) return true;
    trace.push_back(unsupported_conversion_text(format, column));
    if (std::string hint = unsupported_conversion_hint(format, column); !hint.empty())
        trace.push_back(std::move(hint));
    return false;
}

cell_conversion_plan plan_cell_conversion(const formats::arrow::array_data & array, std::size_t buffer_index)
{
    using enum import_cell_kind;
    cell_conversion_plan plan;
    plan.kind = kind_of_format(array.format);
    const import_cell_kind kind = plan.kind;
    if (array.length < 0 || buffer_index > 4) return {yvo_e_internal_local, false, kind};
    const bool fixed_ok = kind == double_ ? holds_fixed<double>(array) : holds_fixed<std::int64_t>(array);
    if (kind == text ? !holds_text_offsets(array) : (kind != other && !fixed_ok))
        return {yvo_e_internal_local, false, kind};
    if (!kind_converts(kind, buffer_index)) return {yvo_e_invalid_argument, true, kind};
    return plan;
}

void fill_null_cells(send_buffer & buffer, std::size_t at, std::size_t count)
{
    switch (buffer.index()) {
    case 0:
        std::fill_n(std::get<0>(buffer).data() + at, count, push_int64_null);
        return;
    case 1:
        std::fill_n(std::get<1>(buffer).data() + at, count, push_double_null());
        return;
    case 2:
        std::fill_n(std::get<2>(buffer).data() + at, count, push_timestamp_null);
        return;
    case 3:
        std::fill_n(std::get<3>(buffer).data() + at, count, yvo_string_t{nullptr, 0});
        return;
    case 4:
        std::fill_n(std::get<4>(buffer).data() + at, count, yvo_blob_t{nullptr, 0});
        return;
    default:
        return;
    }
}

yvo_error_t convert_cell_range(const formats::arrow::array_data & array, const cell_conversion_plan & plan,
                               send_buffer & buffer, std::size_t at, std::int64_t first, std::int64_t count,
                               std::uint64_t row_offset, bad_cell_list & bad)
{
    using enum import_cell_kind;
    const import_cell_kind kind = plan.kind;
    const std::int64_t end = first + count;
    switch (buffer.index()) {
    case 0: { // int64
        std::int64_t * out = std::get<0>(buffer).data() + at;
        if (kind == text)
            return convert_text_range(array, out, push_int64_null, first, count, row_offset, bad,
                                      parse_int64_cell);
        if (kind == int64 && array.validity.empty() && count > 0) {
            std::memcpy(out, array.values.data() + static_cast<std::size_t>(first) * sizeof(std::int64_t),
                        static_cast<std::size_t>(count) * sizeof(std::int64_t));
            return yvo_e_ok;
        }
        for (std::int64_t i = first; i < end; ++i, ++out) {
            *out = push_int64_null;
            if (!is_valid(array, i)) continue;
            if (kind == int64) {
                *out = fixed_value<std::int64_t>(array, i);
            } else {
                // NaN and values outside the int64 range stay NULL.
                const double v = std::trunc(fixed_value<double>(array, i));
                if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
                    *out = static_cast<std::int64_t>(v);
            }
        }
        return yvo_e_ok;
    }
    case 1: { // double
        double * out = std::get<1>(buffer).data() + at;
        if (kind == text)
            return convert_text_range(array, out, push_double_null(), first, count, row_offset, bad,
                                      parse_double_cell);
        if (kind == double_ && array.validity.empty() && count > 0) {
            std::memcpy(out, array.values.data() + static_cast<std::size_t>(first) * sizeof(double),
                        static_cast<std::size_t>(count) * sizeof(double));
            return yvo_e_ok;
        }
        for (std::int64_t i = first; i < end; ++i, ++out)
            *out = !is_valid(array, i) ? push_double_null()
                   : kind == int64     ? push_double_of(fixed_value<std::int64_t>(array, i))
                                       : fixed_value<double>(array, i);
        return yvo_e_ok;
    }
    case 2: { // timestamp
        yvo_timespec_t * out = std::get<2>(buffer).data() + at;
        if (kind == text)
            return convert_text_range(array, out, push_timestamp_null, first, count, row_offset, bad,
                                      parse_timestamp_cell);
        switch (kind) {
        case timestamp_s:
            split_time_range<1>(array, out, first, end);
            break;
        case date64:
        case timestamp_ms:
            split_time_range<1'000>(array, out, first, end);
            break;
        case timestamp_us:
            split_time_range<1'000'000>(array, out, first, end);
            break;
        default:
            split_time_range<1'000'000'000>(array, out, first, end);
            break;
        }
        return yvo_e_ok;
    }
    case 3:   // string
    case 4: { // blob
        const bool all_valid = array.validity.empty();
        const auto store = [&](auto * out, auto make) {
            for (std::int64_t i = first; i < end; ++i, ++out) {
                if (!all_valid && !is_valid(array, i)) {
                    *out = make(nullptr, 0);
                    continue;
                }
                // A text keeps its blanks: the CSV reader took those of
                // unquoted cells off already, and a Parquet string or a
                // quoted cell holds exactly what it was written with.
                const std::string_view cell = import_cell_text(array, i);
                *out = make(cell.data(), cell.size());
            }
        };
        if (buffer.index() == 3) {
            store(std::get<3>(buffer).data() + at, [](const char * data, std::size_t size) {
                return yvo_string_t{data, size};
            });
            // A string column holds UTF-8 text: the readers check the text
            // columns they hand out ("u"), a binary column is checked here.
            if (array.format == "z")
                if (const auto row = first_row_not_utf8(array, first, end)) {
                    bad.not_utf8_row = row_offset + *row + 1;
                    fill_null_cells(buffer, at, static_cast<std::size_t>(count));
                    return yvo_e_internal_local;
                }
        } else
            store(std::get<4>(buffer).data() + at, [](const char * data, std::size_t size) {
                return yvo_blob_t{data, size};
            });
        return yvo_e_ok;
    }
    default:
        return yvo_e_internal_local;
    }
}

} // namespace yvo::query
