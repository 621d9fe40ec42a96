#pragma once

// Where a measuring program's resident memory is, for the one who has to say
// what holds it: with YVO_BENCH_MEMORY_DUMP set in the environment, each call
// prints the process's anonymous mappings by kind (the C heap's main heap and
// thread arenas, thread stacks, and the rest: the scalable allocator's pools
// and the blocks mapped directly), the largest of them, and for each C heap
// arena its bytes from the system, its free bytes and so those in use.
// Without the variable it prints nothing. The kinds are read from the
// layout glibc gives its mappings: a thread arena's heap starts on a 64 MB
// boundary and reserves the rest of those 64 MB without access, a thread's
// stack lies above a guard page without access.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

namespace yvo::bench {

struct memory_mapping
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string access;
    std::string path;
    std::uint64_t resident_kb = 0;
};

inline std::vector<memory_mapping> read_mappings()
{
    std::vector<memory_mapping> mappings;
    std::ifstream smaps{"/proc/self/smaps"};
    std::string line;
    while (std::getline(smaps, line)) {
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            memory_mapping mapping;
            mapping.start = std::stoull(line.substr(0, dash), nullptr, 16);
            mapping.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            std::istringstream fields{line.substr(space + 1)};
            std::string offset, device, inode;
            fields >> mapping.access >> offset >> device >> inode;
            std::getline(fields >> std::ws, mapping.path);
            mappings.push_back(std::move(mapping));
        } else if (line.starts_with("Rss:") && !mappings.empty()) {
            mappings.back().resident_kb = std::stoull(line.substr(4));
        }
    }
    return mappings;
}

enum class mapping_kind
{
    main_heap,
    thread_arena,
    thread_stack,
    other_anonymous,
    file,
};

inline const char * kind_name(mapping_kind kind)
{
    switch (kind) {
    case mapping_kind::main_heap:
        return "C heap, main heap";
    case mapping_kind::thread_arena:
        return "C heap, thread arenas";
    case mapping_kind::thread_stack:
        return "thread stacks";
    case mapping_kind::other_anonymous:
        return "other anonymous (scalable allocator, mapped blocks)";
    case mapping_kind::file:
        return "files";
    }
    return "";
}

inline mapping_kind classify(const std::vector<memory_mapping> & mappings, std::size_t at)
{
    constexpr std::uintptr_t arena_reservation = std::uintptr_t{64} << 20;
    const memory_mapping & mapping = mappings[at];
    if (mapping.path == "[heap]") return mapping_kind::main_heap;
    if (mapping.path == "[stack]") return mapping_kind::thread_stack;
    if (!mapping.path.empty()) return mapping_kind::file;
    if (mapping.start % arena_reservation == 0) {
        const bool whole = mapping.end - mapping.start == arena_reservation;
        const bool reserved_after = at + 1 < mappings.size() && mappings[at + 1].start == mapping.end &&
                                    mappings[at + 1].access.starts_with("---") &&
                                    mappings[at + 1].end - mapping.start == arena_reservation;
        if (whole || reserved_after) return mapping_kind::thread_arena;
    }
    if (at > 0 && mappings[at - 1].end == mapping.start && mappings[at - 1].access.starts_with("---") &&
        mappings[at - 1].end - mappings[at - 1].start <= 65536 && mappings[at - 1].path.empty())
        return mapping_kind::thread_stack;
    return mapping_kind::other_anonymous;
}

// The attribute `name`'s number in an XML element's text.
inline std::uint64_t xml_number(const std::string & element, const char * name)
{
    const std::string key = std::string{name} + "=\"";
    const auto at = element.find(key);
    return at == std::string::npos ? 0 : std::strtoull(element.c_str() + at + key.size(), nullptr, 10);
}

// Per heap of malloc_info's report: what it holds from the system and the
// free bytes in its bins (fast and the rest).
inline void print_arenas()
{
    char * text = nullptr;
    std::size_t size = 0;
    std::FILE * stream = ::open_memstream(&text, &size);
    if (stream == nullptr) return;
    ::malloc_info(0, stream);
    std::fclose(stream);
    const std::unique_ptr<char, decltype(&std::free)> owned{text, &std::free};
    const std::string report{text, size};
    std::size_t at = 0;
    while ((at = report.find("<heap nr=", at)) != std::string::npos) {
        const auto end = report.find("</heap>", at);
        const std::string heap = report.substr(at, end - at);
        std::uint64_t free_bytes = 0;
        for (const char * type : {"<total type=\"fast\"", "<total type=\"rest\""})
            if (const auto total = heap.find(type); total != std::string::npos)
                free_bytes += xml_number(heap.substr(total, heap.find('>', total) - total), "size");
        std::uint64_t current = 0;
        if (const auto system = heap.find("<system type=\"current\""); system != std::string::npos)
            current = xml_number(heap.substr(system, heap.find('>', system) - system), "size");
        std::printf("dump   arena %llu: from the system %.1f MB, free %.1f MB, in use %.1f MB\n",
                    static_cast<unsigned long long>(xml_number(heap, "nr")), current / 1048576.0,
                    free_bytes / 1048576.0, (current > free_bytes ? current - free_bytes : 0) / 1048576.0);
        at = end;
    }
    const struct mallinfo2 info = ::mallinfo2();
    std::printf("dump   C heap: in use %.1f MB (mapped blocks %.1f of them), held %.1f MB, free %.1f MB\n",
                (info.uordblks + info.hblkhd) / 1048576.0, info.hblkhd / 1048576.0,
                (info.arena + info.hblkhd) / 1048576.0, info.fordblks / 1048576.0);
}

inline void dump_resident_memory(const char * moment)
{
    if (std::getenv("YVO_BENCH_MEMORY_DUMP") == nullptr) return;
    const std::vector<memory_mapping> mappings = read_mappings();
    struct total
    {
        std::size_t count = 0;
        std::uint64_t mapped_kb = 0;
        std::uint64_t resident_kb = 0;
    };
    total totals[5];
    struct large
    {
        std::uint64_t resident_kb;
        std::uint64_t mapped_kb;
        mapping_kind kind;
        std::uintptr_t start;
    };
    std::vector<large> largest;
    for (std::size_t at = 0; at < mappings.size(); ++at) {
        const memory_mapping & mapping = mappings[at];
        if (mapping.access.starts_with("---")) continue;
        const mapping_kind kind = classify(mappings, at);
        total & sum = totals[static_cast<int>(kind)];
        ++sum.count;
        sum.mapped_kb += (mapping.end - mapping.start) / 1024;
        sum.resident_kb += mapping.resident_kb;
        if (kind != mapping_kind::file)
            largest.push_back(
                {mapping.resident_kb, (mapping.end - mapping.start) / 1024, kind, mapping.start});
    }
    std::printf("dump %s:\n", moment);
    for (int kind = 0; kind < 5; ++kind)
        std::printf("dump   %-52s %4zu mappings, %8.1f MB mapped, %8.1f MB resident\n",
                    kind_name(static_cast<mapping_kind>(kind)), totals[kind].count,
                    totals[kind].mapped_kb / 1024.0, totals[kind].resident_kb / 1024.0);
    std::sort(largest.begin(), largest.end(),
              [](const large & a, const large & b) { return a.resident_kb > b.resident_kb; });
    largest.resize(std::min<std::size_t>(largest.size(), 16));
    for (const large & mapping : largest)
        std::printf("dump   %#14llx %8.1f MB resident of %8.1f MB: %s\n",
                    static_cast<unsigned long long>(mapping.start), mapping.resident_kb / 1024.0,
                    mapping.mapped_kb / 1024.0, kind_name(mapping.kind));
    print_arenas();
    std::fflush(stdout);
}

} // namespace yvo::bench
