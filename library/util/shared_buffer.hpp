#pragma once

#include "util/buffer.hpp"

#include <tbb/scalable_allocator.h>

#include <memory>

namespace yvo {

// A read-only buffer shared by the values that hold it; null stands for an
// absent value.
using shared_buffer = std::shared_ptr<const buffer>;

// A new shared buffer holding a copy of `bytes` (no block for no bytes). The
// buffer and its control record come from the scalable allocator in one
// allocation; running out of memory throws std::bad_alloc.
inline shared_buffer make_shared_buffer(slice bytes)
{
    return std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, bytes);
}

} // namespace yvo
