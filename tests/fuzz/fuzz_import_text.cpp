// IMPORT's reading of delimited text and COPY's writing of it, over
// arbitrary bytes. The first byte picks the reader's options (delimiter,
// quote, header, a small block size so that rows cross block ends); the rest
// is the file. Beyond memory safety it checks what must always hold:
//  - every batch is well formed text (offsets in order, valid UTF-8, one
//    value per row) and converts into every push column kind without a fault;
//  - a time the text parser accepts prints and parses back to itself;
//  - an int64 cell that parses prints and parses back to itself;
//  - escaped output is printable ASCII, one line, and unescapes to the input
//    when the input is valid UTF-8 (and, with an escape character other than
//    the backslash, holds no backslash: the \u forms always take one).

#include "checks.hpp"

#include "formats/csv/csv_import_reader.hpp"
#include "formats/csv/csv_output.hpp"
#include "query/executors/import_cells.hpp"
#include "query/executors/import_error_sink.hpp"
#include "query/executors/timestamp_text.hpp"
#include "util/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using namespace yvo::query;
using yvo::fuzz::fault;

// One scratch file per process, rewritten for each input and removed at
// exit (a plain array: it outlives every exit handler).
char scratch_name[] = "/tmp/yvo-fuzz-import-XXXXXX";

const char * scratch_path()
{
    static const bool made = [] {
        const int fd = ::mkstemp(scratch_name);
        if (fd < 0) fault("cannot make the scratch file");
        ::close(fd);
        std::atexit([] { ::unlink(scratch_name); });
        return true;
    }();
    (void)made;
    return scratch_name;
}

void write_scratch(std::string_view bytes)
{
    std::FILE * file = std::fopen(scratch_path(), "wb");
    if (file == nullptr) fault("cannot write the scratch file");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        fault("short write");
    std::fclose(file);
}

bool is_time_in_printable_range(const yvo_timespec_t & t)
{
    // Years 0000 to 9999, the four digits the parser reads.
    return t.tv_sec >= -62'167'219'200 && t.tv_sec < 253'402'300'800 && t.tv_nsec >= 0 &&
           t.tv_nsec < 1'000'000'000;
}

void check_time_text(std::string_view text)
{
    yvo_timespec_t parsed{};
    if (tarpike_wrapper::parse_timestamp(text, parsed) != yvo_e_ok || !is_time_in_printable_range(parsed))
        return;
    csv_buffer printed;
    write_timestamp_text(printed, parsed);
    yvo_timespec_t again{};
    if (tarpike_wrapper::parse_timestamp({printed.data(), printed.size()}, again) != yvo_e_ok ||
        again.tv_sec != parsed.tv_sec || again.tv_nsec != parsed.tv_nsec)
        fault("a printed time does not parse back to itself");
}

void check_number_text(std::string_view text)
{
    const std::string_view cell = trim_cell(text);
    (void)cell_is_none(cell);
    (void)parse_double_cell(cell);
    const auto value = parse_int64_cell(cell);
    if (!value || cell.empty()) return;
    csv_buffer printed;
    write_int64_text(printed, *value);
    if (parse_int64_cell({printed.data(), printed.size()}) != value)
        fault("a printed int64 does not parse back");
}

// The bytes of escaped text, as a reader of COPY's files gets them back.
bool unescape(std::string_view text, char escape, std::string & out)
{
    const auto hex = [&](std::size_t at, std::uint32_t & unit) {
        if (at + 4 > text.size()) return false;
        unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    const auto append_code = [&](std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The \u forms take a backslash whatever the escape character is.
        const bool code_unit = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u';
        if (text[i] != escape && !code_unit) {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) return false;
        switch (code_unit ? 'u' : text[i]) {
        case 'b':
            out.push_back('\b');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'u': {
            std::uint32_t unit = 0;
            if (!hex(i + 1, unit)) return false;
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t low = 0;
                if (i + 2 >= text.size() || text[i + 1] != '\\' || text[i + 2] != 'u' || !hex(i + 3, low) ||
                    low < 0xDC00 || low > 0xDFFF)
                    return false;
                i += 6;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            append_code(unit);
            break;
        }
        default:
            out.push_back(text[i]);
            break;
        }
    }
    return true;
}

void check_escaped_text(std::string_view bytes, const ast::file_format_args & format)
{
    csv_buffer out;
    const std::size_t dropped = write_escaped_text(out, bytes.data(), bytes.size(), format);
    if (dropped > bytes.size()) fault("more bytes dropped than given");
    const std::string_view text{out.data(), out.size()};
    for (const char c : text)
        if (c < 32 || c > 126) fault("escaped text holds a byte outside printable ASCII");
    if (!yvo::util::is_valid_utf8(bytes)) return;
    if (dropped != 0) fault("bytes dropped from valid UTF-8");
    // With another escape character a backslash of the value is written as
    // it is, so that "\u0041" in a value and "A" print alike.
    if (format.escape != '\\' && bytes.find('\\') != std::string_view::npos) return;
    std::string back;
    if (!unescape(text, format.escape, back) || back != bytes)
        fault("escaped text does not unescape to its input");
}

// `sink` is the input's, not the batch's: a sink reserves room for thousands
// of errors, and a reader of one-byte blocks gives a batch per row.
void check_batch(const yvo::formats::arrow::record_batch & batch, std::uint64_t row_offset, error_sink & sink,
                 std::vector<std::string> & trace)
{
    const yvo_ts_column_type_t kinds[] = {yvo_ts_column_int64, yvo_ts_column_double, yvo_ts_column_timestamp,
                                          yvo_ts_column_string, yvo_ts_column_blob};
    for (std::size_t c = 0; c < batch.columns.size(); ++c) {
        const auto & column = *batch.columns[c];
        if (column.format != "u" || column.length != batch.num_rows ||
            column.offsets.size() != static_cast<std::size_t>(column.length) + 1 ||
            column.offsets.front() != 0 ||
            static_cast<std::size_t>(column.offsets.back()) != column.values.size())
            fault("a text column is not well formed");
        for (std::size_t i = 1; i < column.offsets.size(); ++i)
            if (column.offsets[i] < column.offsets[i - 1]) fault("text offsets out of order");
        const std::string_view all{reinterpret_cast<const char *>(column.values.data()),
                                   column.values.size()};
        if (!yvo::util::is_valid_utf8(all)) fault("a batch holds invalid UTF-8");
        for (const auto kind : kinds) {
            auto buffer = make_send_buffer(kind);
            if (!buffer) fault("no buffer for a column kind");
            const yvo_error_t code =
                convert_cells(column, {c + 1, "c", kind}, *buffer, row_offset, sink, trace);
            if (code != yvo_e_ok && code != yvo_e_invalid_argument) fault("a text column failed to convert");
            const std::size_t size = std::visit([](const auto & values) { return values.size(); }, *buffer);
            if (size != static_cast<std::size_t>(column.length))
                fault("a conversion left the wrong number of values");
        }
        for (std::int64_t i = 0; i < column.length && i < 64; ++i) {
            const std::string_view cell =
                all.substr(static_cast<std::size_t>(column.offsets[i]),
                           static_cast<std::size_t>(column.offsets[i + 1] - column.offsets[i]));
            check_time_text(cell);
            check_number_text(cell);
        }
    }
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t options = data[0];
    const std::string_view bytes{reinterpret_cast<const char *>(data + 1), size - 1};

    ast::file_format_args format;
    format.delimiter = "\t,;|"[options & 3];
    format.quote = (options & 4) != 0 ? '\'' : '"';
    format.has_header = (options & 8) != 0;
    format.escape = (options & 16) != 0 ? '\\' : '^';

    check_time_text(bytes.substr(0, 64));
    check_number_text(bytes.substr(0, 64));
    check_escaped_text(bytes, format);

    write_scratch(bytes);
    arrow_csv_reader reader{std::size_t{1} + (options >> 5) * 37};
    const import_table_columns columns{{"x", {}}, {"y", {}}};
    if (reader.open(scratch_path(), format.delimiter, format.quote, format.has_header, columns) != yvo_e_ok)
        return 0;
    if (reader.schema().empty()) fault("an open reader without columns");
    std::vector<std::string> trace;
    error_sink sink{1'000'000, trace};
    std::uint64_t rows = 0;
    for (int batches = 0; batches < 10'000; ++batches) {
        std::shared_ptr<yvo::formats::arrow::record_batch> batch;
        const yvo_error_t code = reader.read_next(batch);
        if (code != yvo_e_ok) {
            if (code != yvo_e_internal_local) fault("an unexpected read failure");
            break;
        }
        if (!batch) break;
        if (batch->columns.size() != reader.schema().size()) fault("a batch of the wrong width");
        check_batch(*batch, rows, sink, trace);
        rows += static_cast<std::uint64_t>(batch->num_rows);
        (void)reader.consume_row_errors();
    }
    return 0;
}
