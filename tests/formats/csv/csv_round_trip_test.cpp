// What COPY's writer writes in its quoted form, the import reader reads back
// cell for cell: delimiters, doubled quotes, line feeds, CR LF and lone CRs
// inside quotes, tabs, characters of two to four bytes, and empty cells for
// NULL, in CSV and TSV, whole or in blocks and pieces read side by side.

#include "formats/csv/csv_import_reader.hpp"
#include "formats/csv/csv_output.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::query;

const std::vector<std::string> values{
    "plain",
    "a,b",
    "say \"hi\"",
    "\"",
    "line\nbreak",
    "two\r\nlines",
    "cr\ronly",
    "tab\there",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    "",
    "\"quoted\", with\r\n\"everything\"\n",
};

struct scratch_file
{
    std::filesystem::path path;

    explicit scratch_file(const std::string & content)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "yvo-csv-trip-XXXXXX").string();
        ::close(::mkstemp(pattern.data()));
        path = pattern;
        std::ofstream{path, std::ios::binary} << content;
    }
    ~scratch_file()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Rows of two columns: the row's number, and a value of the list (its
// first column's text), rows enough to span many blocks; or, `alone`, of the
// value's column only.
std::string written(const ast::file_format_args & format, std::size_t rows, bool alone = false)
{
    std::vector<std::string> numbers;
    std::vector<yvo_string_t> texts;
    for (std::size_t r = 0; r < rows; ++r)
        numbers.push_back(std::to_string(r));
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string & value = values[r % values.size()];
        texts.push_back({value.data(), value.size()});
    }
    std::vector<yvo_string_t> number_texts;
    for (const std::string & number : numbers)
        number_texts.push_back({number.data(), number.size()});
    std::vector<column_writer> writers;
    if (!alone) {
        writers.emplace_back("n", format);
        writers.back().set_column(number_texts.data(), rows);
    }
    writers.emplace_back("v", format);
    writers.back().set_column(texts.data(), rows);
    csv_buffer out;
    write_header(out, writers, format);
    for (std::size_t r = 0; r < rows; ++r)
        write_row(out, writers, r, format);
    return {out.data(), out.size()};
}

TEST(csv_round_trip, the_quoted_form_reads_back_cell_for_cell)
{
    constexpr std::size_t rows = 2000;
    const ast::file_format_args csv{};
    const ast::file_format_args tsv{ast::file_format::tsv, '\t', '"', '\\', true};
    for (const ast::file_format_args & format : {csv, tsv}) {
        const scratch_file file{written(format, rows)};
        for (const auto & [block, piece] :
             {std::pair<std::size_t, std::size_t>{arrow_csv_reader::default_block_size,
                                                  arrow_csv_reader::default_side_piece_size},
              {4096, 64},
              {300, 16}}) {
            SCOPED_TRACE(testing::Message() << (format.delimiter == '\t' ? "TSV" : "CSV") << ", blocks of "
                                            << block << ", pieces of " << piece);
            arrow_csv_reader reader{block, piece};
            ASSERT_EQ(reader.open(file.path, format.delimiter, format.quote, true, {}), yvo_e_ok);
            ASSERT_EQ(reader.schema().size(), 2u);
            EXPECT_EQ(reader.schema()[1], "v");
            std::size_t row = 0;
            for (;;) {
                std::shared_ptr<yvo::formats::arrow::record_batch> batch;
                ASSERT_EQ(reader.read_next(batch), yvo_e_ok) << reader.failure();
                if (!batch) break;
                const auto cell = [&](std::size_t column, std::int64_t r) {
                    const auto & data = *batch->columns[column];
                    return std::string(reinterpret_cast<const char *>(data.values.data()) + data.offsets[r],
                                       static_cast<std::size_t>(data.offsets[r + 1] - data.offsets[r]));
                };
                for (std::int64_t r = 0; r < batch->num_rows; ++r, ++row) {
                    ASSERT_EQ(cell(0, r), std::to_string(row));
                    ASSERT_EQ(cell(1, r), values[row % values.size()]) << "row " << row;
                }
            }
            EXPECT_EQ(row, rows);
            EXPECT_TRUE(reader.consume_row_errors().empty());
        }
    }
}

// A row of one empty cell (an empty text, a NULL) is a quoted empty cell,
// not an empty line, which the reader, as most CSV readers, passes over as
// no row: every row of a column written alone comes back.
TEST(csv_round_trip, a_column_written_alone_keeps_its_rows_of_empty_cells)
{
    constexpr std::size_t rows = 300;
    const ast::file_format_args csv{};
    const ast::file_format_args tsv{ast::file_format::tsv, '\t', '"', '\\', true};
    for (const ast::file_format_args & format : {csv, tsv}) {
        SCOPED_TRACE(format.delimiter == '\t' ? "TSV" : "CSV");
        const scratch_file file{written(format, rows, true)};
        arrow_csv_reader reader{4096, 64};
        ASSERT_EQ(reader.open(file.path, format.delimiter, format.quote, true, {}), yvo_e_ok);
        ASSERT_EQ(reader.schema().size(), 1u);
        std::size_t row = 0;
        for (;;) {
            std::shared_ptr<yvo::formats::arrow::record_batch> batch;
            ASSERT_EQ(reader.read_next(batch), yvo_e_ok) << reader.failure();
            if (!batch) break;
            const auto & data = *batch->columns[0];
            for (std::int64_t r = 0; r < batch->num_rows; ++r, ++row)
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(data.values.data()) + data.offsets[r],
                                      static_cast<std::size_t>(data.offsets[r + 1] - data.offsets[r])),
                          values[row % values.size()])
                    << "row " << row;
        }
        EXPECT_EQ(row, rows);
    }
}

} // namespace YVO_FILE_ID
