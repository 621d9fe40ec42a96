#pragma once

// Large shared buffers whose block is kept when the last holder lets go, so
// that the next one of a like size is written into pages the process already
// maps instead of fresh ones, each faulted in and zeroed by the kernel on
// first touch: writing a 40 MB payload into new memory costs about as much
// again as the writing itself. One block is kept at most, of at least
// `min_recycled_size` and at most `max_recycled_size` bytes, so what stays
// held is bounded; smaller buffers come from the scalable allocator as usual.

#include "util/buffer.hpp"

#include <cstddef>
#include <memory>

namespace yvo {

inline constexpr std::size_t min_recycled_size = std::size_t{1} << 20;
inline constexpr std::size_t max_recycled_size = std::size_t{256} << 20;

// A buffer of `size` uninitialised bytes; throws std::bad_alloc when memory
// runs out.
std::shared_ptr<buffer> recycled_buffer(std::size_t size);

} // namespace yvo
