#pragma once

#include <cstddef>

namespace yvo::log {

// The fixed buffer a text sink formats each line into, reused for every
// line. Copies get a buffer of their own; allocation failure throws.
class line_buffer
{
  public:
    static constexpr std::size_t size = 65000;

    line_buffer();
    line_buffer(const line_buffer &);
    line_buffer(line_buffer && other) noexcept;
    line_buffer & operator=(line_buffer other) noexcept;
    ~line_buffer();

    char * begin() const noexcept { return start_; }
    char * end() const noexcept { return end_; }

  private:
    char * start_ = nullptr;
    char * end_ = nullptr;
};

} // namespace yvo::log
