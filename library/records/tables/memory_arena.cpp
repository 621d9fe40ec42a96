#include "records/tables/memory_arena.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace yvo {

memory_arena::memory_arena(memory_arena && other) noexcept
    : blocks_{std::move(other.blocks_)}, cursor_{std::exchange(other.cursor_, nullptr)}
{
}

memory_arena & memory_arena::operator=(memory_arena && other) noexcept
{
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        cursor_ = std::exchange(other.cursor_, nullptr);
    }
    return *this;
}

std::uint8_t * memory_arena::add_block(std::size_t size)
{
    if (!blocks_) blocks_ = std::make_unique<block_list>();
    // The handle's control record and the buffer object share one allocation.
    auto block = std::allocate_shared<buffer>(tbb::scalable_allocator<buffer>{}, size);
    blocks_->push_back(std::move(block));
    cursor_ = blocks_->back()->data();
    return cursor_;
}

std::size_t memory_arena::room_left() const noexcept
{
    if (!blocks_ || blocks_->empty()) return 0;
    return static_cast<std::size_t>(blocks_->back()->end() - cursor_);
}

std::size_t memory_arena::next_block_size() const noexcept
{
    if (!blocks_) return smallest_block;
    // Blocks above the cap each hold one long value and do not steer growth.
    for (auto block = blocks_->rbegin(); block != blocks_->rend(); ++block) {
        const std::size_t size = (*block)->size();
        if (size > largest_growing_block) continue;
        return size < smallest_block ? smallest_block : std::min(2 * size, largest_growing_block);
    }
    return smallest_block;
}

std::uint8_t * memory_arena::allocate(std::size_t n)
{
    if (cursor_ == nullptr || room_left() < n) add_block(std::max(n, next_block_size()));
    std::uint8_t * first = cursor_;
    cursor_ += n;
    return first;
}

std::uint8_t * memory_arena::allocate_aligned(std::size_t n, std::size_t alignment)
{
    const auto padding_at = [alignment](const std::uint8_t * at) {
        const auto misaligned = reinterpret_cast<std::uintptr_t>(at) & (alignment - 1);
        return misaligned == 0 ? std::size_t{0} : alignment - misaligned;
    };
    if (cursor_ == nullptr || room_left() < padding_at(cursor_) + n)
        add_block(std::max(n + alignment - 1, next_block_size()));
    cursor_ += padding_at(cursor_);
    std::uint8_t * first = cursor_;
    cursor_ += n;
    return first;
}

void memory_arena::merge(memory_arena && other)
{
    if (this == &other || !other.blocks_ || other.blocks_->empty()) return;
    if (!blocks_ || blocks_->empty()) {
        *this = std::move(other);
        return;
    }
    // The current block must stay last: the taken blocks go in front of it.
    blocks_->insert(blocks_->begin(), other.blocks_->begin(), other.blocks_->end());
    other.blocks_.reset();
    other.cursor_ = nullptr;
}

slice memory_arena::clone(slice bytes)
{
    if (bytes.data() == nullptr || bytes.empty()) return {};
    std::uint8_t * copy = allocate(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    return {copy, bytes.size()};
}

} // namespace yvo
