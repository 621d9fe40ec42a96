#pragma once

// The raw data one node keeps per table: chunks in the order they were put,
// and the cursors of running iterations by iteration uuid. Safe to use from
// the node thread and the test at once.

#include "serialization/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace yvo::test_node {

class raw_table_store
{
  public:
    struct cursor
    {
        std::string table;
        std::size_t position = 0;
    };

    struct contents
    {
        std::map<std::string, std::vector<std::string>> chunks;
        // By transaction_key of the iteration's uuid.
        std::map<std::string, cursor> iterations;
        // The request index of every put received, in order.
        std::vector<std::uint64_t> put_indexes;
        std::size_t closes = 0;
    };

    template <typename Change> decltype(auto) with_contents(Change && change)
    {
        const std::lock_guard lock{mutex_};
        return change(contents_);
    }

    void add_chunk(const std::string & table, std::string chunk);
    std::vector<std::string> chunks(const std::string & table) const;
    std::vector<std::uint64_t> put_indexes() const;
    std::size_t open_iterations() const;
    std::size_t closes() const;

  private:
    mutable std::mutex mutex_;
    contents contents_;
};

} // namespace yvo::test_node
