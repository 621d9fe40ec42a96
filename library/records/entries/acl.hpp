#pragma once

// The access-control list of an entry: per user, the privileges granted on
// the entry itself (specific) and those it inherits from the tags it
// carries (parent), each a set of bits. Every set that grants is
// normalised: DENIED stands alone, and only the low 20 bits count. A list of
// privileges to take away (acl_withdrawal) gathers plain unions instead.

#include "records/entries/uid.hpp"

#include <boost/container/flat_map.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace yvo::auth {

// Not a privilege set: merging it changes nothing.
inline constexpr std::uint64_t no_privilege_change = std::numeric_limits<std::uint64_t>::max();

// DENIED (bit 0) overrides every other privilege of the same set.
constexpr std::uint64_t normalise_privileges(std::uint64_t set) noexcept
{
    return (set & 0x1) != 0 ? 0x1 : set & 0xFFFFF;
}

// How merged sets combine. Sets that grant are normalised, so that DENIED
// overrides what the others grant. Sets of privileges to take away are
// plain unions: taking away DENIED and SELECT takes away both, as taking
// them away one after the other would.
enum class privilege_merge : bool
{
    granted,
    withdrawn,
};

constexpr std::uint64_t merged_privileges(std::uint64_t set, privilege_merge rule) noexcept
{
    return rule == privilege_merge::granted ? normalise_privileges(set) : set & 0xFFFFF;
}

// What a node answers to a change of an entry's list: the entry's kernel
// type (5 for a tag) and a privilege set that a change on a tag hands on to
// the tagged entries.
struct set_acl_result
{
    std::uint8_t entry_type = 0;
    std::uint64_t privileges = 0;
};

class acl
{
  public:
    struct entry_privileges
    {
        std::uint64_t specific = 0;
        std::uint64_t parent = 0;

        friend bool operator==(const entry_privileges &, const entry_privileges &) = default;
    };

    using entry_map = boost::container::flat_map<uid_t, entry_privileges>;

    struct set_privileges_result
    {
        // The user was not in the list before.
        bool added = false;
        // The stored set differs from what it was.
        bool changed = false;
    };

    // Combines `projection(value)` into the `Member` set of `user`, a new
    // user starting from {initial_specific, 0}; the result is normalised.
    // `no_privilege_change` leaves the list as it is.
    template <std::uint64_t entry_privileges::*Member, typename Projection = std::identity,
              typename Combine = std::bit_or<>>
    set_privileges_result set_privileges(uid_t user, std::uint64_t value, Projection projection = {},
                                         std::uint64_t initial_specific = 0, Combine combine = {})
    {
        if (value == no_privilege_change) return {};
        set_privileges_result outcome;
        auto found = entries_.lower_bound(user);
        if (found == entries_.end() || found->first != user) {
            found = entries_.emplace_hint(found, user, entry_privileges{initial_specific, 0});
            outcome.added = true;
        }
        std::uint64_t & held = found->second.*Member;
        const std::uint64_t before = held;
        held = normalise_privileges(combine(held, projection(value)));
        outcome.changed = outcome.added || held != before;
        return outcome;
    }

    set_privileges_result add_specific(uid_t user, std::uint64_t value)
    {
        return set_privileges<&entry_privileges::specific>(user, value);
    }
    set_privileges_result add_parent(uid_t user, std::uint64_t value)
    {
        return set_privileges<&entry_privileges::parent>(user, value);
    }

    // Adds both sets of every listed user, as add_specific then add_parent
    // would one pair after the other, in any order and with repeats: one sort
    // and one pass instead of a sorted insert per pair, so that a long list
    // costs n log n rather than n squared. `rule` says whether the merged
    // sets grant (normalised) or are taken away (plain unions).
    void merge_all(std::vector<std::pair<uid_t, entry_privileges>> && added,
                   privilege_merge rule = privilege_merge::granted)
    {
        // A set that changes nothing adds nothing; a user with neither set
        // is not added at all.
        std::erase_if(added, [](auto & pair) {
            auto & [specific, parent] = pair.second;
            const bool unchanged = specific == no_privilege_change && parent == no_privilege_change;
            if (specific == no_privilege_change) specific = 0;
            if (parent == no_privilege_change) parent = 0;
            return unchanged;
        });
        if (added.empty()) return;
        auto sequence = entries_.extract_sequence();
        sequence.insert(sequence.end(), added.begin(), added.end());
        std::stable_sort(sequence.begin(), sequence.end(),
                         [](const auto & left, const auto & right) { return left.first < right.first; });
        auto kept = sequence.begin();
        for (auto next = sequence.begin() + 1; next != sequence.end(); ++next) {
            if (next->first == kept->first) {
                kept->second.specific |= next->second.specific;
                kept->second.parent |= next->second.parent;
            } else {
                *++kept = *next;
            }
        }
        sequence.erase(kept + 1, sequence.end());
        for (auto & [user, privileges] : sequence) {
            privileges.specific = merged_privileges(privileges.specific, rule);
            privileges.parent = merged_privileges(privileges.parent, rule);
        }
        entries_.adopt_sequence(boost::container::ordered_unique_range, std::move(sequence));
    }

    // Adds both sets of every user of `other`.
    void merge(const acl & other, privilege_merge rule = privilege_merge::granted)
    {
        merge_all(
            std::vector<std::pair<uid_t, entry_privileges>>(other.entries_.begin(), other.entries_.end()),
            rule);
    }

    const entry_map & entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    // Empties the list and gives its storage back.
    void clear() noexcept { entry_map{}.swap(entries_); }

    friend bool operator==(const acl & left, const acl & right) { return left.entries_ == right.entries_; }

  private:
    entry_map entries_;
};

// The privileges an entry loses when tags are taken off: per user, the plain
// union of the lists of those tags (privilege_merge::withdrawn). It travels
// as a list does; decoded, it stays a plain union.
class acl_withdrawal : public acl
{
  public:
    acl_withdrawal() = default;
    explicit acl_withdrawal(const acl & list) : acl{list} {}

    // Adds every set of `other` to this union.
    void add(const acl & other) { merge(other, privilege_merge::withdrawn); }
};

} // namespace yvo::auth
