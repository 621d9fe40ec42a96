#pragma once

#include <cstddef>

namespace yvo::util {

// Asks for transparent huge pages over the whole 2 MiB pages inside a block
// of 8 MiB or more, before its memory is first touched: filling tens of
// megabytes of fresh memory page by page costs more than moving its bytes,
// and far more on virtual machines. Advice only: smaller blocks, and kernels
// that decline it, are left as they are.
void advise_huge_pages(void * block, std::size_t size) noexcept;

// Whether a block of `size` bytes is large enough for the advice.
bool is_advised_size(std::size_t size) noexcept;

// Reserves room for `count` values in a vector not yet filled, with the
// advice above; `values` must be empty.
template <typename Vector> void reserve_large(Vector & values, std::size_t count)
{
    values.reserve(count);
    advise_huge_pages(values.data(), count * sizeof(typename Vector::value_type));
}

} // namespace yvo::util
