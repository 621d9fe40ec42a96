#include "formats/parquet/parquet_reader.hpp"

#include "formats/arrow/builders.hpp"
#include "formats/parquet/file_reader.hpp"
#include "formats/parquet/format_error.hpp"

#include <new>

#include <fmt/format.h>

namespace yvo::query {

namespace {

// Runs `step`, turning its failure into the reader's codes: running out of
// memory, or an internal failure for everything else; the text is kept for
// last_error().
template <typename Step> yvo_error_t guarded(std::string & last_error, Step && step) noexcept
{
    try {
        last_error.clear();
        step();
        return 0;
    } catch (const std::bad_alloc &) {
        last_error = "out of memory";
        return yvo_e_no_memory_local;
    } catch (const formats::arrow::status_error & e) {
        last_error = e.what();
        return e.code() == formats::arrow::status_code::out_of_memory ? yvo_e_no_memory_local
                                                                      : yvo_e_internal_local;
    } catch (const std::exception & e) {
        last_error = e.what();
        return yvo_e_internal_local;
    } catch (...) {
        last_error = "unknown failure";
        return yvo_e_internal_local;
    }
}

} // namespace

arrow_parquet_reader::arrow_parquet_reader() = default;
arrow_parquet_reader::~arrow_parquet_reader() = default;

yvo_error_t arrow_parquet_reader::open(const std::string & path)
{
    file_.reset();
    names_.clear();
    formats_.clear();
    path_ = path;
    return guarded(last_error_, [&] {
        auto file = std::make_unique<formats::parquet::file_reader>(formats::parquet::open_file_source(path));
        names_.reserve(file->columns().size());
        formats_.reserve(file->columns().size());
        for (const auto & column : file->columns()) {
            names_.push_back(column.name);
            formats_.push_back(column.format);
        }
        file_ = std::move(file);
    });
}

yvo_error_t arrow_parquet_reader::read_next(std::shared_ptr<formats::arrow::record_batch> & batch)
{
    if (!file_) {
        last_error_ = "no Parquet file is open";
        return yvo_e_internal_local;
    }
    const yvo_error_t code = guarded(last_error_, [&] {
        // Row groups of no rows give no batch: an empty batch would read as
        // nothing more to come.
        std::shared_ptr<formats::arrow::record_batch> next;
        do
            next = file_->read_row_group();
        while (next && next->num_rows == 0);
        batch = std::move(next);
    });
    // The statement's message names the file; the reason names the row
    // group, the column and the page.
    if (code != 0) last_error_ = fmt::format("Failed to read '{}': {}", path_, last_error_);
    return code;
}

} // namespace yvo::query
