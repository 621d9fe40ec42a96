#pragma once

// The select requests each node received, decoded, in arrival order, for
// tests that check what the client asked. Safe to use from the node thread
// and the test at once.

#include "time/interval.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

struct logged_select
{
    // The protocol message the request carried (151), the id it came with
    // and its place in its list.
    std::uint16_t message = 0;
    std::uint64_t request_id = 0;
    std::size_t place = 0;
    std::string table;
    std::vector<time::interval> intervals;
    std::uint8_t order = 0;
    std::uint64_t limit = 0;
    // Both conditions as the library prints them.
    std::string pre_where;
    std::string where;
    std::uint8_t restriction_type = 0;
    std::uint8_t restriction_column_type = 0;
    std::uint64_t restriction_column_index = 0;
    std::optional<std::string> restriction_symbol_table;
    std::vector<std::pair<std::uint64_t, std::string>> restriction_columns;
    std::vector<std::uint64_t> columns;
    // Per table, its symbols by code; nothing when none were sent.
    std::optional<std::map<std::string, std::map<std::int64_t, std::string>>> symbol_tables;
};

class select_store
{
  public:
    void record(std::size_t node, logged_select request);
    std::vector<logged_select> requests(std::size_t node) const;

  private:
    mutable std::mutex lock_;
    std::map<std::size_t, std::vector<logged_select>> requests_;
};

} // namespace yvo::test_node
