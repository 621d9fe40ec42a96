#pragma once

#include "log/emit.hpp"

#include <boost/system/errc.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>

namespace yvo {

// A fixed table of functions indexed by a small identifier read from outside
// (a stored algorithm number, a message kind). Filled once, then only read.
template <typename Function, std::size_t Slots> class dispatcher
{
  public:
    static constexpr std::size_t slots = Slots;

    // Fills one slot: value_too_large for an identifier past the table,
    // invalid_argument for a null function or a slot already filled (logged).
    boost::system::error_code register_function(std::size_t identifier, Function * function) noexcept
    {
        if (identifier >= Slots) return make_error_code(boost::system::errc::value_too_large);
        if (function == nullptr) return make_error_code(boost::system::errc::invalid_argument);
        if (functions_[identifier] != nullptr) {
            log::emit(log::level::error, "attempting to register a dispatch function {} twice", identifier);
            return make_error_code(boost::system::errc::invalid_argument);
        }
        functions_[identifier] = function;
        return {};
    }

    // The function of the identifier; null when none is registered.
    Function * find(std::size_t identifier) const noexcept
    {
        return identifier < Slots ? functions_[identifier] : nullptr;
    }

  private:
    std::array<Function *, Slots> functions_{};
};

} // namespace yvo
