#include "client/support/failing_allocations.hpp"

#include <cstdlib>
#include <new>
#include <utility>

namespace {

thread_local int failing_scopes = 0;
thread_local int allocations_allowed = 0;

void * allocate(std::size_t size)
{
    if (failing_scopes > 0) {
        if (allocations_allowed == 0) throw std::bad_alloc{};
        --allocations_allowed;
    }
    if (void * memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc{};
}

} // namespace

namespace yvo::client::test_support {

failing_allocations::failing_allocations(int allowed) noexcept
    : outer_allowance_{std::exchange(allocations_allowed, allowed)}
{
    ++failing_scopes;
}

failing_allocations::~failing_allocations()
{
    --failing_scopes;
    allocations_allowed = outer_allowance_;
}

} // namespace yvo::client::test_support

// The plain forms only; the aligned ones stay the runtime's and are paired
// with its own deallocation.
void * operator new(std::size_t size)
{
    return allocate(size);
}

void * operator new[](std::size_t size)
{
    return allocate(size);
}

void * operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void * operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void * memory) noexcept
{
    std::free(memory);
}

void operator delete[](void * memory) noexcept
{
    std::free(memory);
}

void operator delete(void * memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void * memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void * memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}

void operator delete[](void * memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
