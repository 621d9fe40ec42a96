#pragma once

// The recoverable errors of one IMPORT: rows the file reader left out, cells
// that did not convert and rows whose time is missing. The statement's
// MAX_ERRORS bounds them; whatever was collected becomes messages of the
// statement when the sink goes, whether the statement succeeded or not.

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

struct import_row_error
{
    // All bits set when the reader gave no row number.
    std::uint64_t row = std::numeric_limits<std::uint64_t>::max();
    bool not_enough = false;
};

struct cell_error_key
{
    std::uint64_t column = 0;
    std::uint64_t row = 0;

    friend auto operator<=>(const cell_error_key &, const cell_error_key &) = default;
};

struct column_error_entry
{
    std::uint64_t column = 0;
    std::uint64_t row = 0;
    std::string message;
};

class error_sink
{
  public:
    // Never reserves more than this many entries per list up front, so that
    // a huge MAX_ERRORS costs memory only as errors arrive.
    static constexpr std::uint64_t max_reserved = 4096;

    error_sink(std::uint64_t limit, std::vector<std::string> & target);
    ~error_sink();
    error_sink(const error_sink &) = delete;
    error_sink & operator=(const error_sink &) = delete;

    // Each returns true when the limit is now exceeded; the error is kept.
    bool add_row_error(import_row_error error);
    // A second error of the same cell keeps the first text.
    bool add_cell_error(std::uint64_t column, std::uint64_t row, std::string_view text);
    bool add_column_error(std::uint64_t column, std::uint64_t row, std::string message);

    std::uint64_t error_count() const noexcept
    {
        return row_errors_.size() + cell_errors_.size() + column_errors_.size();
    }
    bool exceeded() const noexcept { return max_errors_ < error_count(); }
    // How many more errors the limit lets through: the one after them
    // exceeds it.
    std::uint64_t remaining() const noexcept
    {
        const std::uint64_t count = error_count();
        return count >= max_errors_ ? 0 : max_errors_ - count;
    }

    // Adds the errors of `later` after these, its row errors first, then its
    // cell errors by column and row, then its column errors, as if they had
    // been added here in that order: true at the first that exceeds the
    // limit, and the rest are dropped. `later` is empty afterwards. A batch
    // read while an earlier push is still out keeps its errors in a sink of
    // its own until that push is known to have gone through.
    bool take(error_sink & later);

    // Row errors, then cell errors by column and row, then column errors.
    void flush();

  private:
    std::uint64_t max_errors_;
    std::vector<std::string> & messages_;
    std::vector<import_row_error, tbb::scalable_allocator<import_row_error>> row_errors_;
    boost::container::flat_map<cell_error_key, std::string> cell_errors_;
    std::vector<column_error_entry, tbb::scalable_allocator<column_error_entry>> column_errors_;
};

} // namespace yvo::query
