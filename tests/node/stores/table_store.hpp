#pragma once

// The time-series tables the cluster stores, by name, with the schema record
// nodes send for each. One store for the whole cluster: any node answers for
// any table. Safe to use from the node thread and the test at once.

#include "serialization/kernel/ts_root.hpp"

#include <boost/asio/buffer.hpp>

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

class table_store
{
  public:
    void put(const std::string & name, const kernel::ts_root & schema);
    // Any content, sent as it is: empty or damaged schema records.
    void put_record(const std::string & name, std::vector<std::uint8_t> record);
    void remove(const std::string & name);

    // The schema record of a table; nothing for an unknown table. The bytes
    // stay valid for the store's life, also once the table is replaced.
    std::optional<boost::asio::const_buffer> schema_record(const std::string & name) const;

  private:
    mutable std::mutex _lock;
    // Records are kept for the store's life, so a reply sent while a table is
    // replaced still reads valid bytes.
    std::deque<std::vector<std::uint8_t>> _records;
    std::map<std::string, const std::vector<std::uint8_t> *, std::less<>> _tables;
};

} // namespace yvo::test_node
