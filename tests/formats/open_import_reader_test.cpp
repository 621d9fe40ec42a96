// The choice of IMPORT's reader by the file's format: each format gets its
// reader, opened on the file, and a failed open keeps the reader for its
// reason.

#include "formats/open_import_reader.hpp"

#include "formats/support/parquet_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::query::test_support::bytes_t;
using yvo::query::test_support::golden_int64_file;
using yvo::query::test_support::write_temp_file;

bytes_t bytes_of(const std::string & text)
{
    return {text.begin(), text.end()};
}

ast::file_format_args format_of(ast::file_format format, char delimiter = ',')
{
    ast::file_format_args args;
    args.format = format;
    args.delimiter = delimiter;
    return args;
}

TEST(open_import_reader, the_format_chooses_the_reader_and_a_failed_open_keeps_it)
{
    struct row
    {
        const char * name;
        ast::file_format_args format;
        bytes_t file;
        import_file_kind kind;
        yvo_error_t code;
        std::vector<std::string> names;
        std::string failure;
    };
    const row rows[] = {
        {"header.csv",
         format_of(ast::file_format::csv),
         bytes_of("$timestamp,v\n2024-01-01,1\n"),
         import_file_kind::csv,
         yvo_e_ok,
         {"$timestamp", "v"},
         ""},
        {"header.tsv",
         format_of(ast::file_format::tsv, '\t'),
         bytes_of("$timestamp\tv\tw\n"),
         import_file_kind::csv,
         yvo_e_ok,
         {"$timestamp", "v", "w"},
         ""},
        {"empty.csv",
         format_of(ast::file_format::csv),
         {},
         import_file_kind::csv,
         yvo_e_invalid_argument,
         {},
         ""},
        {"golden.parquet",
         format_of(ast::file_format::parquet),
         golden_int64_file,
         import_file_kind::parquet,
         yvo_e_ok,
         {"x"},
         ""},
        {"damaged.parquet",
         format_of(ast::file_format::parquet),
         bytes_of("PAR1 not really a file PAR1"),
         import_file_kind::parquet,
         yvo_e_internal_local,
         {},
         "Parquet footer length runs past the start of the file"},
    };
    const import_table_columns columns;
    for (const row & r : rows) {
        const std::string path = write_temp_file(std::string{"chosen_"} + r.name, r.file);
        std::unique_ptr<import_reader> reader;
        EXPECT_EQ(open_import_reader(r.format, path, columns, reader), r.code) << r.name;
        ASSERT_NE(reader, nullptr) << r.name;
        EXPECT_EQ(reader->kind(), r.kind) << r.name;
        EXPECT_EQ(std::vector<std::string>(reader->schema().begin(), reader->schema().end()), r.names)
            << r.name;
        if (!r.failure.empty()) {
            EXPECT_EQ(reader->failure(), r.failure) << r.name;
        }
        reader.reset();
        std::remove(path.c_str());
    }
}

} // namespace YVO_FILE_ID
