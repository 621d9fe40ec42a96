#pragma once

#include <string_view>

namespace yvo::sys {

// Writes every byte of `bytes` to `fd`, as many calls as it takes (a call
// cut short by a signal is made again): 0, or the error number (EIO for a
// write that stored nothing and left none).
int write_all(int fd, std::string_view bytes) noexcept;

} // namespace yvo::sys
