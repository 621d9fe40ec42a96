#include "util/node_arena.hpp"

#include "util/kept_blocks.hpp"

#include <algorithm>
#include <new>

namespace yvo::util {

node_arena::~node_arena()
{
    for (const block & b : blocks_) {
        unpoison_bytes(b.start, b.bytes);
        kept_scalable_blocks::free(b.start, b.bytes);
    }
}

node_arena::size_list * node_arena::list_of(std::size_t bytes) noexcept
{
    for (size_list & list : free_) {
        if (list.bytes == bytes) return &list;
        if (list.bytes == 0) {
            list.bytes = bytes;
            return &list;
        }
    }
    return nullptr;
}

void * node_arena::allocate(std::size_t bytes)
{
    bytes = rounded(std::max(bytes, sizeof(free_node)));
    if (size_list * list = list_of(bytes); list != nullptr && list->first != nullptr) {
        free_node * node = list->first;
        list->first = node->next;
        unpoison_bytes(node, bytes);
        return node;
    }
    return carve(bytes);
}

void * node_arena::carve(std::size_t bytes)
{
    if (static_cast<std::size_t>(end_ - at_) < bytes) {
        std::size_t block_bytes = next_block_bytes_;
        while (block_bytes < bytes)
            block_bytes *= 2;
        blocks_.reserve(blocks_.size() + 1);
        at_ = static_cast<std::byte *>(kept_scalable_blocks::allocate(block_bytes));
        end_ = at_ + block_bytes;
        blocks_.push_back({at_, block_bytes});
        next_block_bytes_ = std::min(block_bytes * 2, largest_block_bytes);
        poison_bytes(at_, block_bytes);
    }
    void * node = at_;
    at_ += bytes;
    unpoison_bytes(node, bytes);
    return node;
}

void node_arena::allocate_nodes(std::size_t bytes, std::size_t count, void ** nodes)
{
    const std::size_t asked = bytes;
    bytes = rounded(std::max(bytes, sizeof(free_node)));
    std::size_t taken = 0;
    if (size_list * list = list_of(bytes); list != nullptr)
        for (; taken < count && list->first != nullptr; ++taken) {
            nodes[taken] = list->first;
            list->first = list->first->next;
            unpoison_bytes(nodes[taken], bytes);
        }
    try {
        while (taken < count) {
            const std::size_t room = static_cast<std::size_t>(end_ - at_) / bytes;
            if (room == 0) {
                nodes[taken++] = carve(bytes);
                continue;
            }
            const std::size_t end = taken + std::min(room, count - taken);
            unpoison_bytes(at_, (end - taken) * bytes);
            for (; taken < end; ++taken) {
                nodes[taken] = at_;
                at_ += bytes;
            }
        }
    } catch (...) {
        for (std::size_t k = 0; k < taken; ++k)
            deallocate(nodes[k], asked);
        throw;
    }
}

void node_arena::deallocate(void * node, std::size_t bytes) noexcept
{
    bytes = rounded(std::max(bytes, sizeof(free_node)));
    size_list * list = list_of(bytes);
    if (list == nullptr) return poison_bytes(node, bytes);
    list->first = ::new (node) free_node{list->first};
    poison_bytes(static_cast<std::byte *>(node) + sizeof(free_node), bytes - sizeof(free_node));
}

} // namespace yvo::util
