#pragma once

// The collections symbol tables are read and written with.

#include "util/integer_hasher.hpp"
#include "util/string_hasher.hpp"

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace yvo::client::sym {

// The code a symbol column holds for a row without a value.
inline constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

using symbol_set = std::unordered_set<std::string, tools::string_hasher, tools::string_equal_to,
                                      tbb::scalable_allocator<std::string>>;
using symbol_code_map =
    std::unordered_map<std::string, std::int64_t, tools::string_hasher, tools::string_equal_to,
                       tbb::scalable_allocator<std::pair<const std::string, std::int64_t>>>;
using code_set = std::unordered_set<std::int64_t, tools::integer_hasher, std::equal_to<std::int64_t>,
                                    tbb::scalable_allocator<std::int64_t>>;
using code_symbol_map =
    std::unordered_map<std::int64_t, std::string, tools::integer_hasher, std::equal_to<std::int64_t>,
                       tbb::scalable_allocator<std::pair<const std::int64_t, std::string>>>;

} // namespace yvo::client::sym
