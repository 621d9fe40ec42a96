#pragma once

// The import reader of Parquet files: flat schemas, every column delivered
// as the Arrow array of its logical type.

#include "formats/import_reader.hpp"

#include <memory>
#include <string>
#include <vector>

namespace yvo::formats::parquet {
class file_reader;
}

namespace yvo::query {

class arrow_parquet_reader final : public import_reader
{
  public:
    arrow_parquet_reader();
    ~arrow_parquet_reader() override;

    // Reads the footer of the file at `path` and makes it ready to read.
    // 0, or yvo_e_internal_local for a missing, damaged or unsupported file
    // (nested, LZO-compressed, encrypted), yvo_e_no_memory_local when memory
    // ran out. Starts afresh on every call.
    yvo_error_t open(const std::string & path);

    import_file_kind kind() const override { return import_file_kind::parquet; }
    std::span<const std::string> schema() const override { return names_; }
    std::span<const std::string> column_formats() const override { return formats_; }
    // One row group per batch. A failure's text names the file, then the
    // row group, column and page.
    yvo_error_t read_next(std::shared_ptr<formats::arrow::record_batch> & batch) override;

    // Why the last open or read failed; empty after a success.
    const std::string & last_error() const noexcept { return last_error_; }
    std::string_view failure() const noexcept override { return last_error_; }

  private:
    std::unique_ptr<formats::parquet::file_reader> file_;
    std::vector<std::string> names_;
    std::vector<std::string> formats_;
    std::string path_;
    std::string last_error_;
};

} // namespace yvo::query
