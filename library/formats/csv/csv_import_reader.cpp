#include "formats/csv/csv_import_reader.hpp"

#include "formats/csv/csv_block_pieces.hpp"
#include "formats/csv/csv_records.hpp"

#include "language/parse/reserved.hpp"
#include "util/shared_for_reuse.hpp"
#include "util/sys/input_file.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include <unistd.h>

namespace yvo::query {

namespace {

constexpr std::string_view byte_order_mark{"\xEF\xBB\xBF"};

// The 1-based number of the first cell of a record whose text is not UTF-8;
// 0 when every cell is.
std::size_t first_invalid_cell(std::span<const csv::cell_range> cells, const std::string & scratch)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const csv::cell_range & cell = cells[i];
        const char * bytes = cell.in_scratch ? scratch.data() + cell.scratch_at : cell.data;
        if (!util::is_valid_utf8(std::string_view{bytes, cell.size})) return i + 1;
    }
    return 0;
}

} // namespace

yvo_error_t arrow_csv_reader::fail_at(std::int64_t row, std::size_t column, std::string_view what)
{
    _failure = fmt::format("[column {}, row {}] {}", column, row, what);
    return yvo_e_internal_local;
}

arrow_csv_reader::arrow_csv_reader(std::size_t block_size, std::size_t side_piece_size) noexcept
    : _block_size{std::max<std::size_t>(block_size, 1)}, _side_piece_size{std::max<std::size_t>(side_piece_size, 1)}
{
}

std::shared_ptr<formats::arrow::array_data> arrow_csv_reader::empty_text_array(std::size_t column)
{
    // An array of an earlier batch that nobody holds any more keeps its
    // memory, already mapped and touched, for the same column of this one.
    for (auto it = _handed_out.begin(); it != _handed_out.end(); ++it) {
        // The last other holder may have let go on another thread (a batch
        // converted or pushed there): what it did with the array happens
        // before the array is written again.
        if (it->first != column || !util::held_alone(it->second)) continue;
        std::shared_ptr<formats::arrow::array_data> array = std::move(it->second);
        _handed_out.erase(it);
        array->length = 0;
        array->null_count = 0;
        array->validity.clear();
        array->offsets.clear();
        array->offsets.push_back(0);
        array->values.clear();
        return array;
    }
    auto array = std::make_shared<formats::arrow::array_data>();
    array->format = "u";
    array->offsets.push_back(0);
    return array;
}

arrow_csv_reader::~arrow_csv_reader()
{
    close();
}

void arrow_csv_reader::close() noexcept
{
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

std::string_view arrow_csv_reader::trim(std::string_view text) noexcept
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

yvo_error_t arrow_csv_reader::split_header(std::string_view line, char delimiter, char quote,
                                           std::vector<std::string> & names)
{
    std::string name;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != quote) {
                name.push_back(c);
            } else if (i + 1 < line.size() && line[i + 1] == quote) {
                name.push_back(quote);
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == delimiter) {
            names.emplace_back(trim(name));
            name.clear();
        } else if (c == quote && name.empty()) {
            quoted = true;
        } else {
            name.push_back(c);
        }
    }
    if (quoted) return yvo_e_invalid_argument;
    names.emplace_back(trim(name));
    return yvo_e_ok;
}

bool arrow_csv_reader::fill()
{
    const std::size_t rest = _filled - _parsed;
    if (rest != 0 && _parsed != 0) std::memmove(_input.data(), _input.data() + _parsed, rest);
    _filled = rest;
    _parsed = 0;
    // The input is read in pieces much smaller than a batch, so that the
    // bytes are parsed while still in the cache; the buffer grows only for a
    // row longer than what it holds.
    const std::size_t piece = std::min(_block_size, read_piece_size);
    if (_input.size() - _filled < piece) _input.resize(std::max(_filled + piece, 2 * _input.size()));
    for (;;) {
        const ssize_t n = ::read(_fd, _input.data() + _filled, _input.size() - _filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
        if (n == 0) _at_end = true;
        _filled += static_cast<std::size_t>(n);
        return n > 0;
    }
}

yvo_error_t arrow_csv_reader::open(const std::string & path, char delimiter, char quote, bool header,
                                   const import_table_columns & columns)
{
    close();
    _names.clear();
    _row_errors.clear();
    _failure.clear();
    _at_end = false;
    _parsed = _filled = 0;
    _row_number = 0;
    _delimiter = delimiter;
    _quote = quote;
    _skip_first_row = header;

    // A FIFO or a device would block or never end: only a regular file is
    // read, and opening it does not wait for a writer.
    sys::input_file file = sys::input_file::open(path);
    if (!file) {
        _failure = fmt::format("Cannot read '{}': {}.", path, file.refusal().reason());
        return header ? yvo_e_invalid_argument : yvo_e_internal_local;
    }
    _fd = file.release();

    try {
        while (fill() && std::find(_input.data(), _input.data() + _filled, '\n') == _input.data() + _filled) {
        }
    } catch (const std::system_error & e) {
        close();
        _failure = fmt::format("Cannot read '{}': {}.", path, e.code().message());
        return header ? yvo_e_invalid_argument : yvo_e_internal_local;
    }
    if (std::string_view{_input.data(), _filled}.starts_with(byte_order_mark)) _parsed = byte_order_mark.size();

    if (header) {
        if (_parsed == _filled) {
            close();
            _failure = "The file is empty: it has no header line.";
            return yvo_e_invalid_argument;
        }
        // The line ends at its first line feed or carriage return, so that a
        // file with CRLF line ends names its last column without the CR.
        const char * begin = _input.data() + _parsed;
        const char * end = std::find_if(begin, static_cast<const char *>(_input.data() + _filled), [](char c) { return c == '\n' || c == '\r'; });
        if (const yvo_error_t code = split_header({begin, static_cast<std::size_t>(end - begin)}, delimiter, quote, _names);
            code != yvo_e_ok) {
            close();
            _names.clear();
            _failure = "[row 1] Unclosed quote in the header line.";
            return code;
        }
    } else {
        _names.emplace_back(reserved::identifier::timestamp.name);
        std::vector<std::pair<kernel::ts_column_index, const std::string *>> by_index;
        by_index.reserve(columns.size());
        for (const auto & [name, info] : columns) by_index.emplace_back(info.index, &name);
        std::stable_sort(by_index.begin(), by_index.end(),
                         [](const auto & a, const auto & b) { return a.first < b.first; });
        for (const auto & entry : by_index) _names.push_back(*entry.second);
    }
    return yvo_e_ok;
}

std::vector<csv::text_column> arrow_csv_reader::make_batch_columns()
{
    std::vector<csv::text_column> columns(_names.size());
    for (std::size_t c = 0; c < columns.size(); ++c) columns[c].data = empty_text_array(c);
    // Sized from the batch before, so that a batch's columns grow once.
    for (std::size_t c = 0; c < columns.size() && c < _last_sizes.size(); ++c) {
        columns[c].data->values.reserve(_last_sizes[c] + _last_sizes[c] / 8);
        columns[c].data->offsets.reserve(_last_rows + _last_rows / 8 + 1);
    }
    // The first batch: room for a fair share of the block each, which
    // costs address space only until it is written.
    if (_last_sizes.empty())
        for (csv::text_column & column : columns) column.data->values.reserve(2 * _block_size / columns.size() + 64);
    return columns;
}

// The block is read into memory first; the rows after the pieces taken are
// read one by one, which tells where the text goes wrong.
bool arrow_csv_reader::read_pieces_side_by_side(std::vector<csv::text_column> & columns, std::size_t & consumed,
                                                std::int64_t & rows)
{
    const std::size_t wanted = _block_size - consumed;
    if (wanted < 2 * _side_piece_size) return true;
    while (!_at_end && _filled - _parsed < wanted) fill();
    const char * begin = _input.data() + _parsed;
    auto pieces = csv::read_block_pieces(begin, begin + std::min(wanted, _filled - _parsed), _side_piece_size,
                                         columns.size(), _delimiter, _quote);
    std::size_t taken = 0;
    while (taken < pieces.size() && pieces[taken].whole && pieces[taken].valid_text) ++taken;
    if (taken == 0) return true;
    if (!csv::append_block_pieces({pieces.data(), taken}, columns)) return false;
    for (std::size_t k = 0; k < taken; ++k) {
        for (const auto & [record, too_few] : pieces[k].left_out) _row_errors.push_back({_row_number + record, too_few});
        _row_number += pieces[k].records;
        rows += pieces[k].rows;
    }
    const auto bytes = static_cast<std::size_t>(pieces[taken - 1].end - begin);
    _parsed += bytes;
    consumed += bytes;
    return true;
}

void arrow_csv_reader::hand_out_batch(std::vector<csv::text_column> & columns, std::int64_t rows,
                                      std::shared_ptr<formats::arrow::record_batch> & batch)
{
    for (csv::text_column & column : columns) column.finish();
    _last_rows = static_cast<std::size_t>(rows);
    _last_sizes.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) _last_sizes[c] = columns[c].data->values.size();
    auto next = std::make_shared<formats::arrow::record_batch>();
    next->num_rows = rows;
    next->names = _names;
    next->columns.reserve(columns.size());
    for (csv::text_column & column : columns)
        next->columns.push_back(util::lend_for_reuse(column.data));
    // The arrays of the last two batches may come back for reuse.
    for (std::size_t c = 0; c < columns.size(); ++c) _handed_out.emplace_back(c, std::move(columns[c].data));
    if (const std::size_t keep = 2 * columns.size(); _handed_out.size() > keep)
        _handed_out.erase(_handed_out.begin(), _handed_out.end() - static_cast<std::ptrdiff_t>(keep));
    batch = std::move(next);
}

yvo_error_t arrow_csv_reader::read_next(std::shared_ptr<formats::arrow::record_batch> & batch)
{
    using namespace csv;
    if (_fd < 0) return yvo_e_internal_local;
    _failure.clear();
    try {
        std::vector<text_column> columns = make_batch_columns();
        std::array<bool, 256> ends_cell{};
        for (const char c : {_delimiter, '\n', '\r'}) ends_cell[static_cast<unsigned char>(c)] = true;
        std::vector<cell_range> cells;
        std::string scratch;
        std::int64_t rows = 0;
        std::size_t consumed = 0;

        // Most of the block, once the header is behind, read in pieces side
        // by side; then row by row.
        bool side_by_side_tried = false;
        while (consumed < _block_size) {
            if (!side_by_side_tried && !_skip_first_row) {
                side_by_side_tried = true;
                if (!read_pieces_side_by_side(columns, consumed, rows)) return yvo_e_internal_local;
                continue;
            }
            if (_parsed == _filled && _at_end) break;
            const char * p = _input.data() + _parsed;
            const record_status status =
                read_record(p, _input.data() + _filled, _at_end, _delimiter, _quote, ends_cell, cells, scratch);
            if (status == record_status::unclosed_quote)
                return fail_at(_row_number + 1, cells.size() + 1, "Unclosed quote: the file ends inside this quoted cell.");
            if (status == record_status::incomplete) {
                fill();
                continue;
            }
            const auto length = static_cast<std::size_t>(p - (_input.data() + _parsed));
            if (!util::is_valid_utf8(std::string_view{_input.data() + _parsed, length}))
                return fail_at(_row_number + 1, std::max<std::size_t>(first_invalid_cell(cells, scratch), 1),
                               "Invalid UTF-8 text.");
            _parsed += length;
            consumed += length;
            ++_row_number;
            if (_skip_first_row) {
                _skip_first_row = false;
                continue;
            }
            // An empty line is no row.
            if (cells.size() == 1 && cells[0].size == 0 && !cells[0].in_scratch) continue;
            if (cells.size() != columns.size()) {
                _row_errors.push_back({_row_number, cells.size() <= columns.size()});
                continue;
            }
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const cell_range & cell = cells[i];
                if (columns[i].data->values.size() + cell.size >
                    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                    return fail_at(_row_number, i + 1, "The column's text in one batch would exceed 2147483647 bytes.");
                columns[i].append(cell.in_scratch ? scratch.data() + cell.scratch_at : cell.data, cell.size);
            }
            ++rows;
        }
        if (rows == 0 && _parsed == _filled && _at_end) {
            batch.reset();
            return yvo_e_ok;
        }
        hand_out_batch(columns, rows, batch);
        return yvo_e_ok;
    } catch (const std::bad_alloc &) {
        return yvo_e_no_memory_local;
    } catch (const std::exception &) {
        return yvo_e_internal_local;
    }
}

row_error_list arrow_csv_reader::consume_row_errors()
{
    row_error_list errors;
    errors.swap(_row_errors);
    return errors;
}

} // namespace yvo::query
