#include "record_allocator.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace soak_load {

namespace {

constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
// Blocks of this size and more get a mapping of their own.
constexpr std::size_t own_mapping_bytes = std::size_t{64} << 10;
constexpr std::size_t alignment = alignof(std::max_align_t);

struct mapping
{
    void * start;
    std::size_t bytes;
};

struct record_room
{
    std::mutex lock;
    std::vector<mapping> mappings; // every chunk and large block mapped
    char * next = nullptr;         // in the current chunk
    std::size_t left = 0;
};

record_room & room()
{
    static record_room the_room;
    return the_room;
}

std::size_t page_size()
{
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void * map_bytes(std::size_t bytes)
{
    void * start = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc{};
    return start;
}

std::size_t rounded(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

void * take_record_room(std::size_t bytes)
{
    record_room & r = room();
    const std::lock_guard guard{r.lock};
    if (bytes >= own_mapping_bytes) {
        const std::size_t mapped = rounded(bytes, page_size());
        void * start = map_bytes(mapped);
        r.mappings.push_back({start, mapped});
        return start;
    }
    const std::size_t taken = rounded(std::max<std::size_t>(bytes, 1), alignment);
    if (taken > r.left) {
        void * start = map_bytes(chunk_bytes);
        r.mappings.push_back({start, chunk_bytes});
        r.next = static_cast<char *>(start);
        r.left = chunk_bytes;
    }
    void * block = r.next;
    r.next += taken;
    r.left -= taken;
    return block;
}

void give_back_record_room(void * block, std::size_t bytes) noexcept
{
    if (bytes < own_mapping_bytes) return;
    record_room & r = room();
    const std::lock_guard guard{r.lock};
    const auto found = std::find_if(r.mappings.begin(), r.mappings.end(),
                                    [block](const mapping & m) { return m.start == block; });
    if (found == r.mappings.end()) return;
    ::munmap(found->start, found->bytes);
    r.mappings.erase(found);
}

double records_mb()
{
    record_room & r = room();
    const std::lock_guard guard{r.lock};
    const std::size_t page = page_size();
    std::size_t resident_pages = 0;
    std::vector<unsigned char> pages;
    for (const mapping & m : r.mappings) {
        pages.assign(m.bytes / page, 0);
        if (::mincore(m.start, m.bytes, pages.data()) != 0) continue;
        resident_pages += static_cast<std::size_t>(
            std::count_if(pages.begin(), pages.end(), [](unsigned char flags) { return (flags & 1) != 0; }));
    }
    return static_cast<double>(resident_pages * page) / (1024.0 * 1024.0);
}

} // namespace soak_load
