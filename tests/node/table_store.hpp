#pragma once

#include "serialization/chord/carrier.hpp"
#include "serialization/kernel/ts_root.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

// A schema record as nodes write it: format version 3 behind its header.
std::vector<std::uint8_t> encode_schema(const kernel::ts_root & schema);

// The tables a node stores, by name, with the schema record it sends for
// each. Safe to use from the node threads and the test at once.
class table_store
{
  public:
    void put(const std::string & name, const kernel::ts_root & schema);
    // Any content, sent as it is: empty or damaged schema records.
    void put_record(const std::string & name, std::vector<std::uint8_t> record);
    void remove(const std::string & name);

    // The reply to a carrier request for a table, or nothing when the
    // request is not one this store serves. An unknown table is the kernel's
    // "entry not found", the plain answer of a node that lacks the entry.
    std::optional<chord::chord_carrier_reply> answer(const chord::node_info & self,
                                                     const chord::chord_carrier_request & request) const;

  private:
    mutable std::mutex _lock;
    // Records are kept for the store's life, so a reply sent while a table is
    // replaced still reads valid bytes.
    std::deque<std::vector<std::uint8_t>> _records;
    std::map<std::string, const std::vector<std::uint8_t> *, std::less<>> _tables;
};

} // namespace yvo::test_node
