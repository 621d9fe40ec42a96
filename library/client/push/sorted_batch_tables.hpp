#pragma once

// Pushed tables in timestamp order. Tables already in order keep the
// caller's data; the others point to sorted copies of their timestamps and
// column values (blob and string descriptors are copied, never their bytes),
// so the caller's memory must outlive the copy.

#include <yvo/batch_push.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace yvo::client {

class sorted_batch_tables
{
  public:
    sorted_batch_tables() = default;
    sorted_batch_tables(sorted_batch_tables &&) noexcept = default;
    sorted_batch_tables & operator=(sorted_batch_tables &&) noexcept = default;
    sorted_batch_tables(const sorted_batch_tables &) = delete;
    sorted_batch_tables & operator=(const sorted_batch_tables &) = delete;

    std::span<const yvo_exp_batch_push_table_t> tables() const noexcept { return tables_; }

    // `sorted[i]` is true for a table that keeps the caller's data. Called in
    // this order, once each.
    void reserve(std::span<const yvo_exp_batch_push_table_t> tables, std::span<const bool> sorted);
    void copy_info(std::span<const yvo_exp_batch_push_table_t> tables, std::span<const bool> sorted);
    void copy_sort_data(std::span<const yvo_exp_batch_push_table_t> tables, std::span<const bool> sorted);

  private:
    std::vector<yvo_exp_batch_push_table_t> tables_;
    std::vector<yvo_exp_batch_push_column_t> columns_;
    std::vector<yvo_blob_t> blobs_;
    std::vector<yvo_string_t> strings_;
    std::vector<double> doubles_;
    std::vector<std::int64_t> int64s_;
    std::vector<yvo_timespec_t> timespecs_;
};

// Empty when there are no tables or every table is in order.
std::optional<sorted_batch_tables> sort_tables(std::span<const yvo_exp_batch_push_table_t> tables);

// The same, for tables whose order is already known: `in_order[i]` is not 0
// for a table whose rows are in time order (as the push's checks read it).
std::optional<sorted_batch_tables> sort_tables(std::span<const yvo_exp_batch_push_table_t> tables,
                                               std::span<const char> in_order);

} // namespace yvo::client
