#pragma once

#include <atomic>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::variant {

namespace detail {

// What every record begins with: how many wrappers hold it, and how it is
// destroyed and its block given back once none does. The count is the
// record's own (one allocation, no separate control block); copies on
// different threads count atomically.
struct record_head
{
    explicit record_head(void (*destroy)(record_head *) noexcept) noexcept : drop{destroy} {}

    std::atomic<long> holders{1};
    void (*const drop)(record_head *) noexcept;
};

// Destroys a record no wrapper holds any more. Drops nested in one another
// run at once up to a small depth; a record whose drop begins deeper waits
// in a list of the thread and is dropped after the outermost one, so that
// dropping a tree of any depth (each record holding the next) takes a
// bounded stack.
void drop_record(record_head * record) noexcept;

// One holder lets go of `record`; the last one drops it. Out of line, as
// the destructors of every tree call it.
void let_go(record_head * record) noexcept;

// The memory of records: trees are made and dropped node by node, many
// nodes of a few sizes at a time, so each thread keeps the blocks it frees
// (up to a bound per size) for the next records of that size instead of
// going through the general allocator for each one.
void * take_record_block(std::size_t size);
void give_record_block(void * block, std::size_t size) noexcept;

// The scalable allocator's blocks, which the records too large for the kept
// sizes take in a build without AddressSanitizer; under it the sanitizer's
// own allocator hands those out instead, so that it watches their frees.
// `allocate` throws std::bad_alloc.
struct scalable_record_blocks
{
    static void * allocate(std::size_t bytes);
    static void free(void * block) noexcept;
};

template <typename T> struct record_allocator
{
    using value_type = T;

    record_allocator() noexcept = default;
    template <typename U> record_allocator(const record_allocator<U> &) noexcept {}

    T * allocate(std::size_t n) { return static_cast<T *>(take_record_block(n * sizeof(T))); }
    void deallocate(T * block, std::size_t n) noexcept { give_record_block(block, n * sizeof(T)); }

    template <typename U>
    friend bool operator==(const record_allocator &, const record_allocator<U> &) noexcept
    {
        return true;
    }
};

// A value and its head in one record block.
template <typename T> struct record : record_head
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    template <typename... Args>
    explicit record(Args &&... args) : record_head{&destroy}, value(std::forward<Args>(args)...)
    {
    }

    static void destroy(record_head * head) noexcept
    {
        auto * self = static_cast<record *>(head);
        self->~record();
        give_record_block(self, sizeof(record));
    }

    T value;
};

template <typename T, typename... Args> record_head * make_record(Args &&... args)
{
    void * block = take_record_block(sizeof(record<T>));
    try {
        return ::new (block) record<T>(std::forward<Args>(args)...);
    } catch (...) {
        give_record_block(block, sizeof(record<T>));
        throw;
    }
}

} // namespace detail

// A list whose storage is taken from the record blocks, for the lists a
// tree record holds (made and dropped with it).
template <typename T> using record_vector = std::vector<T, detail::record_allocator<T>>;

// A value of its own in a record block: what waits while a recursion runs
// is kept off the frames of that recursion, in memory taken and given back
// as the records' is (cheaper than the general allocator).
template <typename T> class record_box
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

// Holds a recursive alternative of a variant through a counted record:
// copies share the record, so a copy of a tree costs one count increment,
// and a pass that fills a record in place (dependency lists, resolved time
// zones) is seen through every copy. A moved-from wrapper is empty and may
// only be destroyed or assigned to.
template <typename T> class recursive_wrapper
{
  public:
    // A template, so that copying a wrapper never asks whether a wrapper
    // converts to T (which would need T complete inside its own tree).
    template <typename U>
    requires std::same_as<std::remove_cvref_t<U>, T> recursive_wrapper(U && value)
        : record_{detail::make_record<T>(std::forward<U>(value))}
    {
    }

    // The record made in place from the arguments of one of its
    // constructors, without a temporary to move from.
    template <typename... Args>
    explicit recursive_wrapper(std::in_place_t, Args &&... args)
        : record_{detail::make_record<T>(std::forward<Args>(args)...)}
    {
    }

    recursive_wrapper(const recursive_wrapper & other) noexcept : record_{other.record_} { hold(record_); }
    recursive_wrapper(recursive_wrapper && other) noexcept : record_{std::exchange(other.record_, nullptr)} {}
    // The record given up is released as the destructor releases it.
    recursive_wrapper & operator=(const recursive_wrapper & other) noexcept
    {
        detail::record_head * kept = other.record_;
        hold(kept);
        std::swap(kept, record_);
        if (kept != nullptr) detail::let_go(kept);
        return *this;
    }
    recursive_wrapper & operator=(recursive_wrapper && other) noexcept
    {
        if (this == &other) return *this;
        detail::record_head * kept = std::exchange(other.record_, nullptr);
        std::swap(kept, record_);
        if (kept != nullptr) detail::let_go(kept);
        return *this;
    }
    ~recursive_wrapper()
    {
        if (record_ != nullptr) detail::let_go(record_);
    }

    const T & get() const noexcept
    {
        assert(record_ != nullptr);
        return static_cast<const detail::record<T> *>(record_)->value;
    }
    // For the passes that complete a record in place.
    T & get() noexcept
    {
        assert(record_ != nullptr);
        return static_cast<detail::record<T> *>(record_)->value;
    }
    const T & operator*() const noexcept { return get(); }
    const T * operator->() const noexcept { return &get(); }

    bool empty() const noexcept { return record_ == nullptr; }
    long use_count() const noexcept
    {
        return record_ == nullptr ? 0 : record_->holders.load(std::memory_order_relaxed);
    }
    // Whether no other wrapper holds the record. The acquire pairs with the
    // release of the holders that let go, so that their reads of the record
    // end before the caller writes to it.
    bool held_alone() const noexcept
    {
        return record_ != nullptr && record_->holders.load(std::memory_order_acquire) == 1;
    }
    // Whether two wrappers share one record.
    bool shares(const recursive_wrapper & other) const noexcept { return record_ == other.record_; }

  private:
    static void hold(detail::record_head * record) noexcept
    {
        if (record != nullptr) record->holders.fetch_add(1, std::memory_order_relaxed);
    }

    detail::record_head * record_;
};

// Gives the node a record of its own before it is written to, so that other
// holders of the same tree keep what they had.
template <typename T> T & own_record(recursive_wrapper<T> & node)
{
    if (!node.empty() && !node.held_alone()) {
        T copy = node.get();
        node = recursive_wrapper<T>{std::move(copy)};
    }
    return node.get();
}

} // namespace yvo::variant
