#include "formats/csv/csv_output.hpp"

#include "formats/csv/blob_text.hpp"

#include "records/tables/push_nulls.hpp"
#include "time/civil.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace yvo::query {

namespace {

void write_code_unit(csv_buffer & out, std::uint32_t unit)
{
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", unit);
}

void write_code_point(csv_buffer & out, std::uint32_t code, const ast::file_format_args & format)
{
    char escaped = 0;
    switch (code) {
    case 8:
        escaped = 'b';
        break;
    case 9:
        escaped = 't';
        break;
    case 10:
        escaped = 'n';
        break;
    case 12:
        escaped = 'f';
        break;
    case 13:
        escaped = 'r';
        break;
    default:
        break;
    }
    if (escaped != 0) {
        out.push_back(format.escape);
        out.push_back(escaped);
        return;
    }
    if (code < 128) {
        const char c = static_cast<char>(code);
        if (c == format.delimiter || c == format.quote || c == format.escape) {
            out.push_back(format.escape);
            out.push_back(c);
            return;
        }
        if (code >= 32 && code <= 126) {
            out.push_back(c);
            return;
        }
    }
    if (code <= 0xFFFF) {
        write_code_unit(out, code);
        return;
    }
    write_code_unit(out, 0xD800 + ((code - 0x10000) >> 10));
    write_code_unit(out, 0xDC00 + (code & 0x3FF));
}

// `count` decimal digits of `value`, zero-padded, at `at`.
void put_time_digits(char * at, int count, std::uint64_t value) noexcept
{
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Whether a byte goes out as it is: printable ASCII other than the three
// characters the format reserves.
bool is_plain_text_byte(unsigned char byte, const ast::file_format_args & format) noexcept
{
    return byte >= 32 && byte <= 126 && byte != static_cast<unsigned char>(format.delimiter) &&
           byte != static_cast<unsigned char>(format.quote) &&
           byte != static_cast<unsigned char>(format.escape);
}

// Decodes strict UTF-8 (no overlong forms, no surrogates) and hands each
// valid sequence to `take(code point, first byte, length)`, after handing
// runs of bytes that `plain` accepts (ASCII only) to `take_run(begin, end)`
// at once. An invalid sequence is dropped together with the byte at which
// decoding failed, and decoding goes on after them; returns how many bytes
// were dropped.
template <typename Plain, typename TakeRun, typename Take>
std::size_t for_each_utf8_sequence(const char * data, std::size_t size, Plain && plain, TakeRun && take_run,
                                   Take && take)
{
    const auto * bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t dropped = 0;
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = i;
        while (run < size && plain(bytes[run]))
            ++run;
        if (run != i) {
            take_run(data + i, data + run);
            i = run;
            if (i == size) break;
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            take(std::uint32_t{lead}, data + i, std::size_t{1});
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t lowest = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            lowest = 0x10000;
        }
        std::size_t j = 1;
        bool valid = length != 0;
        for (; valid && j < length; ++j) {
            if (i + j >= size) {
                valid = false;
                break;
            }
            const unsigned char next = bytes[i + j];
            if ((next & 0xC0) != 0x80) {
                valid = false;
                ++j;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (valid && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            const std::size_t skip = std::min(std::max<std::size_t>(j, 1), size - i);
            dropped += skip;
            i += skip;
            continue;
        }
        take(code, data + i, length);
        i += length;
    }
    return dropped;
}

} // namespace

void write_int64_text(csv_buffer & out, std::int64_t value)
{
    const fmt::format_int text{value};
    out.append(text.data(), text.data() + text.size());
}

void write_double_text(csv_buffer & out, double value)
{
    if (std::isnan(value)) {
        out.append(std::string_view{"nan"});
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? std::string_view{"-inf"} : std::string_view{"inf"});
        return;
    }
    // The shortest text that reads back as the same double, so that a copy
    // read back by IMPORT or any other reader keeps every bit; in the form
    // the result tables print (exponent notation from 1e16 and below 1e-4).
    char text[40];
    const char * end = fmt::format_to(text, "{}", value);
    out.append(text, end);
}

void write_timestamp_text(csv_buffer & out, const yvo_timespec_t & value)
{
    if (value.tv_sec == push_int64_null && value.tv_nsec == push_int64_null) return;
    std::int64_t days = value.tv_sec / time::seconds_per_day;
    std::int64_t seconds = value.tv_sec % time::seconds_per_day;
    if (seconds < 0) {
        seconds += time::seconds_per_day;
        days -= 1;
    }
    const time::detail::wide_year_month_day date = time::detail::wide_civil_from_days(days);
    if (date.year < 0 || date.year > 9999 || value.tv_nsec < 0 || value.tv_nsec > 999'999'999) {
        // A year before 0 or after 9999, of any time a table holds: its sign
        // and at least four digits (-0044, 18638), as IMPORT reads it back.
        fmt::format_to(std::back_inserter(out), "{}{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}Z",
                       date.year < 0 ? "-" : "", date.year < 0 ? -date.year : date.year, date.month, date.day,
                       seconds / 3600, seconds / 60 % 60, seconds % 60, value.tv_nsec);
        return;
    }
    // The common case digit by digit: the same text as the format above.
    char text[30];
    put_time_digits(text, 4, static_cast<std::uint64_t>(date.year));
    text[4] = '-';
    put_time_digits(text + 5, 2, static_cast<std::uint64_t>(date.month));
    text[7] = '-';
    put_time_digits(text + 8, 2, static_cast<std::uint64_t>(date.day));
    text[10] = 'T';
    put_time_digits(text + 11, 2, static_cast<std::uint64_t>(seconds / 3600));
    text[13] = ':';
    put_time_digits(text + 14, 2, static_cast<std::uint64_t>(seconds / 60 % 60));
    text[16] = ':';
    put_time_digits(text + 17, 2, static_cast<std::uint64_t>(seconds % 60));
    text[19] = '.';
    put_time_digits(text + 20, 9, static_cast<std::uint64_t>(value.tv_nsec));
    text[29] = 'Z';
    out.append(text, text + sizeof text);
}

std::size_t write_escaped_text(csv_buffer & out, const char * data, std::size_t size,
                               const ast::file_format_args & format)
{
    return for_each_utf8_sequence(
        data, size, [&](unsigned char byte) { return is_plain_text_byte(byte, format); },
        [&](const char * begin, const char * end) { out.append(begin, end); },
        [&](std::uint32_t code, const char *, std::size_t) { write_code_point(out, code, format); });
}

std::size_t write_quoted_text(csv_buffer & out, const char * data, std::size_t size,
                              const ast::file_format_args & format)
{
    const auto quote = static_cast<unsigned char>(format.quote);
    const auto delimiter = static_cast<unsigned char>(format.delimiter);
    const std::size_t start = out.size();
    bool quoted = false;
    const std::size_t dropped = for_each_utf8_sequence(
        data, size,
        [&](unsigned char byte) {
            return byte < 0x80 && byte != quote && byte != delimiter && byte != '\n' && byte != '\r';
        },
        [&](const char * begin, const char * end) { out.append(begin, end); },
        [&](std::uint32_t code, const char * bytes, std::size_t length) {
            if (code == quote) {
                out.push_back(format.quote);
                quoted = true;
            } else if (code == delimiter || code == '\n' || code == '\r') {
                quoted = true;
            }
            out.append(bytes, bytes + length);
        });
    // A reader that trims the blanks of unquoted cells keeps them between
    // quotes.
    const auto is_end_blank = [](char c) { return c == ' ' || c == '\t'; };
    if (!quoted && out.size() != start &&
        (is_end_blank(out.data()[start]) || is_end_blank(out.data()[out.size() - 1])))
        quoted = true;
    if (quoted) {
        // Rare enough that moving the value by one byte costs nothing that
        // matters, and the value is decoded once.
        out.push_back(format.quote);
        out.push_back(format.quote);
        char * text = out.data() + start;
        std::memmove(text + 1, text, out.size() - start - 2);
        text[0] = format.quote;
    }
    return dropped;
}

void column_writer::write(csv_buffer & out, std::size_t row)
{
    if (row >= row_count_) return;
    // The escaped form writes the NULL number as the number it is stored as;
    // the quoted form leaves every NULL cell empty, as CSV readers read one.
    const bool escaped = format_->escape_named;
    switch (kind_) {
    case kind::int64: {
        const std::int64_t value = static_cast<const std::int64_t *>(values_)[row];
        if (escaped || value != push_int64_null) write_int64_text(out, value);
        break;
    }
    case kind::float64: {
        const double value = static_cast<const double *>(values_)[row];
        if (escaped || !std::isnan(value)) write_double_text(out, value);
        break;
    }
    case kind::timestamp:
        write_timestamp_text(out, static_cast<const yvo_timespec_t *>(values_)[row]);
        break;
    case kind::string: {
        const yvo_string_t & value = static_cast<const yvo_string_t *>(values_)[row];
        if (value.data == nullptr) break;
        std::size_t size = value.length;
        if (size != 0 && value.data[size - 1] == '\0') --size;
        dropped_ += write_text(out, value.data, size);
        break;
    }
    case kind::blob: {
        const yvo_blob_t & value = static_cast<const yvo_blob_t *>(values_)[row];
        if (value.content == nullptr) break;
        blob_text_.clear();
        append_blob_text(blob_text_, static_cast<const char *>(value.content), value.content_length);
        (void)write_text(out, blob_text_.data(), blob_text_.size());
        break;
    }
    case kind::none:
        break;
    }
}

std::size_t column_writer::write_text(csv_buffer & out, const char * data, std::size_t size) const
{
    return format_->escape_named ? write_escaped_text(out, data, size, *format_)
                                 : write_quoted_text(out, data, size, *format_);
}

void write_header(csv_buffer & out, std::span<const column_writer> writers,
                  const ast::file_format_args & format)
{
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (i != 0) out.push_back(format.delimiter);
        const std::string & name = writers[i].name();
        if (format.escape_named)
            out.append(std::string_view{name});
        else
            (void)write_quoted_text(out, name.data(), name.size(), format);
    }
    out.push_back('\n');
}

void write_row(csv_buffer & out, std::span<column_writer> writers, std::size_t row,
               const ast::file_format_args & format)
{
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (i != 0) out.push_back(format.delimiter);
        writers[i].write(out, row);
    }
    // A row of one empty cell would be an empty line, which CSV readers
    // (IMPORT among them) pass over as no row: a quoted empty cell is one.
    if (writers.size() == 1 && out.size() == start && !format.escape_named) {
        out.push_back(format.quote);
        out.push_back(format.quote);
    }
    out.push_back('\n');
}

} // namespace yvo::query
