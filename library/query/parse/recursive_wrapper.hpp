#pragma once

#include <cassert>
#include <memory>
#include <utility>

namespace yvo::variant {

// Holds a recursive alternative of a variant through a shared, reference
// counted pointer: copies share the record, which is never written after it
// is made, so a copy of a tree costs one count increment. A moved-from
// wrapper is empty and may only be destroyed or assigned to.
template <typename T>
class recursive_wrapper
{
public:
    recursive_wrapper(T value) : record_{std::make_shared<const T>(std::move(value))} {}

    recursive_wrapper(const recursive_wrapper &) = default;
    recursive_wrapper & operator=(const recursive_wrapper &) = default;
    recursive_wrapper(recursive_wrapper && other) noexcept : record_{std::move(other.record_)} {}
    recursive_wrapper & operator=(recursive_wrapper && other) noexcept
    {
        record_ = std::move(other.record_);
        return *this;
    }
    ~recursive_wrapper() = default;

    const T & get() const noexcept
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
    std::shared_ptr<const T> record_;
};

} // namespace yvo::variant
