#include "util/sys/file_refusal.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace yvo::sys {

int file_refusal::stands_for() const noexcept
{
    switch (what) {
    case kind::none:
        return 0;
    case kind::system:
        return error_number == 0 ? EIO : error_number;
    case kind::symbolic_link:
        return ELOOP;
    case kind::not_regular:
        return S_ISDIR(mode) ? EISDIR : EINVAL;
    case kind::too_large:
        return EFBIG;
    case kind::open_to_others:
    case kind::another_owner:
        return EACCES;
    }
    return EIO;
}

std::string file_refusal::reason() const
{
    switch (what) {
    case kind::none:
        return {};
    case kind::system:
        return std::error_code{stands_for(), std::generic_category()}.message();
    case kind::symbolic_link:
        return "it is a symbolic link";
    case kind::not_regular:
        return "not a regular file";
    case kind::too_large:
        return fmt::format("larger than {} bytes", limit);
    case kind::open_to_others:
        return fmt::format("permissions {:04o} are too open: a file that holds a secret must be readable and "
                           "writable by its owner only (chmod 600)",
                           mode & 07777u);
    case kind::another_owner:
        return fmt::format(
            "it belongs to uid {}, neither to this process's user (uid {}) nor to root: a key file "
            "must be its reader's own (copy it into a file of that user's, or chown it to uid {})",
            owner, reader, reader);
    }
    return {};
}

file_refusal system_refusal(int error_number) noexcept
{
    return {.what = file_refusal::kind::system, .error_number = error_number == 0 ? EIO : error_number};
}

} // namespace yvo::sys
