#pragma once

#include <boost/container/small_vector.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>

namespace yvo {

// A vector that keeps its first N elements inside the object and moves to the
// scalable allocator beyond them.
template <typename T, std::size_t N>
using aligned_small_vector = boost::container::small_vector<T, N, tbb::scalable_allocator<T>>;

} // namespace yvo
