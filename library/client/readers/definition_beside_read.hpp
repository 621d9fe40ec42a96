#pragma once

// The local and the random reader keep their columns from one read to the
// next: bound by name when the reader is made, read by number (the nodes
// know a column by its number). Another client's DROP COLUMN numbers the
// columns after the dropped one anew, and its DROP TABLE then CREATE TABLE
// of the name gives the numbers to other columns, so each read of such a
// reader asks the table's owner for the definition in the same batch as its
// rows, which costs no exchange of its own, and the reader judges its
// columns by it (read_definition_check.hpp): as they were bound, it hands
// the rows out; moved, it binds them again by name and reads again; gone or
// of another type, it refuses, naming the change.

#include "client/readers/owned_schema.hpp"
#include "client/readers/read_definition_check.hpp"
#include "client/requests/batch_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

class node_client_base;

// The position field of the definition's request: no column's or node's.
inline constexpr std::uint64_t definition_request_id = std::numeric_limits<std::uint32_t>::max();

class definition_beside_read
{
  public:
    // Forgets an earlier read's request and reply.
    void clear();
    // Puts the request for `table`'s definition into the group of its owner
    // on `token`'s ring, after the requests it holds, once a read; a batch
    // that cannot take it is read without it.
    void queue(batch_token & token, const yvo::alias<> & table);
    // The same into `token`'s ordered batch, which its run groups by owner
    // after the requests before it.
    void queue_ordered(batch_token & token, const yvo::alias<> & table);
    // For a batch's reply policy, on a network thread: whether `reply`
    // answers the definition's request, which it then keeps (a failure
    // too: the rows' replies are judged apart).
    bool take(const chord::chord_carrier_reply & reply);
    // The definition the batch brought; when it brought none (the rows
    // failed first, or the owner did not answer it), the one asked of the
    // owner now. A table gone gives its failure.
    std::pair<owned_schema, yvo_error_t> definition(node_client_base & handle, const yvo::alias<> & table);

  private:
    // Hands the request to `place` (which says whether it took it) unless
    // one was queued this read.
    template <typename Place>
    void queue_once(batch_token & token, const yvo::alias<> & table, Place && place);

    std::mutex mutex_;
    bool queued_ = false;
    std::optional<std::pair<owned_schema, yvo_error_t>> reply_;
};

// What a kept reader's columns (`bound`, columns of `began`, the
// definition they were bound by) come to under `now`.
struct columns_judged
{
    // Per bound column, in order; their columns view `now`'s texts.
    std::vector<column_fate> fates;
    // Some column moved: bound again by name, the read is made again.
    bool moved = false;
    // A column gone or of another type, or a shard size of its own: what
    // the refusal names.
    std::optional<std::string> refusal;
};

columns_judged judge_bound_columns(std::span<const read_column> bound, const kernel::ts_root & began,
                                   const kernel::ts_root & now);

// How often a kept reader binds its columns again within one read before
// it refuses: a definition that changes at each of its reads never settles.
inline constexpr int rebinding_attempts = 3;

// One read of a kept reader of `table`: `read()` reads by the columns as
// bound, `judge(code)` judges them by the definition the read brought
// (nothing: bound again, read again; else the answer), `discard()` drops
// what a read left before the refusal of a definition that never settles.
template <typename Read, typename Judge, typename Discard>
yvo_error_t read_by_bound_names(std::string_view table, Read && read, Judge && judge, Discard && discard)
{
    for (int attempt = 1;; ++attempt) {
        if (const std::optional<yvo_error_t> judged = judge(read())) return *judged;
        if (attempt == rebinding_attempts) {
            discard();
            throw reader_definition_changed(table, "its columns were numbered anew at each read");
        }
    }
}

// Whether a read that ended with `code` may owe it to columns bound by
// numbers another client's change gave to others (a refusal of a number no
// longer listed, cells of another kind): the definition is then judged. A
// read the nodes never answered, or of a table gone, owes it nothing.
bool read_may_owe_to_binding(yvo_error_t code) noexcept;

} // namespace yvo::client
