#include "query/executors/execute_copy_ordered_writes.hpp"

#include "util/sys/write_all.hpp"

#include <utility>

namespace yvo::query {

ordered_copy_writes::ordered_copy_writes(int fd, std::size_t max_waiting)
    : _fd{fd}, _max_waiting{max_waiting == 0 ? 1 : max_waiting}, _thread{[this] { run(); }}
{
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
