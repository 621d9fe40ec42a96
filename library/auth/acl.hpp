#pragma once

// The access-control list of an entry: per user, the privileges granted on
// the entry itself and those inherited from above it, each a set of bits.

#include "auth/uid.hpp"

#include <boost/container/flat_map.hpp>

#include <cstdint>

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

    const entry_map & entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }

  private:
    entry_map entries_;
};

} // namespace yvo::auth
