#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace yvo {

template <typename Signature, std::size_t Capacity, std::size_t Alignment = alignof(std::max_align_t)>
class inplace_function;

// A move-only callable stored inside the object, in Capacity bytes at the given
// alignment; it never allocates. An empty one holds default_function, which
// throws std::bad_function_call.
template <typename R, typename... Args, std::size_t Capacity, std::size_t Alignment>
class inplace_function<R(Args...), Capacity, Alignment>
{
  public:
    [[noreturn]] static R default_function(Args...) { throw std::bad_function_call{}; }

    inplace_function() noexcept { emplace(&default_function); }

    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, inplace_function> &&
             std::is_invocable_r_v<R, std::decay_t<F> &, Args...>)
        inplace_function(F && callable) // NOLINT: converting like std::function
    {
        emplace(std::forward<F>(callable));
    }

    inplace_function(inplace_function && other) noexcept : operations_{other.operations_}
    {
        operations_->relocate(&storage_, &other.storage_);
        other.emplace(&default_function);
    }

    inplace_function & operator=(inplace_function && other) noexcept
    {
        if (this != &other) {
            operations_->destroy(&storage_);
            operations_ = other.operations_;
            operations_->relocate(&storage_, &other.storage_);
            other.emplace(&default_function);
        }
        return *this;
    }

    inplace_function(const inplace_function &) = delete;
    inplace_function & operator=(const inplace_function &) = delete;

    ~inplace_function() { operations_->destroy(&storage_); }

    R operator()(Args... args) const
    {
        return operations_->invoke(const_cast<void *>(static_cast<const void *>(&storage_)),
                                   std::forward<Args>(args)...);
    }

    // False while the default function is held.
    explicit operator bool() const noexcept
    {
        return operations_ != &operations_for<decltype(&default_function)>;
    }

  private:
    struct operations
    {
        R (*invoke)(void * storage, Args &&... args);
        // Move-constructs into `target` and destroys the source.
        void (*relocate)(void * target, void * source) noexcept;
        void (*destroy)(void * storage) noexcept;
    };

    template <typename F>
    static constexpr operations operations_for{
        [](void * storage, Args &&... args) -> R {
            return std::invoke_r<R>(*static_cast<F *>(storage), std::forward<Args>(args)...);
        },
        [](void * target, void * source) noexcept {
            auto * from = static_cast<F *>(source);
            ::new (target) F(std::move(*from));
            from->~F();
        },
        [](void * storage) noexcept { static_cast<F *>(storage)->~F(); },
    };

    template <typename F> void emplace(F && callable)
    {
        using stored = std::decay_t<F>;
        static_assert(sizeof(stored) <= Capacity, "callable too large for this inplace_function");
        static_assert(Alignment % alignof(stored) == 0, "callable alignment not supported");
        static_assert(std::is_nothrow_move_constructible_v<stored>, "callable must move without throwing");
        ::new (&storage_) stored(std::forward<F>(callable));
        operations_ = &operations_for<stored>;
    }

    alignas(Alignment) std::byte storage_[Capacity];
    const operations * operations_;
};

} // namespace yvo
