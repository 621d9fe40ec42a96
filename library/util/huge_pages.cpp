#include "util/huge_pages.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace yvo::util {

namespace {

constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
constexpr std::size_t advised_block_bytes = 4 * huge_page_bytes;

} // namespace

bool is_advised_size(std::size_t size) noexcept
{
    return size >= advised_block_bytes;
}

void advise_huge_pages(void * block, std::size_t size) noexcept
{
    if (block == nullptr || size < advised_block_bytes) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto first = (begin + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const auto last = (begin + size) & ~(huge_page_bytes - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

} // namespace yvo::util
