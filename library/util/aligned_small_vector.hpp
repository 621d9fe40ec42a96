#pragma once

#include <boost/container/small_vector.hpp>

#include <cstddef>

namespace yvo {

// A vector that keeps its first `N` elements inside the object and allocates
// only beyond them.
template <typename T, std::size_t N> using aligned_small_vector = boost::container::small_vector<T, N>;

} // namespace yvo
