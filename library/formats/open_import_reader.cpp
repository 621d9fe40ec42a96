#include "formats/open_import_reader.hpp"

#include "formats/parquet/parquet_reader.hpp"

namespace yvo::query {

yvo_error_t open_import_reader(const ast::file_format_args & format, const std::string & path,
                               const import_table_columns & columns, std::unique_ptr<import_reader> & reader)
{
    if (format.format == ast::file_format::parquet) {
        auto parquet = std::make_unique<arrow_parquet_reader>();
        const yvo_error_t code = parquet->open(path);
        reader = std::move(parquet);
        return code;
    }
    auto text = std::make_unique<arrow_csv_reader>();
    const yvo_error_t code = text->open(path, format.delimiter, format.quote, format.has_header, columns);
    reader = std::move(text);
    return code;
}

} // namespace yvo::query
