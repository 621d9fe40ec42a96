#pragma once

// The result list of alias searches, handed to callers of the flat interface
// as an array of zero-terminated aliases (no terminating null entry). The
// list owns the aliases and the array.

#include "serialization/kernel/search_result.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace yvo::client {

// Gives every alias its terminating zero when it came without one.
void terminate_aliases(std::vector<kernel::search_result> & results);

class aliases_list
{
  public:
    // Appends copies in the given order; returns the position of the first.
    std::size_t add_unsorted(std::span<const kernel::search_result> results);
    // `results` is sorted in search-result order, and so is the list: merges
    // them and drops adjacent duplicates.
    void add_sorted(std::span<const kernel::search_result> results);
    // Drops the entries after the first `count`.
    void truncate(std::size_t count);

    // Makes every alias zero-terminated (whichever node it came from) and
    // rebuilds the pointer array.
    void update_pointers();
    // Valid until the list changes; one pointer per entry.
    const char ** get_pointers() noexcept { return pointers_.data(); }

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const std::vector<kernel::search_result> & entries() const noexcept { return entries_; }

  private:
    std::vector<kernel::search_result> entries_;
    std::vector<const char *> pointers_;
};

} // namespace yvo::client
