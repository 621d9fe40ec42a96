#pragma once

#include <compare>

namespace yvo::tools {

// A value that identifies something (a sink, a callback) and cannot be mixed
// up with a plain number or with handles of another tag. Default-built
// handles hold the invalid value.
template <typename Tag, typename T, T Invalid> class safe_handle
{
  public:
    using value_type = T;

    constexpr safe_handle() noexcept = default;
    constexpr explicit safe_handle(T value) noexcept : value_{value} {}

    static constexpr safe_handle invalid() noexcept { return safe_handle{}; }

    constexpr T value() const noexcept { return value_; }
    constexpr bool valid() const noexcept { return value_ != Invalid; }

    friend constexpr auto operator<=>(const safe_handle &, const safe_handle &) = default;

  private:
    T value_ = Invalid;
};

} // namespace yvo::tools
