#pragma once

// The order of the parts of one shard that several nodes answered. A change
// of a table's time to live moves each shard's rows from the bucket named
// with the earlier time to live into the one the present time to live names
// (client/tables/ttl_move.hpp); until the move reaches a shard, or when a
// fault stopped it, the shard holds rows under both names, and the two
// buckets lie on the nodes that own their names. The earlier bucket holds
// the rows pushed before the change, the present one those pushed since:
// rows of one time read in the order pushed when the part of the node that
// owns the present bucket's name comes after the others, whatever order the
// answers came in. A node holding both buckets hands them out in the order
// it made them, so its one part is in order already.

#include "client/ring/ring_map.hpp"
#include "records/entries/id.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::client {

class node_client_base;

// The node that owns the name each shard of a table takes under its present
// time to live. Only the readers' merge of a shard several nodes answered
// asks it, so a read that meets no such shard computes no name.
class present_bucket_owner
{
  public:
    // `ring` must outlive this; `ttl_s` in seconds, 0 for none, as the
    // reader's copy of the table gives it. With `asked_ttl_s`, the first
    // shard asked about takes the time to live it gives instead (read afresh
    // from the nodes: a copy cached before another client changed it names
    // the earlier bucket). Without, nothing is asked (the caller may run on
    // a network thread, or read the time to live afresh already).
    present_bucket_owner(const chord::map & ring, std::string_view table, std::int64_t shard_size_ms,
                         std::int64_t ttl_s, std::function<std::int64_t()> asked_ttl_s = {});

    // The owner of the bucket of the shard starting at `base` (ms); the null
    // id when the ring does not know it, which no part answered by. With
    // `asked_ttl_s`, not to be called from two threads at once.
    yvo::id operator()(std::int64_t base) const;

  private:
    std::int64_t present_ttl() const;

    const chord::map & ring_;
    std::string table_;
    std::int64_t shard_size_ms_ = 0;
    std::int64_t ttl_s_ = 0;
    std::function<std::int64_t()> ask_ttl_s_;
    mutable std::optional<std::int64_t> asked_ttl_s_;
};

// The table's time to live in seconds as `asks` reads it afresh from the
// nodes, `copy_ttl_s` where they do not answer for it (the order then falls
// back to that of the answers); nothing without `asks`.
std::function<std::int64_t()> ttl_read_afresh(node_client_base * asks, std::string table,
                                              std::int64_t copy_ttl_s);

// Moves the parts of `run` (the parts of one shard) that the owner of its
// present bucket answered behind the others, each side keeping its order:
// a merge that then keeps rows of one time in part order gives the rows
// pushed before the change first. `answered_by(part)` is the node that
// answered a part.
template <typename Run, typename AnsweredBy>
void put_present_parts_last(Run && run, std::int64_t base, const present_bucket_owner & owner,
                            AnsweredBy && answered_by)
{
    const yvo::id present = owner(base);
    if (present.is_null()) return;
    std::stable_partition(std::begin(run), std::end(run),
                          [&](const auto & part) { return !(answered_by(part) == present); });
}

} // namespace yvo::client
