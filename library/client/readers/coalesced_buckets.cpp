#include "client/readers/coalesced_buckets.hpp"

#include "time/row_time.hpp"
#include "util/buffer.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <variant>

namespace yvo::client::detail {

namespace {

using protocol::ts::bulk_reply::byte_value;
using protocol::ts::bulk_reply::byte_values;
using protocol::ts::bulk_reply::decoded_bucket;
using protocol::ts::bulk_reply::decoded_values;
using protocol::ts::bulk_reply::packed_values;

std::size_t rows_of(const decoded_bucket & bucket) noexcept
{
    return bucket.time_offsets.size();
}

bool is_small(const decoded_bucket & bucket) noexcept
{
    return rows_of(bucket) < coalesced_bucket_rows;
}

bool same_column_kinds(const decoded_bucket & a, const decoded_bucket & b) noexcept
{
    return a.columns.size() == b.columns.size() &&
           std::equal(a.columns.begin(), a.columns.end(), b.columns.begin(),
                      [](const auto & x, const auto & y) {
                          return x.first == y.first && x.second.index() == y.second.index();
                      });
}

// A row's offset from `base_ms`, which the caller has checked fits 64 bits.
time::wide_ns rebased_offset(std::int64_t base_ms, const decoded_bucket & bucket, std::size_t row) noexcept
{
    return (static_cast<time::wide_ns>(bucket.base_time) - base_ms) * time::ns_per_ms +
           bucket.time_offsets[row];
}

bool offsets_fit(std::int64_t base_ms, const decoded_bucket & bucket) noexcept
{
    constexpr time::wide_ns low = std::numeric_limits<std::int64_t>::min();
    constexpr time::wide_ns high = std::numeric_limits<std::int64_t>::max();
    for (std::size_t r = 0; r < rows_of(bucket); ++r) {
        const time::wide_ns offset = rebased_offset(base_ms, bucket, r);
        if (offset < low || offset > high) return false;
    }
    return true;
}

std::size_t value_width(const decoded_values & values) noexcept
{
    return std::visit(
        []<typename V>(const V &) -> std::size_t {
            if constexpr (std::is_same_v<V, byte_values>)
                return sizeof(byte_value);
            else
                return sizeof(decltype(std::declval<const V &>()[0]));
        },
        values);
}

// The bytes of a run's column `k`, and how many of its values end in a zero.
// The bytes are the values' own sizes, which the copy writes: the block is
// sized by what is copied into it.
std::pair<std::size_t, std::size_t> byte_totals(std::span<const decoded_bucket> run, std::size_t k)
{
    std::size_t bytes = 0;
    std::size_t zero_ended = 0;
    for (const auto & bucket : run) {
        const auto & values =
            std::get<0>(std::next(bucket.columns.begin(), static_cast<std::ptrdiff_t>(k))->second);
        for (std::size_t r = 0; r < values.size(); ++r)
            bytes += values[r].size;
        zero_ended += values.zero_ended;
    }
    return {bytes, zero_ended};
}

// A place of a row among a run's buckets: (bucket, row).
using row_place = std::pair<std::uint32_t, std::uint32_t>;

// Calls `visit(bucket, row)` for each row of `run`, in `order` when it is
// given, else bucket after bucket.
template <typename Visit>
void for_each_row(std::span<const decoded_bucket> run, std::span<const row_place> order, Visit && visit)
{
    if (!order.empty()) {
        for (const auto & [b, r] : order)
            visit(run[b], r);
        return;
    }
    for (const auto & bucket : run)
        for (std::size_t r = 0; r < rows_of(bucket); ++r)
            visit(bucket, r);
}

template <std::size_t Alternative> const auto & column_of(const decoded_bucket & bucket, std::size_t k)
{
    return std::get<Alternative>(std::next(bucket.columns.begin(), static_cast<std::ptrdiff_t>(k))->second);
}

// One bucket holding the rows of `run` (in `order`, or bucket after bucket),
// in one block: the byte values' arrays first (aligned for the flat
// interface's records, which a block may hand out as they are), then the
// offsets, the fixed-width values and the bytes.
decoded_bucket copy_run(std::span<const decoded_bucket> run, std::size_t rows,
                        std::span<const row_place> order)
{
    const decoded_bucket & first = run.front();
    const std::size_t columns = first.columns.size();
    std::vector<std::pair<std::size_t, std::size_t>> totals(columns);
    std::size_t arrays = 0;
    std::size_t fixed = 0;
    std::size_t bytes = 0;
    std::size_t k = 0;
    for (const auto & [index, values] : first.columns) {
        if (values.index() == 0) {
            totals[k] = byte_totals(run, k);
            arrays += rows * sizeof(byte_value);
            bytes += totals[k].first;
        } else {
            fixed += rows * value_width(values);
        }
        ++k;
    }
    constexpr std::size_t alignment = alignof(byte_value);
    auto block =
        std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{},
                                     alignment - 1 + arrays + rows * sizeof(std::int64_t) + fixed + bytes);
    const auto address = reinterpret_cast<std::uintptr_t>(block->data());
    std::uint8_t * at = block->data() + ((alignment - address % alignment) % alignment);
    std::uint8_t * const array_start = at;
    std::uint8_t * offsets = array_start + arrays;
    std::uint8_t * values_at = offsets + rows * sizeof(std::int64_t);
    std::uint8_t * bytes_at = values_at + fixed;

    decoded_bucket out;
    out.base_time = first.base_time;
    out.time_offsets = {offsets, rows};
    for_each_row(run, order, [&](const decoded_bucket & bucket, std::size_t r) {
        const auto offset = static_cast<std::int64_t>(rebased_offset(first.base_time, bucket, r));
        std::memcpy(offsets, &offset, sizeof offset);
        offsets += sizeof offset;
    });

    out.columns.reserve(columns);
    k = 0;
    for (const auto & [index, kind] : first.columns) {
        if (kind.index() == 0) {
            auto * written = reinterpret_cast<byte_value *>(at);
            at += rows * sizeof(byte_value);
            std::size_t row = 0;
            for_each_row(run, order, [&](const decoded_bucket & bucket, std::size_t r) {
                const byte_value & value = column_of<0>(bucket, k)[r];
                if (value.size == 0) {
                    written[row++] = {};
                    return;
                }
                std::memcpy(bytes_at, value.data, value.size);
                written[row++] = {bytes_at, value.size};
                bytes_at += value.size;
            });
            out.columns.add(index, byte_values{std::shared_ptr<byte_value[]>(block, written), rows,
                                               totals[k].first, totals[k].second});
        } else {
            const std::size_t width = value_width(kind);
            std::uint8_t * const start = values_at;
            if (order.empty()) {
                for (const auto & bucket : run)
                    std::visit(
                        [&]<typename V>(const V & values) {
                            if constexpr (!std::is_same_v<V, byte_values>) {
                                values.copy_to(values_at, 0, values.size());
                                values_at += values.size() * width;
                            }
                        },
                        std::next(bucket.columns.begin(), static_cast<std::ptrdiff_t>(k))->second);
            } else {
                for (const row_place & place : order)
                    std::visit(
                        [&]<typename V>(const V & values) {
                            if constexpr (!std::is_same_v<V, byte_values>) {
                                values.copy_to(values_at, place.second, 1);
                                values_at += width;
                            }
                        },
                        std::next(run[place.first].columns.begin(), static_cast<std::ptrdiff_t>(k))->second);
            }
            decoded_values copied = kind;
            std::visit(
                [&]<typename V>(V & values) {
                    if constexpr (!std::is_same_v<V, byte_values>) values = {start, rows};
                },
                copied);
            out.columns.add(index, std::move(copied));
        }
        ++k;
    }
    out.columns.seal();
    out.owner = std::move(block);
    return out;
}

// Whether the rows of `run` read in time order bucket after bucket.
bool run_in_time_order(std::span<const decoded_bucket> run)
{
    bool any = false;
    std::int64_t last = 0;
    for (const auto & bucket : run)
        for (std::size_t r = 0; r < rows_of(bucket); ++r) {
            const std::int64_t offset = bucket.time_offsets[r];
            if (any && offset < last) return false;
            last = offset;
            any = true;
        }
    return true;
}

} // namespace

void coalesce_small_buckets(std::vector<decoded_bucket> & buckets)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < buckets.size();) {
        if (!is_small(buckets[i])) {
            if (kept != i) buckets[kept] = std::move(buckets[i]);
            ++kept;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t rows = rows_of(buckets[i]);
        while (end < buckets.size() && is_small(buckets[end]) &&
               rows + rows_of(buckets[end]) <= coalesced_run_rows &&
               same_column_kinds(buckets[i], buckets[end]) &&
               offsets_fit(buckets[i].base_time, buckets[end])) {
            rows += rows_of(buckets[end]);
            ++end;
        }
        decoded_bucket copied = copy_run(std::span{buckets}.subspan(i, end - i), rows, {});
        buckets[kept++] = std::move(copied);
        i = end;
    }
    buckets.erase(buckets.begin() + static_cast<std::ptrdiff_t>(kept), buckets.end());
}

void merge_shard_parts(std::vector<decoded_bucket> & buckets, const present_bucket_owner & owner)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < buckets.size();) {
        std::size_t end = i + 1;
        while (end < buckets.size() && buckets[end].base_time == buckets[i].base_time &&
               same_column_kinds(buckets[i], buckets[end]))
            ++end;
        const auto run = std::span{buckets}.subspan(i, end - i);
        if (run.size() > 1)
            put_present_parts_last(run, run.front().base_time, owner,
                                   [](const decoded_bucket & part) { return part.answered_by; });
        if (run.size() < 2 || run_in_time_order(run)) {
            for (; i < end; ++i, ++kept)
                if (kept != i) buckets[kept] = std::move(buckets[i]);
            continue;
        }
        std::vector<row_place> order;
        for (std::size_t b = 0; b < run.size(); ++b)
            for (std::size_t r = 0; r < rows_of(run[b]); ++r)
                order.emplace_back(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(r));
        std::ranges::stable_sort(order, [&run](const row_place & x, const row_place & y) {
            return run[x.first].time_offsets[x.second] < run[y.first].time_offsets[y.second];
        });
        decoded_bucket merged = copy_run(run, order.size(), order);
        buckets[kept++] = std::move(merged);
        i = end;
    }
    buckets.erase(buckets.begin() + static_cast<std::ptrdiff_t>(kept), buckets.end());
}

} // namespace yvo::client::detail
