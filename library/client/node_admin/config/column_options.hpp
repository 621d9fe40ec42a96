#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace yvo::config {

// Options of one column family of a node's storage engine; the client holds
// them without interpreting them.
struct column_options
{
    std::uint64_t sst_partitioner_threshold = 134'217'728;
    std::uint32_t sst_partitioner_min_input_level = 0;
    std::uint64_t target_file_size_base = 201'326'592;
    std::uint64_t max_bytes_for_level_base = 268'435'456;
    bool level_compaction_dynamic_level_bytes = true;
    std::uint64_t table_mem_budget = 1'073'741'824;
    std::uint64_t block_cache_size = 134'217'728;
    std::uint64_t block_size = 65'536;
    std::string additional_options;
    std::string block_based_table_options;

    friend bool operator==(const column_options &, const column_options &) = default;
};

BOOST_DESCRIBE_STRUCT(column_options, (),
                      (sst_partitioner_threshold, sst_partitioner_min_input_level, target_file_size_base,
                       max_bytes_for_level_base, level_compaction_dynamic_level_bytes, table_mem_budget,
                       block_cache_size, block_size, additional_options, block_based_table_options))

// By column-family name, in byte order of the names.
using column_options_map = std::map<std::string, column_options>;

} // namespace yvo::config
