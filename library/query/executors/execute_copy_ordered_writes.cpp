#include "query/executors/execute_copy_ordered_writes.hpp"

#include "util/sys/file_replacement.hpp"
#include "util/sys/write_all.hpp"

#include <utility>

#include <unistd.h>

namespace yvo::query {

namespace {

// Write-back is asked for in whole pages: a page the next block still fills
// is left for the next request, rather than written to the device twice.
constexpr std::uint64_t write_back_page = 4096;

std::uint64_t offset_of(int fd) noexcept
{
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

} // namespace

ordered_copy_writes::ordered_copy_writes(int fd, std::size_t max_waiting)
    : fd_{fd}, max_waiting_{max_waiting == 0 ? 1 : max_waiting}, written_{offset_of(fd)},
      written_back_{written_ - written_ % write_back_page}, thread_{[this] { run(); }}
{
}

void ordered_copy_writes::start_write_back_of_written() noexcept
{
    const std::uint64_t whole_pages = written_ - written_ % write_back_page;
    if (whole_pages <= written_back_) return;
    sys::start_write_back(fd_, written_back_, whole_pages - written_back_);
    written_back_ = whole_pages;
}

ordered_copy_writes::~ordered_copy_writes()
{
    {
        const std::lock_guard lock{mutex_};
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

int ordered_copy_writes::write(copy_block && block)
{
    std::unique_lock lock{mutex_};
    changed_.wait(lock, [&] { return failure_ != 0 || waiting_.size() < max_waiting_; });
    if (failure_ != 0) return failure_;
    waiting_.push_back(std::move(block));
    lock.unlock();
    changed_.notify_all();
    return 0;
}

int ordered_copy_writes::finish()
{
    std::unique_lock lock{mutex_};
    changed_.wait(lock, [&] { return failure_ != 0 || (waiting_.empty() && !writing_); });
    return failure_;
}

void ordered_copy_writes::run()
{
    std::unique_lock lock{mutex_};
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty() || failure_ != 0) {
            // Stopping: with nothing left, or after a failure that drops
            // the rest.
            if (stopping_) return;
            waiting_.clear();
            continue;
        }
        copy_block block = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        const int failure = sys::write_all(fd_, {block.data(), block.size()});
        if (failure == 0) {
            // The device gets these bytes while the next block is made, so
            // that the flush of the commit has little left to wait for.
            written_ += block.size();
            start_write_back_of_written();
        }
        lock.lock();
        writing_ = false;
        if (failure != 0) {
            failure_ = failure;
            waiting_.clear();
        }
        changed_.notify_all();
    }
}

} // namespace yvo::query
