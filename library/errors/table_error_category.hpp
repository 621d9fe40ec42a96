#pragma once

#include "errors/identified_error_category.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace yvo::util {

// A category whose enumeration is one signed byte, with a fixed table of texts:
// only the low 8 bits of a value count. `texts[v]` is the text of value v;
// index 0, values past the table and empty entries give the unknown text.
class table_error_category : public identified_error_category
{
  public:
    constexpr table_error_category(std::uint8_t id, const char * name,
                                   std::span<const std::string_view> texts, std::string_view unknown) noexcept
        : identified_error_category{id}, name_{name}, texts_{texts}, unknown_{unknown}
    {
    }

    const char * name() const noexcept override { return name_; }

    using identified_error_category::message;
    std::string message(int value) const override;

  private:
    const char * name_;
    std::span<const std::string_view> texts_;
    std::string_view unknown_;
};

} // namespace yvo::util
