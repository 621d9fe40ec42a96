#pragma once

// Runs work on a thread with a stack of a given size, for the tests of the
// depth limits: the deepest input a limit lets through must be handled
// within the stack a caller's thread may have.

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

namespace yvo::test {

#if defined(__SANITIZE_ADDRESS__)
#define YVO_TEST_STACK_RED_ZONES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YVO_TEST_STACK_RED_ZONES 1
#endif
#endif

// The stack the library promises to be enough: 128 KB. The sanitizer build
// puts red zones around the locals of every frame, which takes about twice
// the stack, so its threads get twice as much.
#ifdef YVO_TEST_STACK_RED_ZONES
inline constexpr std::size_t small_stack_size = 256 * 1024;
#else
inline constexpr std::size_t small_stack_size = 128 * 1024;
#endif

// Runs `work` to its end on a new thread whose stack is `size` bytes with an
// inaccessible page below it, so that running past the end stops the test
// instead of writing over memory. Returns the bytes of that stack that
// `work` touched; an exception of `work` is thrown again here.
inline std::size_t run_on_stack(std::size_t size, const std::function<void()> & work)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void * area = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::runtime_error{"no memory for a stack"};
    auto * guard = static_cast<unsigned char *>(area);
    auto * stack = guard + page;
    constexpr unsigned char untouched = 0xA5;
    std::memset(stack, untouched, size);
    mprotect(guard, page, PROT_NONE);

    struct job
    {
        const std::function<void()> & work;
        std::exception_ptr failure;
    } running{work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void * argument) -> void * {
            auto & current = *static_cast<job *>(argument);
            try {
                current.work();
            } catch (...) {
                current.failure = std::current_exception();
            }
            return nullptr;
        },
        &running);
    pthread_attr_destroy(&attributes);
    if (started == 0) pthread_join(thread, nullptr);

    std::size_t unused = 0;
    while (unused < size && stack[unused] == untouched)
        ++unused;
    munmap(area, size + page);
    if (started != 0) throw std::runtime_error{"the thread did not start"};
    if (running.failure) std::rethrow_exception(running.failure);
    return size - unused;
}

} // namespace yvo::test
