#pragma once

// Finds the rows that two sets of columns both hold: the updated buckets of an
// insert (the first set, rows 0 to first_rows - 1) and a window object's open
// payloads (the second set, the rows after them). The removal pass sorts row
// numbers by `rows_less_by_index`, an exact total order, and groups a run of
// sorted rows by `rows_equivalent`, which lets doubles differ by a relative
// 2^-52. Sorting by the tolerant relation instead would not be a strict weak
// order (it is not transitive) and could leave duplicates apart.

#include "kernel/objects/kernel_column.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "records/tables/ts_column_index.hpp"
#include "util/erase_at_indices.hpp"

#include <boost/container/flat_map.hpp>

#include <compare>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace yvo::kernel {

namespace primitive {

// Three-way comparisons of values, NULLs (and NaN) before everything else.
struct comparator
{
    // Exact: numbers by value, then -0 before +0; every NaN equivalent.
    std::weak_ordering operator()(double a, double b) const noexcept;
    std::weak_ordering operator()(std::int64_t a, std::int64_t b) const noexcept;
    std::weak_ordering operator()(const yvo::timespec & a, const yvo::timespec & b) const noexcept;
    std::weak_ordering operator()(yvo::slice a, yvo::slice b) const noexcept;

    // Equivalence for grouping: doubles within a relative 2^-52, the other
    // kinds as above.
    static bool close(double a, double b) noexcept;
};

class duplicate_eraser
{
  public:
    using payload_map = boost::container::flat_map<ts_column_index, timeseries_payload_variant>;
    using bucket_map = boost::container::flat_map<ts_column_index, updated_bucket>;

    std::uint8_t mode = 0; // 0 disabled, 1 drop from the second set, 2 upsert: drop from the first
    payload_map * payloads = nullptr;
    bucket_map * buckets = nullptr;
    bool timestamps_only = false;
    std::uint64_t first_rows = 0;
    std::uint64_t second_rows = 0;
    ts_column_index first_reference{};
    ts_column_index second_reference{};
    std::vector<ts_column_index> compared;
    std::vector<ts_column_index> padded;

    // The sort order of the removal pass. Throws the map's out_of_range when a
    // compared column is missing from either map.
    bool rows_less_by_index(std::uint64_t i, std::uint64_t j) const;
    bool operator()(std::uint64_t i, std::uint64_t j) const { return rows_less_by_index(i, j); }

    // Whether two rows are copies of each other (doubles within 2^-52).
    bool rows_equivalent(std::uint64_t i, std::uint64_t j) const;

    static std::uint64_t num_rows(const timeseries_payload_variant & payload) noexcept;

    // The removal pass: pads the `padded` open payloads that hold no value
    // to the reference times with NULLs, groups the rows of both sets by
    // time and by value, and erases copies of each group: with mode 1 from
    // the second set, otherwise from the first, as many as the other set
    // holds (so every second-set row retracts at most one first-set row).
    // Throws the map's out_of_range when a named column is missing.
    void remove_duplicates();

    // Removes the points at positions index - offset, from the offsets and,
    // when there are any, the values.
    static void remove_in_column(std::span<const std::uint64_t> indexes, timeseries_payload_variant & payload,
                                 std::uint64_t offset);

  private:
    std::weak_ordering compare_rows(std::uint64_t i, std::uint64_t j, bool exact) const;
};

} // namespace primitive
} // namespace yvo::kernel
