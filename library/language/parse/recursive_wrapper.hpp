#pragma once

#include <cassert>
#include <cstddef>
#include <concepts>
#include <type_traits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace yvo::variant {

namespace detail {

// Drops a record. Releases nested in one another run at once up to a small
// depth; a record whose release begins deeper waits in a list of the thread
// and is released after the outermost one, so that dropping a tree of any
// depth (each record holding the next) takes a bounded stack.
void release_record(std::shared_ptr<void> record) noexcept;

// The memory of records: trees are made and dropped node by node, many
// nodes of a few sizes at a time, so each thread keeps the blocks it frees
// (up to a bound per size) for the next records of that size instead of
// going through the general allocator for each one.
void * take_record_block(std::size_t size);
void give_record_block(void * block, std::size_t size) noexcept;

template <typename T>
struct record_allocator
{
    using value_type = T;

    record_allocator() noexcept = default;
    template <typename U>
    record_allocator(const record_allocator<U> &) noexcept
    {
    }

    T * allocate(std::size_t n) { return static_cast<T *>(take_record_block(n * sizeof(T))); }
    void deallocate(T * block, std::size_t n) noexcept { give_record_block(block, n * sizeof(T)); }

    template <typename U>
    friend bool operator==(const record_allocator &, const record_allocator<U> &) noexcept
    {
        return true;
    }
};

template <typename T, typename... Args>
std::shared_ptr<T> make_record(Args &&... args)
{
    return std::allocate_shared<T>(record_allocator<T>{}, std::forward<Args>(args)...);
}

} // namespace detail

// A list whose storage is taken from the record blocks, for the lists a
// tree record holds (made and dropped with it).
template <typename T>
using record_vector = std::vector<T, detail::record_allocator<T>>;

// A value of its own in a record block: what waits while a recursion runs
// is kept off the frames of that recursion, in memory taken and given back
// as the records' is (cheaper than the general allocator).
template <typename T>
class record_box
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    record_box() : value_{static_cast<T *>(detail::take_record_block(sizeof(T)))}
    {
        try {
            ::new (static_cast<void *>(value_)) T{};
        } catch (...) {
            detail::give_record_block(value_, sizeof(T));
            throw;
        }
    }
    record_box(const record_box &) = delete;
    record_box & operator=(const record_box &) = delete;
    ~record_box()
    {
        value_->~T();
        detail::give_record_block(value_, sizeof(T));
    }

    T & operator*() const noexcept { return *value_; }

private:
    T * value_;
};

// Holds a recursive alternative of a variant through a shared, reference
// counted pointer: copies share the record, so a copy of a tree costs one
// count increment, and a pass that fills a record in place (dependency
// lists, resolved time zones) is seen through every copy. A moved-from
// wrapper is empty and may only be destroyed or assigned to.
template <typename T>
class recursive_wrapper
{
public:
    // A template, so that copying a wrapper never asks whether a wrapper
    // converts to T (which would need T complete inside its own tree).
    template <typename U>
        requires std::same_as<std::remove_cvref_t<U>, T>
    recursive_wrapper(U && value) : record_{detail::make_record<T>(std::forward<U>(value))}
    {
    }

    // The record made in place from the arguments of one of its
    // constructors, without a temporary to move from.
    template <typename... Args>
    explicit recursive_wrapper(std::in_place_t, Args &&... args)
        : record_{detail::make_record<T>(std::forward<Args>(args)...)}
    {
    }

    recursive_wrapper(const recursive_wrapper &) = default;
    recursive_wrapper(recursive_wrapper && other) noexcept : record_{std::move(other.record_)} {}
    // The record given up is released as the destructor releases it.
    recursive_wrapper & operator=(const recursive_wrapper & other) noexcept
    {
        std::shared_ptr<T> kept = other.record_;
        kept.swap(record_);
        if (kept != nullptr) detail::release_record(std::move(kept));
        return *this;
    }
    recursive_wrapper & operator=(recursive_wrapper && other) noexcept
    {
        if (this == &other) return *this;
        std::shared_ptr<T> kept = std::move(other.record_);
        kept.swap(record_);
        if (kept != nullptr) detail::release_record(std::move(kept));
        return *this;
    }
    ~recursive_wrapper()
    {
        if (record_ != nullptr) detail::release_record(std::move(record_));
    }

    const T & get() const noexcept
    {
        assert(record_ != nullptr);
        return *record_;
    }
    // For the passes that complete a record in place.
    T & get() noexcept
    {
        assert(record_ != nullptr);
        return *record_;
    }
    const T & operator*() const noexcept { return get(); }
    const T * operator->() const noexcept { return &get(); }

    bool empty() const noexcept { return record_ == nullptr; }
    long use_count() const noexcept { return record_.use_count(); }
    // Whether two wrappers share one record.
    bool shares(const recursive_wrapper & other) const noexcept { return record_ == other.record_; }

private:
    std::shared_ptr<T> record_;
};

// Gives the node a record of its own before it is written to, so that other
// holders of the same tree keep what they had.
template <typename T> T & own_record(recursive_wrapper<T> & node)
{
    if (node.use_count() > 1) {
        T copy = node.get();
        node = recursive_wrapper<T>{std::move(copy)};
    }
    return node.get();
}

} // namespace yvo::variant
