#pragma once

// A group's partial result while the replies fold into it, in the fewest
// bytes that hold it exactly for the results most groups have: the count of
// a count, and the values with their counts of a distinct count, median or
// histogram whose group met few values so far: one in the state itself, up
// to `most_values_held_small` in an array of their own (the frequency map of
// even one value is a map's table of 29 slots, some 512 bytes, for 24; of
// ten, 160 bytes in the array). Any other result is held whole elsewhere,
// and the state says where.
//
// Folding a result into a compact state is the aggregation's merge of the
// results they stand for, exactly: a count adds up (wrapping); the values
// of two frequency maps merge as the map merge does (the larger one is
// copied, the newer one when both hold as many, and the other's values are
// looked up in it: of two values equal under the map's key equality, the
// copied one's stays, as the sign of a zero; a NaN never meets another),
// their counts adding up. A map that counts nothing in all gives way whole
// in the aggregation's merge, and so does a map of more values than the
// array holds: those go through the aggregation's own merge.

#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace yvo::query::detail {

template <typename T> struct one_value_count
{
    T value{};
    // Never 0: a map whose values count 0 gives way whole in a merge.
    std::uint64_t count = 0;
};

inline constexpr std::size_t most_values_held_small = 16;

// Two to most_values_held_small values with their counts, in no order, in
// an array of exactly their number from the scalable allocator; the
// counts add up to anything but 0.
template <typename T> class few_value_counts
{
  public:
    using entry = std::pair<T, std::uint64_t>;

    few_value_counts() noexcept = default;
    // The entries are moved in.
    explicit few_value_counts(std::span<entry> entries);
    few_value_counts(few_value_counts && other) noexcept
        : entries_{std::exchange(other.entries_, nullptr)}, size_{std::exchange(other.size_, 0)}
    {
    }
    few_value_counts & operator=(few_value_counts && other) noexcept
    {
        if (this != &other) {
            release();
            entries_ = std::exchange(other.entries_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    few_value_counts(const few_value_counts &) = delete;
    few_value_counts & operator=(const few_value_counts &) = delete;
    ~few_value_counts() { release(); }

    std::span<entry> entries() noexcept { return {entries_, size_}; }
    std::span<const entry> entries() const noexcept { return {entries_, size_}; }

  private:
    void release() noexcept;

    entry * entries_ = nullptr;
    std::uint32_t size_ = 0;
};

// Where a group's whole result is kept.
struct whole_result_at
{
    std::uint32_t index = 0;
};

using compact_group_state =
    std::variant<whole_result_at, aggregation::count_result, one_value_count<double>,
                 one_value_count<std::int64_t>, one_value_count<yvo::timespec>,
                 one_value_count<shared_buffer>, few_value_counts<double>, few_value_counts<std::int64_t>,
                 few_value_counts<yvo::timespec>, few_value_counts<shared_buffer>>;

// Which compact forms the results of one aggregation may take.
enum class compact_forms
{
    none,
    count,
    few_values,
};

compact_forms compact_forms_of(aggregation_type type) noexcept;

// The compact state of `result` when `forms` has one for it.
std::optional<compact_group_state> compact_form_of(compact_forms forms,
                                                   const aggregation::partial_result & result);

// Folds `next` into `held` when both have a compact form and so does their
// merge; otherwise returns false and leaves `held` as it was.
bool fold_compact(compact_group_state & held, const aggregation::partial_result & next);

// The partial result a compact state (never a whole_result_at) stands for.
aggregation::partial_result expand_compact(compact_group_state && state);

} // namespace yvo::query::detail
