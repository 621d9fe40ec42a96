#pragma once

// The import reader of delimited text (CSV and TSV): column names from the
// file's first line or, without a header, from the target table; then the
// rows as batches of text columns. Quotes open only at a cell's start and a
// doubled quote inside them is one quote; a quoted cell keeps its bytes, an
// unquoted one loses the spaces and tabs at its ends; a cell bound for a blob
// column gives the bytes of its \x text form (blob_text.hpp); CR, LF and CRLF end rows (also
// inside no quotes only); a leading byte-order mark is skipped; invalid
// UTF-8 fails the read. Rows whose cell count differs from the column count
// are left out and reported.

#include "formats/import_reader.hpp"
#include "records/tables/column_info.hpp"
#include "util/mapped_allocator.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::query {

namespace csv {
struct text_column;
}

using import_table_columns = std::map<std::string, kernel::column_info, std::less<>>;

class arrow_csv_reader final : public import_reader
{
  public:
    // Input read per batch.
    static constexpr std::size_t default_block_size = 10 * 1024 * 1024;
    // Input read per call of read().
    static constexpr std::size_t read_piece_size = 1024 * 1024;
    // Once the header is read, most of a block is read in pieces of about
    // this size side by side on the oneTBB workers (csv_block_pieces.hpp).
    static constexpr std::size_t default_side_piece_size = 512 * 1024;

    explicit arrow_csv_reader(std::size_t block_size = default_block_size,
                              std::size_t side_piece_size = default_side_piece_size) noexcept;
    ~arrow_csv_reader() override;
    arrow_csv_reader(const arrow_csv_reader &) = delete;
    arrow_csv_reader & operator=(const arrow_csv_reader &) = delete;

    // yvo_e_invalid_argument when the header line cannot be read (an empty
    // file), holds an unclosed quoted name, or the file is Parquet (its
    // message says to read it as such); yvo_e_internal_local when the path
    // is not a regular file that can be read.
    yvo_error_t open(const std::string & path, char delimiter, char quote, bool header,
                     const import_table_columns & columns);

    import_file_kind kind() const override { return import_file_kind::csv; }
    std::span<const std::string> schema() const override { return names_; }
    yvo_error_t read_next(std::shared_ptr<formats::arrow::record_batch> & batch) override;
    row_error_list consume_row_errors() override;
    // An unclosed quote or text that is not UTF-8: the row (counted as the
    // row errors are) and the column where it was met.
    std::string_view failure() const noexcept override { return failure_; }

    // The names of a header line (without its line end).
    static yvo_error_t split_header(std::string_view line, char delimiter, char quote,
                                    std::vector<std::string> & names);

    // Spaces and horizontal tabs off both ends.
    static std::string_view trim(std::string_view text) noexcept;

  private:
    // Reads more of the file after the unparsed bytes; false at its end.
    bool fill();
    // Fails the read, saying where: the row as row errors count it, the
    // 1-based column.
    yvo_error_t fail_at(std::int64_t row, std::size_t column, std::string_view what);
    // The text columns of the next batch, sized from the batch before (or,
    // for the first, a fair share of the block each).
    std::vector<csv::text_column> make_batch_columns();
    // Reads most of what is left of the block in pieces side by side, the
    // pieces up to the first one that is not whole or not UTF-8; adds their
    // rows to `rows` and their bytes to `consumed`. False when the read
    // fails.
    bool read_pieces_side_by_side(std::vector<csv::text_column> & columns, std::size_t & consumed,
                                  std::int64_t & rows);
    // Ends the batch: its columns finished and handed out in `batch`, kept
    // for reuse with those of the batch before.
    void hand_out_batch(std::vector<csv::text_column> & columns, std::int64_t rows,
                        std::shared_ptr<formats::arrow::record_batch> & batch);
    // An empty text array: a released one of an earlier batch, else a new one.
    std::shared_ptr<formats::arrow::array_data> empty_text_array(std::size_t column);
    void close() noexcept;

    std::size_t block_size_;
    std::size_t side_piece_size_;
    int fd_ = -1;
    bool at_end_ = false;
    bool skip_first_row_ = false;
    char delimiter_ = ',';
    char quote_ = '"';
    std::vector<std::string> names_;
    // Per file column: 1 when the table column it is bound for is a blob
    // column, whose cells are read from their text form.
    std::vector<std::uint8_t> blob_columns_;
    row_error_list row_errors_;
    std::string failure_;
    // Grows to a block and more (16 MiB for the default block), filled on
    // IMPORT's reading thread: mapped, so that its pages leave the process
    // with the reader rather than stay in that thread's C heap.
    std::vector<char, util::mapped_allocator<char>> input_;
    std::size_t parsed_ = 0;
    std::size_t filled_ = 0;
    // Rows met so far, the header included: the number of the next row.
    std::int64_t row_number_ = 0;
    // The rows and column bytes of the last batch.
    std::size_t last_rows_ = 0;
    std::vector<std::size_t> last_sizes_;
    // The arrays of the last batches handed out, oldest first.
    std::vector<std::pair<std::size_t, std::shared_ptr<formats::arrow::array_data>>> handed_out_;
};

} // namespace yvo::query
