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

// A Parquet file begins with "PAR1" and then a page header or its footer,
// whose first byte is a control byte that no line of text holds: read as
// text, its "header line" would be bytes of binary.
bool looks_like_parquet(std::string_view head) noexcept
{
    if (head.size() <= 4 || !head.starts_with("PAR1")) return false;
    const auto next = static_cast<unsigned char>(head[4]);
    return next < 0x20 && next != '\t' && next != '\n' && next != '\r';
}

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
    failure_ = fmt::format("[column {}, row {}] {}", column, row, what);
    return yvo_e_internal_local;
}

arrow_csv_reader::arrow_csv_reader(std::size_t block_size, std::size_t side_piece_size) noexcept
    : block_size_{std::max<std::size_t>(block_size, 1)}, side_piece_size_{
                                                             std::max<std::size_t>(side_piece_size, 1)}
{
}

std::shared_ptr<formats::arrow::array_data> arrow_csv_reader::empty_text_array(std::size_t column)
{
    // An array of an earlier batch that nobody holds any more keeps its
    // memory, already mapped and touched, for the same column of this one.
    for (auto it = handed_out_.begin(); it != handed_out_.end(); ++it) {
        // The last other holder may have let go on another thread (a batch
        // converted or pushed there): what it did with the array happens
        // before the array is written again.
        if (it->first != column || !util::held_alone(it->second)) continue;
        std::shared_ptr<formats::arrow::array_data> array = std::move(it->second);
        handed_out_.erase(it);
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
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string_view arrow_csv_reader::trim(std::string_view text) noexcept
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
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
    const std::size_t rest = filled_ - parsed_;
    if (rest != 0 && parsed_ != 0) std::memmove(input_.data(), input_.data() + parsed_, rest);
    filled_ = rest;
    parsed_ = 0;
    // The input is read in pieces much smaller than a batch, so that the
    // bytes are parsed while still in the cache; the buffer grows only for a
    // row longer than what it holds.
    const std::size_t piece = std::min(block_size_, read_piece_size);
    if (input_.size() - filled_ < piece) input_.resize(std::max(filled_ + piece, 2 * input_.size()));
    for (;;) {
        const ssize_t n = ::read(fd_, input_.data() + filled_, input_.size() - filled_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
        if (n == 0) at_end_ = true;
        filled_ += static_cast<std::size_t>(n);
        return n > 0;
    }
}

yvo_error_t arrow_csv_reader::open(const std::string & path, char delimiter, char quote, bool header,
                                   const import_table_columns & columns)
{
    close();
    names_.clear();
    row_errors_.clear();
    failure_.clear();
    at_end_ = false;
    parsed_ = filled_ = 0;
    row_number_ = 0;
    delimiter_ = delimiter;
    quote_ = quote;
    skip_first_row_ = header;

    // A FIFO or a device would block or never end: only a regular file is
    // read, and opening it does not wait for a writer.
    sys::input_file file = sys::input_file::open(path);
    if (!file) {
        failure_ = fmt::format("Cannot read '{}': {}.", path, file.refusal().reason());
        return header ? yvo_e_invalid_argument : yvo_e_internal_local;
    }
    fd_ = file.release();

    try {
        while (fill() && std::find(input_.data(), input_.data() + filled_, '\n') == input_.data() + filled_) {
        }
    } catch (const std::system_error & e) {
        close();
        failure_ = fmt::format("Cannot read '{}': {}.", path, e.code().message());
        return header ? yvo_e_invalid_argument : yvo_e_internal_local;
    }
    if (std::string_view{input_.data(), filled_}.starts_with(byte_order_mark))
        parsed_ = byte_order_mark.size();
    if (looks_like_parquet({input_.data(), filled_})) {
        close();
        failure_ =
            fmt::format("The file begins as a Parquet file does (PAR1), not as delimited text: read it "
                        "with format = PARQUET (FILES (uris = ['{}'], format = PARQUET)).",
                        path);
        return yvo_e_invalid_argument;
    }

    if (header) {
        if (parsed_ == filled_) {
            close();
            failure_ = "The file is empty: it has no header line.";
            return yvo_e_invalid_argument;
        }
        // The line ends at its first line feed or carriage return, so that a
        // file with CRLF line ends names its last column without the CR.
        const char * begin = input_.data() + parsed_;
        const char * end = std::find_if(begin, static_cast<const char *>(input_.data() + filled_),
                                        [](char c) { return c == '\n' || c == '\r'; });
        if (const yvo_error_t code =
                split_header({begin, static_cast<std::size_t>(end - begin)}, delimiter, quote, names_);
            code != yvo_e_ok) {
            close();
            names_.clear();
            failure_ = "[row 1] Unclosed quote in the header line.";
            return code;
        }
    } else {
        names_.emplace_back(reserved::identifier::timestamp.name);
        std::vector<std::pair<kernel::ts_column_index, const std::string *>> by_index;
        by_index.reserve(columns.size());
        for (const auto & [name, info] : columns)
            by_index.emplace_back(info.index, &name);
        std::stable_sort(by_index.begin(), by_index.end(),
                         [](const auto & a, const auto & b) { return a.first < b.first; });
        for (const auto & entry : by_index)
            names_.push_back(*entry.second);
    }
    // A file column bound for a blob column holds its text form.
    blob_columns_.assign(names_.size(), 0);
    for (std::size_t c = 0; c < names_.size(); ++c)
        if (const auto found = columns.find(names_[c]); found != columns.end())
            blob_columns_[c] = found->second.type == kernel::column_type::blob;
    return yvo_e_ok;
}

std::vector<csv::text_column> arrow_csv_reader::make_batch_columns()
{
    std::vector<csv::text_column> columns(names_.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
        columns[c].data = empty_text_array(c);
    // Sized from the batch before, so that a batch's columns grow once.
    for (std::size_t c = 0; c < columns.size() && c < last_sizes_.size(); ++c) {
        columns[c].data->values.reserve(last_sizes_[c] + last_sizes_[c] / 8);
        columns[c].data->offsets.reserve(last_rows_ + last_rows_ / 8 + 1);
    }
    // The first batch: room for a fair share of the block each, which
    // costs address space only until it is written.
    if (last_sizes_.empty())
        for (csv::text_column & column : columns)
            column.data->values.reserve(2 * block_size_ / columns.size() + 64);
    return columns;
}

// The block is read into memory first; the rows after the pieces taken are
// read one by one, which tells where the text goes wrong.
bool arrow_csv_reader::read_pieces_side_by_side(std::vector<csv::text_column> & columns,
                                                std::size_t & consumed, std::int64_t & rows)
{
    const std::size_t wanted = block_size_ - consumed;
    if (wanted < 2 * side_piece_size_) return true;
    while (!at_end_ && filled_ - parsed_ < wanted)
        fill();
    const char * begin = input_.data() + parsed_;
    auto pieces = csv::read_block_pieces(begin, begin + std::min(wanted, filled_ - parsed_), side_piece_size_,
                                         blob_columns_, delimiter_, quote_);
    std::size_t taken = 0;
    while (taken < pieces.size() && pieces[taken].whole && pieces[taken].valid_text)
        ++taken;
    if (taken == 0) return true;
    if (!csv::append_block_pieces({pieces.data(), taken}, columns)) return false;
    for (std::size_t k = 0; k < taken; ++k) {
        for (const auto & [record, too_few] : pieces[k].left_out)
            row_errors_.push_back({row_number_ + record, too_few});
        row_number_ += pieces[k].records;
        rows += pieces[k].rows;
    }
    const auto bytes = static_cast<std::size_t>(pieces[taken - 1].end - begin);
    parsed_ += bytes;
    consumed += bytes;
    return true;
}

void arrow_csv_reader::hand_out_batch(std::vector<csv::text_column> & columns, std::int64_t rows,
                                      std::shared_ptr<formats::arrow::record_batch> & batch)
{
    for (csv::text_column & column : columns)
        column.finish();
    last_rows_ = static_cast<std::size_t>(rows);
    last_sizes_.resize(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
        last_sizes_[c] = columns[c].data->values.size();
    auto next = std::make_shared<formats::arrow::record_batch>();
    next->num_rows = rows;
    next->names = names_;
    next->columns.reserve(columns.size());
    for (csv::text_column & column : columns)
        next->columns.push_back(util::lend_for_reuse(column.data));
    // The arrays of the last two batches may come back for reuse.
    for (std::size_t c = 0; c < columns.size(); ++c)
        handed_out_.emplace_back(c, std::move(columns[c].data));
    if (const std::size_t keep = 2 * columns.size(); handed_out_.size() > keep)
        handed_out_.erase(handed_out_.begin(), handed_out_.end() - static_cast<std::ptrdiff_t>(keep));
    batch = std::move(next);
}

yvo_error_t arrow_csv_reader::read_next(std::shared_ptr<formats::arrow::record_batch> & batch)
{
    using namespace csv;
    if (fd_ < 0) return yvo_e_internal_local;
    failure_.clear();
    try {
        std::vector<text_column> columns = make_batch_columns();
        std::array<bool, 256> ends_cell{};
        for (const char c : {delimiter_, '\n', '\r'})
            ends_cell[static_cast<unsigned char>(c)] = true;
        std::vector<cell_range> cells;
        std::string scratch;
        std::int64_t rows = 0;
        std::size_t consumed = 0;

        // Most of the block, once the header is behind, read in pieces side
        // by side; then row by row.
        bool side_by_side_tried = false;
        while (consumed < block_size_) {
            if (!side_by_side_tried && !skip_first_row_) {
                side_by_side_tried = true;
                if (!read_pieces_side_by_side(columns, consumed, rows)) return yvo_e_internal_local;
                continue;
            }
            if (parsed_ == filled_ && at_end_) break;
            const char * p = input_.data() + parsed_;
            const record_status status = read_record(p, input_.data() + filled_, at_end_, delimiter_, quote_,
                                                     ends_cell, cells, scratch);
            if (status == record_status::unclosed_quote)
                return fail_at(row_number_ + 1, cells.size() + 1,
                               "Unclosed quote: the file ends inside this quoted cell.");
            if (status == record_status::incomplete) {
                fill();
                continue;
            }
            const auto length = static_cast<std::size_t>(p - (input_.data() + parsed_));
            if (!util::is_valid_utf8(std::string_view{input_.data() + parsed_, length}))
                return fail_at(row_number_ + 1, std::max<std::size_t>(first_invalid_cell(cells, scratch), 1),
                               "Invalid UTF-8 text.");
            parsed_ += length;
            consumed += length;
            ++row_number_;
            if (skip_first_row_) {
                skip_first_row_ = false;
                continue;
            }
            // An empty line is no row.
            if (cells.size() == 1 && cells[0].size == 0 && !cells[0].in_scratch) continue;
            if (cells.size() != columns.size()) {
                row_errors_.push_back({row_number_, cells.size() <= columns.size()});
                continue;
            }
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::string_view text = cell_text(cells[i], scratch);
                if (columns[i].data->values.size() + text.size() >
                    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                    return fail_at(row_number_, i + 1,
                                   "The column's text in one batch would exceed 2147483647 bytes.");
                if (blob_columns_[i])
                    columns[i].append_blob(text.data(), text.size());
                else
                    columns[i].append(text.data(), text.size());
            }
            ++rows;
        }
        if (rows == 0 && parsed_ == filled_ && at_end_) {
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
    errors.swap(row_errors_);
    return errors;
}

} // namespace yvo::query
