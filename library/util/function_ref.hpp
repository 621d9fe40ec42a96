#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace yvo {

template <typename Signature> class function_ref;

// A reference to a callable that outlives it: one pointer to the callable
// and one to a function that calls it. A function taking one is compiled
// once, whatever the callables its callers pass; each call costs an
// indirect call, which pays where the callee does a block of work.
template <typename R, typename... Args> class function_ref<R(Args...)>
{
  public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, function_ref> && std::is_invocable_r_v<R, F &, Args...>)
        function_ref(F && callable)
    noexcept // NOLINT: converting, as a lambda argument reads
        : callable_{const_cast<void *>(static_cast<const void *>(std::addressof(callable)))},
          call_{[](void * callable, Args... args) -> R {
              auto & f = *static_cast<std::remove_reference_t<F> *>(callable);
              // A reference to a void function takes any callable and drops
              // what it returns.
              if constexpr (std::is_void_v<R>)
                  static_cast<void>(f(std::forward<Args>(args)...));
              else
                  return f(std::forward<Args>(args)...);
          }}
    {
    }

    R operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

  private:
    void * callable_;
    R (*call_)(void *, Args...);
};

} // namespace yvo
