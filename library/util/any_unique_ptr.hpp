#pragma once

#include <memory>
#include <utility>

namespace yvo {

// A move-only owner of an object of any type: the pointer and the plain
// function that destroys it. Lets one container own objects of unrelated
// types (everything the flat interface hands out) without templates.
class any_unique_ptr
{
  public:
    using deleter_type = void (*)(void *);

    // A plain function that casts its argument back to T* and applies D.
    template <typename T, typename D = std::default_delete<T>>
    static constexpr deleter_type make_deleter_function() noexcept
    {
        return [](void * object) { D{}(static_cast<T *>(object)); };
    }

    any_unique_ptr() noexcept = default;

    any_unique_ptr(void * pointer, deleter_type deleter) noexcept : deleter_{deleter}, pointer_{pointer} {}

    template <typename T, typename D>
    explicit any_unique_ptr(std::unique_ptr<T, D> && object) noexcept
        : deleter_{make_deleter_function<T, D>()}, pointer_{object.release()}
    {
    }

    any_unique_ptr(any_unique_ptr && other) noexcept
        : deleter_{other.deleter_}, pointer_{std::exchange(other.pointer_, nullptr)}
    {
    }

    any_unique_ptr & operator=(any_unique_ptr && other) noexcept
    {
        if (this != &other) {
            reset();
            deleter_ = other.deleter_;
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }

    any_unique_ptr(const any_unique_ptr &) = delete;
    any_unique_ptr & operator=(const any_unique_ptr &) = delete;

    ~any_unique_ptr() { reset(); }

    void reset() noexcept
    {
        if (void * object = std::exchange(pointer_, nullptr)) deleter_(object);
    }

    void * get() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

  private:
    deleter_type deleter_ = nullptr;
    void * pointer_ = nullptr;
};

// Owns a new T built from the arguments.
template <typename T, typename... Args> any_unique_ptr make_any_unique(Args &&... args)
{
    return any_unique_ptr{std::make_unique<T>(std::forward<Args>(args)...)};
}

} // namespace yvo
