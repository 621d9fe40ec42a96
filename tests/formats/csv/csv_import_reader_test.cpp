#include "formats/csv/csv_import_reader.hpp"

#include "support/special_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace YVO_FILE_ID {

using namespace yvo::query;

struct csv_file
{
    std::filesystem::path path;

    explicit csv_file(const std::string & content)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "yvo-csv-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        ::close(fd);
        path = pattern;
        std::ofstream{path, std::ios::binary} << content;
    }
    ~csv_file()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Every row of the file, cells joined by '|', over all batches.
struct read_back
{
    yvo_error_t code = yvo_e_ok;
    std::vector<std::string> rows;
    std::vector<row_error_entry> errors;
    std::size_t batches = 0;
};

read_back read_all(arrow_csv_reader & reader)
{
    read_back out;
    for (;;) {
        std::shared_ptr<yvo::formats::arrow::record_batch> batch;
        out.code = reader.read_next(batch);
        for (const auto & error : reader.consume_row_errors())
            out.errors.push_back(error);
        if (out.code != yvo_e_ok || !batch) return out;
        ++out.batches;
        for (std::int64_t r = 0; r < batch->num_rows; ++r) {
            std::string row;
            for (std::size_t c = 0; c < batch->columns.size(); ++c) {
                const auto & column = *batch->columns[c];
                EXPECT_EQ(column.format, "u");
                if (c != 0) row += '|';
                row.append(reinterpret_cast<const char *>(column.values.data()) + column.offsets[r],
                           column.offsets[r + 1] - column.offsets[r]);
            }
            out.rows.push_back(row);
        }
    }
}

const import_table_columns no_columns;

TEST(csv_import_reader, header_names_follow_the_quote_rule)
{
    const struct
    {
        std::string line;
        yvo_error_t code;
        std::vector<std::string> names;
    } cases[] = {
        {"a,\"b,c\" ,d", yvo_e_ok, {"a", "b,c", "d"}},
        {"a, \"b,c\" ,d", yvo_e_ok, {"a", "\"b", "c\"", "d"}},
        {"\"say \"\"hi\"\"\",x", yvo_e_ok, {"say \"hi\"", "x"}},
        {"\"open,x", yvo_e_invalid_argument, {}},
        {" \t ,x", yvo_e_ok, {"", "x"}},
        {",,", yvo_e_ok, {"", "", ""}},
        {"", yvo_e_ok, {""}},
        {"\"a\"b,c", yvo_e_ok, {"ab", "c"}},
    };
    for (const auto & c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(arrow_csv_reader::split_header(c.line, ',', '"', names), c.code) << c.line;
        if (c.code == yvo_e_ok) {
            EXPECT_EQ(names, c.names) << c.line;
        }
    }
}

TEST(csv_import_reader, header_row_is_skipped_and_line_ends_of_every_kind_end_rows)
{
    csv_file file{"\xEF\xBB\xBF$timestamp,a\r\n1,x\r2,\"y\r\nz\"\n\n3,\"q\"\"uote\"\r\n4,last"};
    arrow_csv_reader reader;
    ASSERT_EQ(reader.open(file.path, ',', '"', true, no_columns), yvo_e_ok);
    EXPECT_EQ(std::vector<std::string>(reader.schema().begin(), reader.schema().end()),
              (std::vector<std::string>{"$timestamp", "a"}));
    EXPECT_EQ(reader.kind(), import_file_kind::csv);
    const auto out = read_all(reader);
    EXPECT_EQ(out.code, yvo_e_ok);
    EXPECT_EQ(out.rows, (std::vector<std::string>{"1|x", "2|y\r\nz", "3|q\"uote", "4|last"}));
    EXPECT_TRUE(out.errors.empty());
}

TEST(csv_import_reader, without_header_names_come_from_the_table_by_index_and_the_first_line_is_data)
{
    import_table_columns columns;
    columns["x"].index = 1;
    columns["y"].index = 0;
    csv_file file{"1,2,3\n"};
    arrow_csv_reader reader;
    ASSERT_EQ(reader.open(file.path, ',', '"', false, columns), yvo_e_ok);
    EXPECT_EQ(std::vector<std::string>(reader.schema().begin(), reader.schema().end()),
              (std::vector<std::string>{"$timestamp", "y", "x"}));
    EXPECT_EQ(read_all(reader).rows, std::vector<std::string>{"1|2|3"});
}

TEST(csv_import_reader, rows_of_the_wrong_width_are_left_out_with_their_row_number)
{
    csv_file file{"$timestamp,a,b\n1,2,3\n4,5\n6,7,8,9\n10,11,12\n"};
    arrow_csv_reader reader;
    ASSERT_EQ(reader.open(file.path, ',', '"', true, no_columns), yvo_e_ok);
    const auto out = read_all(reader);
    EXPECT_EQ(out.rows, (std::vector<std::string>{"1|2|3", "10|11|12"}));
    ASSERT_EQ(out.errors.size(), 2u);
    EXPECT_EQ(out.errors[0].row, 3);
    EXPECT_TRUE(out.errors[0].not_enough_cells);
    EXPECT_EQ(out.errors[1].row, 4);
    EXPECT_FALSE(out.errors[1].not_enough_cells);
}

TEST(csv_import_reader, rows_cut_by_the_block_end_are_read_whole_over_many_batches)
{
    std::string text = "$timestamp;v\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        text += std::to_string(i) + ";\"value " + std::to_string(i) + "\n;\"\"\"\n";
        expected.push_back(std::to_string(i) + "|value " + std::to_string(i) + "\n;\"");
    }
    csv_file file{text};
    arrow_csv_reader reader{64};
    ASSERT_EQ(reader.open(file.path, ';', '"', true, no_columns), yvo_e_ok);
    const auto out = read_all(reader);
    EXPECT_EQ(out.code, yvo_e_ok);
    EXPECT_EQ(out.rows, expected);
    EXPECT_GT(out.batches, 10u);
}

// Cells are copied with fixed-size moves chosen by their length: every
// length on either side of the 4-, 8- and 16-byte steps must arrive whole,
// plain and quoted, also into the arrays of earlier batches that come back
// for reuse (which still hold other bytes).
TEST(csv_import_reader, cells_of_every_length_around_the_copy_steps_arrive_byte_for_byte)
{
    constexpr int rows = 300;
    for (const std::size_t size : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 33}) {
        for (const bool quoted : {false, true}) {
            std::string text = "$timestamp,v,w\n";
            std::vector<std::string> expected;
            for (int r = 0; r < rows; ++r) {
                // Every byte differs from its neighbours and from the same
                // byte of the rows before.
                std::string cell(size, ' ');
                for (std::size_t i = 0; i < size; ++i)
                    cell[i] = static_cast<char>('!' + (r * 7 + i * 13) % 90);
                std::erase(cell, '"');
                std::replace(cell.begin(), cell.end(), ',', ';');
                cell.resize(size, 'z');
                text += std::to_string(r) + "," + (quoted ? "\"" + cell + "\"" : cell) + ",w\n";
                expected.push_back(std::to_string(r) + "|" + cell + "|w");
            }
            csv_file file{text};
            arrow_csv_reader reader{256};
            ASSERT_EQ(reader.open(file.path, ',', '"', true, no_columns), yvo_e_ok);
            const auto out = read_all(reader);
            EXPECT_EQ(out.code, yvo_e_ok);
            EXPECT_GT(out.batches, 3u);
            ASSERT_EQ(out.rows.size(), expected.size()) << size << (quoted ? " quoted" : "");
            for (std::size_t r = 0; r < expected.size(); ++r)
                ASSERT_EQ(out.rows[r], expected[r])
                    << "cells of " << size << " bytes" << (quoted ? ", quoted" : "") << ", row " << r;
        }
    }
}

// Every batch's rows, its row errors and the code, as a reader gives them.
struct batch_trace
{
    yvo_error_t code = yvo_e_ok;
    std::vector<std::vector<std::string>> batches;
    std::vector<std::pair<std::int64_t, bool>> errors;

    friend bool operator==(const batch_trace &, const batch_trace &) = default;
};

batch_trace trace_batches(const std::string & path, std::size_t block_size, std::size_t piece_size)
{
    arrow_csv_reader reader{block_size, piece_size};
    batch_trace out;
    out.code = reader.open(path, ',', '"', true, no_columns);
    if (out.code != yvo_e_ok) return out;
    for (;;) {
        std::shared_ptr<yvo::formats::arrow::record_batch> batch;
        out.code = reader.read_next(batch);
        for (const auto & error : reader.consume_row_errors())
            out.errors.emplace_back(error.row, error.not_enough_cells);
        if (out.code != yvo_e_ok || !batch) return out;
        auto & rows = out.batches.emplace_back();
        for (std::int64_t r = 0; r < batch->num_rows; ++r) {
            std::string row;
            for (const auto & column : batch->columns) {
                EXPECT_EQ(column->length, batch->num_rows);
                row += '|';
                row.append(reinterpret_cast<const char *>(column->values.data()) + column->offsets[r],
                           column->offsets[r + 1] - column->offsets[r]);
            }
            rows.push_back(row);
        }
    }
}

// A block read in pieces side by side gives the batches, rows, row numbers
// and codes of reading it record by record, wherever the pieces begin:
// inside quoted cells that hold line ends, in empty lines, in rows of the
// wrong width.
TEST(csv_import_reader, blocks_read_in_pieces_give_what_reading_record_by_record_gives)
{
    std::mt19937 random{7};
    const auto cell = [&]() -> std::string {
        switch (random() % 8) {
        case 0:
            return "";
        case 1:
            return "\"quoted, with\nline\r\nends and \"\"quotes\"\"\"";
        case 2:
            return "\"" + std::string(random() % 40, 'q') + "\"tail";
        case 3:
            return std::string(random() % 60, 'x');
        case 4:
            return "\xC3\xA9t\xC3\xA9";
        default:
            return std::to_string(random());
        }
    };
    for (int file = 0; file < 12; ++file) {
        std::string text = "$timestamp,a,b\n";
        for (int r = 0; r < 400; ++r) {
            const int width = random() % 10 == 0 ? 2 + static_cast<int>(random() % 3) * 1 : 3;
            for (int c = 0; c < width; ++c)
                text += (c ? "," : "") + cell();
            switch (random() % 6) {
            case 0:
                text += "\r\n";
                break;
            case 1:
                text += "\n\n";
                break;
            case 2:
                text += "\r";
                break;
            default:
                text += "\n";
                break;
            }
        }
        if (file % 3 == 0) text += "1,2,no line end";
        if (file == 4) text += "\n9,\xC3\x28,bad text\n";
        if (file == 5) text += "\n9,\"never closed\n";
        csv_file csv{text};
        for (const std::size_t block : {300, 1000, 4096, 1 << 20}) {
            const batch_trace expected = trace_batches(csv.path, block, std::size_t{1} << 30);
            for (const std::size_t piece : {7, 16, 64, 200}) {
                const batch_trace pieces = trace_batches(csv.path, block, piece);
                EXPECT_EQ(pieces.code, expected.code) << file << " " << block << " " << piece;
                EXPECT_EQ(pieces.errors, expected.errors) << file << " " << block << " " << piece;
                ASSERT_EQ(pieces.batches.size(), expected.batches.size())
                    << file << " " << block << " " << piece;
                for (std::size_t b = 0; b < expected.batches.size(); ++b)
                    ASSERT_EQ(pieces.batches[b], expected.batches[b])
                        << file << " " << block << " " << piece << " " << b;
            }
        }
        if (file == 4 || file == 5) {
            EXPECT_EQ(trace_batches(csv.path, 1 << 20, 16).code, yvo_e_internal_local);
        }
    }
}

TEST(csv_import_reader, refusals)
{
    arrow_csv_reader reader;
    std::shared_ptr<yvo::formats::arrow::record_batch> batch;
    EXPECT_EQ(reader.read_next(batch), yvo_e_internal_local) << "not opened";

    csv_file empty{""};
    EXPECT_EQ(reader.open(empty.path, ',', '"', true, no_columns), yvo_e_invalid_argument);
    csv_file unclosed{"\"$timestamp,a\n"};
    EXPECT_EQ(reader.open(unclosed.path, ',', '"', true, no_columns), yvo_e_invalid_argument);
    EXPECT_EQ(reader.read_next(batch), yvo_e_internal_local) << "a failed open leaves nothing to read";
    EXPECT_EQ(reader.open(std::filesystem::temp_directory_path(), ',', '"', false, no_columns),
              yvo_e_internal_local)
        << "a directory";

    csv_file invalid{"$timestamp,a\n1,\xC3\x28\n"};
    ASSERT_EQ(reader.open(invalid.path, ',', '"', true, no_columns), yvo_e_ok);
    EXPECT_EQ(read_all(reader).code, yvo_e_internal_local) << "invalid UTF-8 fails the read";

    csv_file open_quote{"$timestamp,a\n1,\"never closed\n"};
    ASSERT_EQ(reader.open(open_quote.path, ',', '"', true, no_columns), yvo_e_ok);
    EXPECT_EQ(read_all(reader).code, yvo_e_internal_local);
}

// A read that fails says at which row (counted as row errors are: the header
// is row 1, a record with line ends inside quotes is one row) and column,
// whether the rows before it were read record by record or side by side.
TEST(csv_import_reader, a_failed_read_names_the_row_and_column)
{
    std::string many_rows = "$timestamp,a,b\n";
    for (int r = 0; r < 300; ++r)
        many_rows += std::to_string(r) + ",\"x\ny\",z\n";
    const struct
    {
        std::string text;
        std::string failure;
    } cases[] = {
        {"$timestamp,a\n1,\xC3\x28\n", "[column 2, row 2] Invalid UTF-8 text."},
        {"$timestamp,a\n1,ok\n\xE3\x28,ok\n", "[column 1, row 3] Invalid UTF-8 text."},
        {"$timestamp,a,b\n1,\"ok\",\"p\xE3\x28\"\n", "[column 3, row 2] Invalid UTF-8 text."},
        {"$timestamp,a\n1,\"never closed\n2,b\n",
         "[column 2, row 2] Unclosed quote: the file ends inside this quoted cell."},
        {"$timestamp,a,b\n1,\"two\nlines\",c\n2,b,\"open\n",
         "[column 3, row 3] Unclosed quote: the file ends inside this quoted cell."},
        {many_rows + "7,\xE3\x28,z\n", "[column 2, row 302] Invalid UTF-8 text."},
        {many_rows + "7,z,\"open\n",
         "[column 3, row 302] Unclosed quote: the file ends inside this quoted cell."},
        {"\xE3,a\n1,b\n", "[column 1, row 1] Invalid UTF-8 text."},
    };
    for (const auto & c : cases) {
        csv_file csv{c.text};
        for (const std::size_t piece : {std::size_t{16}, std::size_t{1} << 30}) {
            arrow_csv_reader reader{1 << 20, piece};
            ASSERT_EQ(reader.open(csv.path, ',', '"', true, no_columns), yvo_e_ok) << c.text;
            EXPECT_EQ(read_all(reader).code, yvo_e_internal_local) << c.failure;
            EXPECT_EQ(reader.failure(), c.failure) << "pieces of " << piece;
        }
    }

    // A file that cannot be opened, or whose header cannot be read, says why.
    arrow_csv_reader reader;
    csv_file empty{""};
    EXPECT_EQ(reader.open(empty.path, ',', '"', true, no_columns), yvo_e_invalid_argument);
    EXPECT_EQ(reader.failure(), "The file is empty: it has no header line.");
    csv_file unclosed{"\"$timestamp,a\n"};
    EXPECT_EQ(reader.open(unclosed.path, ',', '"', true, no_columns), yvo_e_invalid_argument);
    EXPECT_EQ(reader.failure(), "[row 1] Unclosed quote in the header line.");
    const yvo::test::special_files special;
    // A folder of this run's own: nobody makes the missing file there.
    const std::string folder = special.folder();
    for (const std::string & path : special.all()) {
        EXPECT_EQ(reader.open(path, ',', '"', true, no_columns), yvo_e_invalid_argument) << path;
        EXPECT_EQ(reader.failure(), "Cannot read '" + path + "': not a regular file.");
    }
    EXPECT_EQ(reader.open(folder + "/no-such-yvo-file.csv", ',', '"', true, no_columns),
              yvo_e_invalid_argument);
    EXPECT_EQ(reader.failure(),
              "Cannot read '" + folder + "/no-such-yvo-file.csv': No such file or directory.");
    csv_file fine{"$timestamp,a\n1,b\n"};
    ASSERT_EQ(reader.open(fine.path, ',', '"', true, no_columns), yvo_e_ok);
    EXPECT_EQ(read_all(reader).code, yvo_e_ok);
    EXPECT_EQ(reader.failure(), "") << "a success leaves no reason";
}

} // namespace YVO_FILE_ID
