#pragma once

// The bytes of a COPY target written in order on a thread of their own, so
// that the next rows are encoded while the ones before them are written. A
// write that fails stops the writing: what was handed over after it is never
// written, and the failure is told by every later call. Blocks are written
// one write() loop each, as handed over; after each, the kernel is asked to
// start writing the file's new whole pages to the device, so that a flush at
// the end finds them written, or on their way, rather than all of the file
// still in memory.

#include "formats/csv/csv_output.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace yvo::query {

// Formatted on the oneTBB workers and freed on the writing thread: mapped
// (csv_output.hpp), so that a freed block leaves the process instead of
// staying in the C heap of a thread other than the one that made it. The
// Parquet writer's bytes go out in the same blocks.
using copy_block = csv_buffer;

class ordered_copy_writes
{
  public:
    // `fd` stays open, and owned by the caller, until this object is gone.
    // At most `max_waiting` blocks wait to be written.
    explicit ordered_copy_writes(int fd, std::size_t max_waiting = 32);
    // Writes what is still waiting (up to a failure), then ends.
    ~ordered_copy_writes();
    ordered_copy_writes(const ordered_copy_writes &) = delete;
    ordered_copy_writes & operator=(const ordered_copy_writes &) = delete;

    // Takes the block over, waiting while too many wait. 0, or the errno of
    // the write that failed (then the block is dropped).
    int write(copy_block && block);
    // Waits until every block handed over is written: 0, or the errno of the
    // write that failed.
    int finish();

  private:
    void run();
    // Asks for the write-back of the whole pages written since the last ask.
    void start_write_back_of_written() noexcept;

    int fd_;
    std::size_t max_waiting_;
    // Where the next block goes in the file, and how far write-back was
    // asked for; the writing thread's alone.
    std::uint64_t written_;
    std::uint64_t written_back_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<copy_block> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    int failure_ = 0;
    std::thread thread_;
};

} // namespace yvo::query
