#pragma once

// The models of what the calls answered grow with the run (a write a call,
// a change an UPDATE or DELETE). Kept on the C heap, they would grow it beside
// the library and leave holes among its blocks each time a vector of them
// moves; so they live in mappings of their own, whose resident bytes a sample
// reads and sets apart from the library's.

#include <cstddef>

namespace soak_load {

// Room for the records: small blocks from mapped chunks of 1 MB, never given
// back (a record, once made, stays to the end check); large ones (a vector of
// many records) in a mapping each, unmapped when freed.
void * take_record_room(std::size_t bytes);
void give_back_record_room(void * block, std::size_t bytes) noexcept;

// The resident MB of the records' mappings, read from the system.
double records_mb();

template <typename T> struct record_allocator
{
    using value_type = T;

    record_allocator() = default;
    template <typename U> record_allocator(const record_allocator<U> &) noexcept {}

    T * allocate(std::size_t count) { return static_cast<T *>(take_record_room(count * sizeof(T))); }
    void deallocate(T * block, std::size_t count) noexcept
    {
        give_back_record_room(block, count * sizeof(T));
    }

    template <typename U> bool operator==(const record_allocator<U> &) const noexcept { return true; }
};

} // namespace soak_load
