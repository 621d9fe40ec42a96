#include "formats/parquet/parquet_reader.hpp"
#include "query/statement/prerequest.hpp"

namespace yvo::query {

yvo_error_t open_parquet_import(prerequest & prepared, const std::string & path)
{
    auto reader = std::make_unique<arrow_parquet_reader>();
    const yvo_error_t code = reader->open(path);
    // Kept even when the open failed, as the reader the statement tried.
    prepared.parquet_reader = std::move(reader);
    return code;
}

} // namespace yvo::query
