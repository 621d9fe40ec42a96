#pragma once

// The partial result of a distinct count, median or histogram over one
// group's number cells, written from the stored cells themselves: the bytes
// `append_partial_result_bytes(out, partial_aggregate(type, kind, cells))`
// gives for the same cells, without a cell or a map entry made for each
// value. A dashboard's percentiles read every row of a table this way, once.

#include "node/engine/partial_aggregate.hpp"
#include "node/stores/push_store.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::test_node {

class value_counts_writer
{
  public:
    // Whether the writer gives the partial result of `type` over values of
    // `kind`: the frequency maps of doubles and of integers.
    static bool writes(aggregation_type type, value_kind kind) noexcept;

    // `kind` is doubles or integers.
    explicit value_counts_writer(value_kind kind) noexcept : kind_{kind} {}

    // Counts the cell of `row` in `column` (null: the row's shard lacks the
    // column) as the evaluator reads it for `kind`: NULL cells and cells
    // that stand for no value of the kind are left out.
    void add(const stored_column * column, std::size_t row);

    // Appends the partial result of the values added since the last one
    // (the empty result for none) and starts counting again.
    void append_to(std::string & out);

  private:
    value_kind kind_;
    // Each value's map key as the big-endian number of its wire bytes:
    // sorted, they give the entries in the order the node writes them.
    std::vector<std::uint64_t> keys_;
    // Room for sorting them.
    std::vector<std::uint64_t> sorted_;
};

} // namespace yvo::test_node
