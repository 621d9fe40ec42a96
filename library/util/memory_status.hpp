#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>

namespace yvo {

// Byte counts of the process and the machine.
struct memory_status
{
    std::uint64_t virtual_size = 0;
    std::uint64_t virtual_limit = 0;
    std::uint64_t physical_used = 0;
    std::uint64_t physical_total = 0;
};

// The process's virtual and resident sizes in pages, from /proc/<pid>/statm.
boost::system::error_code getprocvmsize(std::uint64_t & size, std::uint64_t & resident);

// Virtual size against the address-space limit, and physical memory in use.
// Both virtual fields are 0 when the limit is below the size.
boost::system::error_code memory_status_snapshot(memory_status & status);

// Resident bytes of the process; 0 when unknown.
std::uint64_t process_memory_resident_size();

// The system's page size, read once.
std::uint64_t page_size() noexcept;

namespace detail {

// getprocvmsize from the given statm file: the system error of opening it,
// I/O error for an empty or oversized read, "function not implemented" when
// the two numbers are not there or the size is 0.
boost::system::error_code getprocvmsize(const char * statm_file, std::uint64_t & size,
                                        std::uint64_t & resident) noexcept;

} // namespace detail

} // namespace yvo
