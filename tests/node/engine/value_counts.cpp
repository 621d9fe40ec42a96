#include "node/engine/value_counts.hpp"

#include "node/stores/stored_columns.hpp"
#include "node/wire_bytes.hpp"

#include "records/aggregation/partial_result.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <variant>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace value_counting {

template <typename Map> char alternative_index()
{
    return static_cast<char>(aggregation::partial_result{Map{}}.index());
}

// An entry's first eight bytes are its key's little-endian word.
std::uint64_t byte_order_key(std::uint64_t word) noexcept
{
    return std::byteswap(word);
}

bool is_nan_word(std::uint64_t word) noexcept
{
    return std::isnan(std::bit_cast<double>(word));
}

// Sorts `keys` by their top bits into runs, then each run alone: the top
// byte of an entry is its value's lowest, so that a group's runs mostly hold
// a value or two, and a sort of every value took most of the node's time.
void sort_keys(std::vector<std::uint64_t> & keys, std::vector<std::uint64_t> & sorted)
{
    constexpr unsigned run_bits = 6;
    constexpr std::size_t runs = std::size_t{1} << run_bits;
    constexpr std::size_t sorted_whole_below = 32;
    constexpr std::ptrdiff_t inserted_up_to = 16;
    if (keys.size() < sorted_whole_below) return std::sort(keys.begin(), keys.end());
    const auto run_of = [](std::uint64_t key) { return static_cast<std::size_t>(key >> (64 - run_bits)); };
    std::array<std::size_t, runs + 1> starts{};
    for (const std::uint64_t key : keys)
        ++starts[run_of(key) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    sorted.resize(keys.size());
    std::array<std::size_t, runs> next{};
    std::copy_n(starts.begin(), runs, next.begin());
    for (const std::uint64_t key : keys)
        sorted[next[run_of(key)]++] = key;
    for (std::size_t run = 0; run < runs; ++run) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(starts[run]);
        const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(starts[run + 1]);
        if (last - first > inserted_up_to) {
            std::sort(first, last);
            continue;
        }
        for (auto at = first; at < last; ++at) {
            const std::uint64_t key = *at;
            auto hole = at;
            for (; hole != first && key < *std::prev(hole); --hole)
                *hole = *std::prev(hole);
            *hole = key;
        }
    }
    keys.swap(sorted);
}

} // namespace value_counting

bool value_counts_writer::writes(aggregation_type type, value_kind kind) noexcept
{
    const bool counted = type == aggregation_type::distinct_count || type == aggregation_type::median ||
                         type == aggregation_type::histogram;
    return counted && (kind == value_kind::doubles || kind == value_kind::integers);
}

void value_counts_writer::add(const stored_column * column, std::size_t row)
{
    if (is_null_cell(column, row)) return;
    // Only number cells stand for numbers: times and bytes count as nothing.
    const bool real = column->kind == protocol::ts::column_kind::double_;
    if (!real && column->kind != protocol::ts::column_kind::int64) return;
    const std::int64_t word = column->words[row];
    if (kind_ == value_kind::doubles) {
        double value = real ? std::bit_cast<double>(word) : static_cast<double>(word);
        // One entry for -0.0 and 0.0.
        if (value == 0.0) value = 0.0;
        keys_.push_back(value_counting::byte_order_key(std::bit_cast<std::uint64_t>(value)));
        return;
    }
    std::int64_t value = word;
    if (real) {
        // A double counts as an integer where it is one.
        const double number = std::bit_cast<double>(word);
        if (std::trunc(number) != number || std::fabs(number) >= 9.2e18) return;
        value = static_cast<std::int64_t>(number);
    }
    keys_.push_back(value_counting::byte_order_key(static_cast<std::uint64_t>(value)));
}

void value_counts_writer::append_to(std::string & out)
{
    if (keys_.empty()) {
        out += static_cast<char>(aggregation::partial_result{}.index());
        return;
    }
    static const char doubles_index = value_counting::alternative_index<frequency_map<double>>();
    static const char integers_index = value_counting::alternative_index<frequency_map<std::int64_t>>();
    value_counting::sort_keys(keys_, sorted_);
    // A NaN never meets another key: each is an entry of its own.
    const bool doubles = kind_ == value_kind::doubles;
    const auto own_entry = [doubles](std::uint64_t key) {
        return doubles && value_counting::is_nan_word(std::byteswap(key));
    };
    std::size_t entries = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (i == 0 || keys_[i] != keys_[i - 1] || own_entry(keys_[i])) ++entries;
    // Written in place: an entry is eight bytes and a varint of at most ten.
    const std::size_t begin = out.size();
    out.resize(begin + 1 + 10 + keys_.size() * 18);
    char * at = out.data() + begin;
    *at++ = doubles ? doubles_index : integers_index;
    at = put_varint(at, entries);
    for (std::size_t i = 0; i < keys_.size();) {
        std::size_t end = i + 1;
        if (!own_entry(keys_[i]))
            while (end < keys_.size() && keys_[end] == keys_[i])
                ++end;
        at = put_word(at, std::byteswap(keys_[i]));
        at = put_varint(at, end - i);
        i = end;
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    keys_.clear();
}

} // namespace yvo::test_node
