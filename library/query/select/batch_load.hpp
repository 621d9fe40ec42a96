#pragma once

// Cuts the work of a SELECT into batch tokens by load: one load unit is one
// shard-sized bucket of one table. Small tables share a token until their
// summed load reaches the low bound, medium ones get a token of their own,
// large ones are split into pieces of at most the desired load, by their
// known shards (the pieces of many short intervals sharing a token up to that
// load) or by time. Whatever the estimates say, the pieces of a
// query interval cover it from its begin to its end, so that no row falls
// between two pieces.

#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/result_code.hpp"
#include "query/statement/prerequest.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string_view>

namespace yvo::query::detail {

using batch_list = std::deque<client::batch_token, tbb::scalable_allocator<client::batch_token>>;
using shard_starts = scalable_vector<base_time_type>;

// A shard size that leaves a table in one piece.
inline constexpr std::int64_t unsplittable_shard = std::numeric_limits<std::int64_t>::max();

// A table's shard size in milliseconds; 0 and sizes beyond the signed range
// mean one bucket without end.
constexpr std::int64_t shard_size_of(std::uint64_t milliseconds) noexcept
{
    if (milliseconds == 0 || milliseconds > static_cast<std::uint64_t>(unsplittable_shard))
        return unsplittable_shard;
    return static_cast<std::int64_t>(milliseconds);
}

struct load_bounds
{
    std::uint64_t low = 1;
    std::uint64_t high = 2;

    friend bool operator==(const load_bounds &, const load_bounds &) = default;
};

// low = max(1, desired / 2), high = max(2, 2 x desired) (wrapping as unsigned).
load_bounds acceptable_load_for(std::uint64_t desired) noexcept;

class policy_batch
{
  public:
    policy_batch(const client::transaction_token & transaction, std::uint64_t desired_load);

    std::uint64_t desired_load() const noexcept { return desired_; }
    load_bounds acceptable_load() const noexcept { return bounds_; }

    // The back token while its load is below the low bound, else a new one.
    client::batch_token & current();
    // A new token at the back; the load placed into it starts at 0.
    client::batch_token & open_token();
    // No further small piece joins the back token.
    void close_current() noexcept { current_load_ = bounds_.high; }
    void add_load(std::uint64_t load) noexcept;

    batch_list & batches() noexcept { return batches_; }
    policy_batch & data() noexcept { return *this; }

    // Builds the piece's message and stages it into `token`; the load counts
    // whatever the outcome.
    template <typename Policy, typename Builder>
    yvo_error_t batch(client::batch_token & token, Policy & policy, std::uint64_t index,
                      const time::interval_list & intervals, std::uint64_t load, Builder && builder)
    {
        const yvo_error_t code = builder(token, policy, index, intervals);
        add_load(load);
        return code;
    }

  private:
    batch_list batches_;
    load_bounds bounds_;
    const client::transaction_token & transaction_;
    std::uint64_t desired_ = 0;
    std::uint64_t current_load_ = 0;
};

// The shards of `shards` (ascending starts) that overlap `range`: those
// starting before its end and ending after its begin.
std::span<const base_time_type> overlapping_shards(std::int64_t shard_size, const shard_starts & shards,
                                                   const time::interval & range) noexcept;

// The pieces of one query interval over a table's known shards, at most
// `per_piece` shards each. They follow each other without gap from the
// interval's begin to its end: the first begins at the interval's begin, each
// ends at the end of its last shard, the last at the interval's end. An
// interval that no known shard overlaps is one piece.
time::interval_list shard_pieces(const time::interval & query, std::int64_t shard_size,
                                 const shard_starts & shards, std::uint64_t per_piece);

// The pieces of one query interval cut by time, for a table with an
// estimated extent but no shard list: `pieces` roughly equal cuts over the
// part of the interval inside the extent, each on the shard grid. The first
// piece begins at the interval's begin and the last ends at its end, also
// before 1970; without a known extent the interval is one piece.
time::interval_list time_pieces(const time::interval & query, const time::interval & extent,
                                std::int64_t shard_size, std::uint64_t pieces);

class policies_batcher : public policy_batch
{
  public:
    policies_batcher(const client::transaction_token & transaction, std::uint64_t desired_load,
                     const time::interval_list & intervals, const table_extent_map & statistics);

    policy_batch & get_batches() noexcept { return *this; }

    // Null when the statistics do not know the table.
    const shard_starts * get_shards(std::string_view table) const;
    // All zero when the statistics do not know the table.
    time::interval estimate_range(std::string_view table) const;
    // The load of a whole table: 1 for an unsplittable table, 100 without
    // shards, else the shards its intervals overlap, at least 1.
    std::uint64_t estimate_buckets(std::int64_t shard_size, const shard_starts * shards) const noexcept;

    // Places one table: into the shared token, a token of its own, or split.
    template <typename Policy, typename Builder>
    yvo_error_t place(Policy & policy, std::uint64_t index, std::int64_t shard_size, Builder && builder)
    {
        const shard_starts * shards = get_shards(policy.name());
        const std::uint64_t estimate = estimate_buckets(shard_size, shards);
        const load_bounds bounds = acceptable_load();
        if (shard_size == unsplittable_shard || (estimate >= bounds.low && estimate < bounds.high))
            return own_token(policy, index, estimate, builder);
        if (estimate < bounds.low) return batch(current(), policy, index, intervals_, estimate, builder);
        if (shards != nullptr && !shards->empty())
            return split_by_shards(policy, index, shard_size, *shards, builder);
        return split_by_intervals(policy, index, shard_size, estimate, builder);
    }

    // The pieces of every query interval, in order, share a token until the
    // next would take its load above the desired one: a token of its own
    // for every interval would cost a round trip to every node per interval,
    // thousands for a weekday filter over decades of small shards.
    template <typename Policy, typename Builder>
    yvo_error_t split_by_shards(Policy & policy, std::uint64_t index, std::int64_t shard_size,
                                const shard_starts & shards, Builder && builder)
    {
        time::interval_list gathered;
        std::uint64_t gathered_load = 0;
        const auto send_gathered = [&]() -> yvo_error_t {
            if (gathered.empty()) return yvo_e_ok;
            const yvo_error_t code = builder(open_token(), policy, index, gathered);
            close_current();
            gathered.clear();
            gathered_load = 0;
            return code;
        };
        for (const time::interval & query : intervals_) {
            for (const time::interval & piece : shard_pieces(query, shard_size, shards, desired_load())) {
                const std::uint64_t load = piece_load(shard_size, shards, piece);
                if (load > desired_load() - gathered_load)
                    if (const yvo_error_t code = send_gathered(); client::is_failure(code)) return code;
                gathered.push_back(piece);
                gathered_load += std::min(load, desired_load());
            }
        }
        return send_gathered();
    }

    template <typename Policy, typename Builder>
    yvo_error_t split_by_intervals(Policy & policy, std::uint64_t index, std::int64_t shard_size,
                                   std::uint64_t table_estimate, Builder && builder)
    {
        const time::interval range = estimate_range(policy.name());
        for (const time::interval & query : intervals_) {
            const std::uint64_t estimate = interval_estimate(query, range, shard_size, table_estimate);
            if (estimate < acceptable_load().low) {
                const time::interval_list whole{query};
                const yvo_error_t code = batch(current(), policy, index, whole, estimate, builder);
                if (client::is_failure(code)) return code;
                continue;
            }
            const std::uint64_t count = std::max<std::uint64_t>(1, estimate / desired_load());
            const time::interval_list pieces = time_pieces(query, range, shard_size, count);
            if (const yvo_error_t code = place_pieces(policy, index, pieces, builder);
                client::is_failure(code))
                return code;
        }
        return yvo_e_ok;
    }

  private:
    template <typename Policy, typename Builder>
    yvo_error_t own_token(Policy & policy, std::uint64_t index, std::uint64_t load, Builder & builder)
    {
        const yvo_error_t code = batch(open_token(), policy, index, intervals_, load, builder);
        close_current();
        return code;
    }

    // One token per piece; the first failure with severity bits stops.
    template <typename Policy, typename Builder>
    yvo_error_t place_pieces(Policy & policy, std::uint64_t index, const time::interval_list & pieces,
                             Builder & builder)
    {
        for (const time::interval & piece : pieces) {
            const time::interval_list one{piece};
            const yvo_error_t code = builder(open_token(), policy, index, one);
            close_current();
            if (client::is_failure(code)) return code;
        }
        return yvo_e_ok;
    }

    // The shards a piece overlaps, at least 1 (a piece no known shard
    // overlaps is still read).
    static std::uint64_t piece_load(std::int64_t shard_size, const shard_starts & shards,
                                    const time::interval & piece) noexcept;

    static std::uint64_t interval_estimate(const time::interval & query, const time::interval & range,
                                           std::int64_t shard_size, std::uint64_t table_estimate) noexcept;

    const time::interval_list & intervals_;
    const table_extent_map & statistics_;
};

} // namespace yvo::query::detail
