#pragma once

namespace yvo {

// The process's terminate handler once installed: aborts, so an uncaught
// exception anywhere stops the process at once with a core dump.
[[noreturn]] void terminate_handler() noexcept;

} // namespace yvo
