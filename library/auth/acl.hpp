#pragma once

// The access-control list of an entry: per user, the privileges granted on
// the entry itself and those inherited from above it, each a set of bits.

#include "auth/uid.hpp"

#include <boost/container/flat_map.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace yvo::auth {

struct privilege_sets
{
    std::uint64_t own = 0;
    std::uint64_t inherited = 0;

    friend bool operator==(const privilege_sets &, const privilege_sets &) = default;
};

class acl
{
  public:
    using entry_map = boost::container::flat_map<uid_t, privilege_sets>;

    // Adds the user's privileges to those it already has.
    void merge(uid_t user, const privilege_sets & privileges)
    {
        auto & held = entries_[user];
        held.own |= privileges.own;
        held.inherited |= privileges.inherited;
    }

    // Adds many users' privileges at once, in any order and with repeats:
    // one sort and one pass instead of a sorted insert per entry, so that a
    // long list costs n log n rather than n squared.
    void merge_all(std::vector<std::pair<uid_t, privilege_sets>> && added)
    {
        if (added.empty()) return;
        auto sequence = entries_.extract_sequence();
        sequence.insert(sequence.end(), added.begin(), added.end());
        std::sort(sequence.begin(), sequence.end(),
                  [](const auto & left, const auto & right) { return left.first < right.first; });
        auto kept = sequence.begin();
        for (auto next = sequence.begin() + 1; next != sequence.end(); ++next) {
            if (next->first == kept->first) {
                kept->second.own |= next->second.own;
                kept->second.inherited |= next->second.inherited;
            } else {
                *++kept = *next;
            }
        }
        sequence.erase(kept + 1, sequence.end());
        entries_.adopt_sequence(boost::container::ordered_unique_range, std::move(sequence));
    }

    const entry_map & entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }

  private:
    entry_map entries_;
};

} // namespace yvo::auth
