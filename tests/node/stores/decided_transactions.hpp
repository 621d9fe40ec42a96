#pragma once

// The transactions whose commit reached some node: decided on every node,
// as a cluster's participants learn the decision from each other, though a
// node its own commit never reached still holds them open. Kept for the
// latest commits only (a node that runs for days keeps nothing that grows),
// and safe to use from every node thread, under a node's entry lock too.

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace yvo::test_node {

class decided_transactions
{
  public:
    // A commit of the transaction `key` (a transaction_key) reached a node.
    void note(const std::string & key);
    bool contains(const std::string & key) const;

  private:
    static constexpr std::size_t kept = 65'536;
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
    std::deque<std::string> order_;
};

} // namespace yvo::test_node
