#include "node/answers/status_snapshot.hpp"

#include "node/answers/answer_table.hpp"
#include "util/proc_fs.hpp"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/times.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <sstream>
#include <thread>

namespace yvo::test_node {

namespace {

// 2008-01-01T00:00:00Z, the reference instant of the wire's time points.
constexpr std::int64_t snapshot_reference_seconds = 1199145600;

const std::chrono::system_clock::time_point node_startup = std::chrono::system_clock::now();

void put_varint(std::string & out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void put_u16(std::string & out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u64(std::string & out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_text(std::string & out, const std::string & text)
{
    put_varint(out, text.size());
    out += text;
}

void put_text_set(std::string & out, const std::set<std::string> & texts)
{
    put_varint(out, texts.size());
    for (const auto & text : texts)
        put_text(out, text);
}

// Tag 0x04 after the reference instant, 0x80 before it; the offset in
// nanoseconds.
void put_time_point(std::string & out, std::int64_t nanoseconds_since_epoch)
{
    const std::int64_t offset = nanoseconds_since_epoch - snapshot_reference_seconds * 1'000'000'000;
    out.push_back(offset >= 0 ? '\x04' : '\x80');
    put_varint(out,
               offset >= 0 ? static_cast<std::uint64_t>(offset) : 0 - static_cast<std::uint64_t>(offset));
}

std::int64_t nanoseconds_of(std::chrono::system_clock::time_point point)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
}

std::uint64_t resident_pages()
{
    std::istringstream statm{read_proc_fs("/proc/self/statm")};
    std::uint64_t total = 0;
    std::uint64_t resident = 0;
    statm >> total >> resident;
    return resident;
}

} // namespace

std::string status_snapshot_bytes(answer_context & context)
{
    std::string out;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    struct sysinfo machine
    {
    };
    ::sysinfo(&machine);
    const std::uint64_t unit = machine.mem_unit == 0 ? 1 : machine.mem_unit;
    // memory: vm used/total, physmem used/total
    put_varint(out, resident_pages() * page);
    put_varint(out, (machine.totalram + machine.totalswap) * unit);
    put_varint(out, (machine.totalram - machine.freeram) * unit);
    put_varint(out, machine.totalram * unit);
    // cpu_times: idle, system, user (clock ticks of this process)
    struct tms ticks
    {
    };
    ::times(&ticks);
    put_varint(out, 0);
    put_varint(out, static_cast<std::uint64_t>(ticks.tms_stime));
    put_varint(out, static_cast<std::uint64_t>(ticks.tms_utime));
    // disk_usage: free, total
    struct statvfs disk
    {
    };
    ::statvfs("/", &disk);
    put_varint(out, static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize);
    put_varint(out, static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize);

    const auto users = context.data.admin.at(context.node).with_contents([](admin_store::contents & store) {
        std::set<std::string> names;
        for (const auto & [name, user] : store.users)
            names.insert(name);
        return names;
    });
    // network: the listening endpoint (IPv4: tag 0x80, the address as a
    // little-endian number, the port), logged users, partitions
    const auto & endpoint = context.self.endpoint;
    out.push_back('\x80');
    const std::uint32_t address = endpoint.address().to_v4().to_uint();
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((address >> (8 * i)) & 0xFF));
    put_u16(out, endpoint.port());
    put_text_set(out, users);
    put_u16(out, 1);
    put_varint(out, 64);
    put_varint(out, 63);
    // node_id
    const yvo::id & id = context.self.reference;
    put_u64(out, id.w0);
    put_u64(out, id.w1);
    put_u64(out, id.w2);
    put_u64(out, id.w3);
    put_text(out, "Linux");
    put_u16(out, static_cast<std::uint16_t>(std::thread::hardware_concurrency()));
    put_time_point(out, nanoseconds_of(std::chrono::system_clock::now()));
    put_time_point(out, nanoseconds_of(node_startup));
    put_text(out, "3.14.3");
    put_time_point(out, nanoseconds_of(std::chrono::floor<std::chrono::seconds>(node_startup)));
    // entries: resident count and size, persisted count and size
    const auto [count, size] = context.entries().with_contents([](entry_store::contents & store) {
        std::uint64_t bytes = 0;
        for (const auto & [name, entry] : store.entries)
            bytes += entry.bytes.size();
        return std::pair<std::uint64_t, std::uint64_t>{store.entries.size(), bytes};
    });
    put_varint(out, count);
    put_varint(out, size);
    put_varint(out, 0);
    put_varint(out, 0);
    // overall: count, successes, failures, pageins, evictions, in, out, slow
    const auto received = context.data.admin.at(context.node).log().size();
    put_varint(out, received);
    put_varint(out, received);
    for (int i = 0; i < 6; ++i)
        put_varint(out, 0);
    put_text_set(out, users);
    return out;
}

} // namespace yvo::test_node
