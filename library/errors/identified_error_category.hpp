#pragma once

#include <boost/system/error_category.hpp>

#include <cstdint>
#include <string>

namespace yvo::util {

// Base of every error category of the library. The one-byte id is also Boost's
// 64-bit category identifier, so two category objects built with the same id
// compare equal, and it is the number by which an error crosses the wire.
class identified_error_category : public boost::system::error_category
{
  public:
    explicit constexpr identified_error_category(std::uint8_t id) noexcept
        : boost::system::error_category{id}, id_{id}
    {
    }

    constexpr std::uint8_t id() const noexcept { return id_; }

    const char * name() const noexcept override = 0;

    using boost::system::error_category::message;
    std::string message(int value) const override = 0;

    bool failed(int value) const noexcept override { return value != 0; }

  private:
    std::uint8_t id_;
};

} // namespace yvo::util
