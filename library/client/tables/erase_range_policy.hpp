#pragma once

// Folds the nodes' answers to requests that change stored rows inside a
// transaction (column deletion, UPDATE): each node names the entries it
// changed with a count for each. Every changed entry becomes a participant
// of the transaction, so that its commit or rollback reaches it, and the
// counts are added up.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/read_view.hpp"
#include "util/shared_buffer.hpp"
#include "util/string_hasher.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace yvo::client {

// Entry name to the number of its rows a node changed.
using changed_entries =
    std::unordered_map<std::string, std::uint64_t, tools::string_hasher, tools::string_equal_to,
                       tbb::scalable_allocator<std::pair<const std::string, std::uint64_t>>>;

// A node's answer: a LEB128 count, then per entry its name (byte string) and
// its count (LEB128); the first of two equal names wins. A count beyond the
// bytes left, or input that ends early, fails with a serialization error;
// `out` then holds the entries read so far.
boost::system::error_code decode_changed_entries(serialization::read_view input, changed_entries & out);

class ts_erase_range_batch_policy
{
  public:
    // `txn` must outlive the run.
    ts_erase_range_batch_policy(perf_tracker * tracker, transaction<node_client_base> & txn) noexcept
        : tracker_{tracker}, transaction_{&txn}
    {
    }

    // A failed status is the node's outcome at once; entries of the replies
    // before it stay registered and counted. A reply that cannot be decoded
    // fails the run as an invalid reply: its rows were changed all the same,
    // and a success would hide them from the transaction.
    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data);

    // Read after the run. Wraps around on overflow.
    std::uint64_t total() const noexcept { return total_.load(std::memory_order_acquire); }

  private:
    perf_tracker * tracker_;
    transaction<node_client_base> * transaction_;
    std::atomic<std::uint64_t> total_{0};
};

// The same answers to a row removal outside any transaction (DELETE): the
// counts are read only to check the answer. A failed status fails the node,
// and so does an answer that cannot be decoded: a node that answered
// something else than what it was asked must not count as done.
class ts_erase_range_policy
{
  public:
    explicit ts_erase_range_policy(perf_tracker * tracker) noexcept : tracker_{tracker} {}

    boost::system::error_code on_success(const aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & data) const;

  private:
    perf_tracker * tracker_;
};

} // namespace yvo::client
