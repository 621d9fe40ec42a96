#include "language/parse/recursive_wrapper.hpp"

#include <vector>

namespace yvo::variant::detail {

namespace {

struct release_queue
{
    bool releasing = false;
    std::vector<std::shared_ptr<void>> waiting;
};

thread_local release_queue queue_of_thread;

} // namespace

void release_record(std::shared_ptr<void> record) noexcept
{
    release_queue & queue = queue_of_thread;
    if (queue.releasing)
    {
        try
        {
            queue.waiting.push_back(std::move(record));
        }
        catch (...)
        {
            // Without memory to wait in, the record goes at once: the stack
            // then grows with the depth of what it holds.
        }
        return;
    }
    queue.releasing = true;
    record.reset();
    while (!queue.waiting.empty())
    {
        std::shared_ptr<void> next = std::move(queue.waiting.back());
        queue.waiting.pop_back();
        next.reset();
    }
    queue.releasing = false;
}

} // namespace yvo::variant::detail
