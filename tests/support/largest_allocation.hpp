#pragma once

// The largest single allocation a decoder makes, for tests that feed it a
// few bytes announcing a huge size: such input must fail (or decode) without
// sizing memory from the announcement.
//
// counting_allocator sees what goes through a container that takes it;
// heap_watch sees every allocation of the process while it lives, through
// AddressSanitizer's hook, so it works only in the sanitizer build
// (heap_watch::available()).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define YVO_TEST_HEAP_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YVO_TEST_HEAP_HOOK 1
#endif
#endif

#ifdef YVO_TEST_HEAP_HOOK
// The sanitizer runtime's hook, declared here: GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void *,
                                                                               std::size_t),
                                                         void (*on_free)(const volatile void *));
#endif

namespace yvo::test {

constexpr std::size_t one_mebibyte = std::size_t{1} << 20;

struct allocation_record
{
    static inline std::atomic<std::size_t> largest{0};

    static void note(std::size_t bytes) noexcept
    {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
        }
    }
};

template <typename T> struct counting_allocator
{
    using value_type = T;

    counting_allocator() = default;
    template <typename U> counting_allocator(const counting_allocator<U> &) noexcept {}

    T * allocate(std::size_t n)
    {
        allocation_record::note(n * sizeof(T));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T * p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }

    friend bool operator==(const counting_allocator &, const counting_allocator &) = default;
};

// Records the largest allocation made anywhere in the process between its
// construction and its destruction.
class heap_watch
{
  public:
    static constexpr bool available() noexcept
    {
#ifdef YVO_TEST_HEAP_HOOK
        return true;
#else
        return false;
#endif
    }

    heap_watch()
    {
        install();
        allocation_record::largest = 0;
        watching().store(true);
    }
    ~heap_watch()
    {
        watching().store(false);
    }
    heap_watch(const heap_watch &) = delete;
    heap_watch & operator=(const heap_watch &) = delete;

    std::size_t largest() const noexcept
    {
        return allocation_record::largest.load();
    }

  private:
    static std::atomic<bool> & watching() noexcept
    {
        static std::atomic<bool> flag{false};
        return flag;
    }

#ifdef YVO_TEST_HEAP_HOOK
    static void on_allocation(const volatile void *, std::size_t bytes)
    {
        if (watching().load(std::memory_order_relaxed)) allocation_record::note(bytes);
    }
    static void on_free(const volatile void *) {}
#endif

    // The sanitizer keeps a few hook slots for the whole process: one, once.
    // It refuses a pair with a null hook, so frees get one that does nothing.
    static void install()
    {
#ifdef YVO_TEST_HEAP_HOOK
        [[maybe_unused]] static const int installed =
            __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
#endif
    }
};

} // namespace yvo::test
