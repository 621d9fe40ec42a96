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
    : _fd{fd}, _max_waiting{max_waiting == 0 ? 1 : max_waiting}, _written{offset_of(fd)},
      _written_back{_written - _written % write_back_page}, _thread{[this] { run(); }}
{
}

void ordered_copy_writes::start_write_back_of_written() noexcept
{
    const std::uint64_t whole_pages = _written - _written % write_back_page;
    if (whole_pages <= _written_back) return;
    sys::start_write_back(_fd, _written_back, whole_pages - _written_back);
    _written_back = whole_pages;
}

ordered_copy_writes::~ordered_copy_writes()
{
    {
        const std::lock_guard lock{_mutex};
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

int ordered_copy_writes::write(copy_block && block)
{
    std::unique_lock lock{_mutex};
    _changed.wait(lock, [&] { return _failure != 0 || _waiting.size() < _max_waiting; });
    if (_failure != 0) return _failure;
    _waiting.push_back(std::move(block));
    lock.unlock();
    _changed.notify_all();
    return 0;
}

int ordered_copy_writes::finish()
{
    std::unique_lock lock{_mutex};
    _changed.wait(lock, [&] { return _failure != 0 || (_waiting.empty() && !_writing); });
    return _failure;
}

void ordered_copy_writes::run()
{
    std::unique_lock lock{_mutex};
    for (;;) {
        _changed.wait(lock, [&] { return _stopping || !_waiting.empty(); });
        if (_waiting.empty() || _failure != 0) {
            // Stopping: with nothing left, or after a failure that drops
            // the rest.
            if (_stopping) return;
            _waiting.clear();
            continue;
        }
        copy_block block = std::move(_waiting.front());
        _waiting.pop_front();
        _writing = true;
        lock.unlock();
        const int failure = sys::write_all(_fd, {block.data(), block.size()});
        if (failure == 0) {
            // The device gets these bytes while the next block is made, so
            // that the flush of the commit has little left to wait for.
            _written += block.size();
            start_write_back_of_written();
        }
        lock.lock();
        _writing = false;
        if (failure != 0) {
            _failure = failure;
            _waiting.clear();
        }
        _changed.notify_all();
    }
}

} // namespace yvo::query
