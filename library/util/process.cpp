#include "util/process.hpp"

#include "util/terminate_handler.hpp"

#include <exception>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace yvo {

std::uint32_t current_process_id() noexcept
{
    return static_cast<std::uint32_t>(::getpid());
}

std::uint64_t current_thread_id() noexcept
{
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

std::string get_user_name()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd * found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, scratch.data(), scratch.size(), &found);
        if (error == ERANGE && scratch.size() < (std::size_t{1} << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr) return {};
        return found->pw_name;
    }
}

void configure_assert() noexcept {}

void configure_system_handlers() noexcept
{
    std::set_terminate(&terminate_handler);
}

} // namespace yvo
