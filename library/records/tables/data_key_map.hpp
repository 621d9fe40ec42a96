#pragma once

#include "records/tables/data_key.hpp"

#include <tbb/scalable_allocator.h>

#include <functional>
#include <unordered_map>
#include <utility>

namespace yvo::kernel {

// The maps of a stored table package: one entry per data key.
template <typename Mapped>
using data_key_map = std::unordered_map<data_key, Mapped, std::hash<data_key>, std::equal_to<data_key>,
                                        tbb::scalable_allocator<std::pair<const data_key, Mapped>>>;

} // namespace yvo::kernel
