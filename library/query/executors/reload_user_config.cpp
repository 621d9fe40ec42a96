#include "query/executors/reload_user_config.hpp"

#include "client/admin/users.hpp"
#include "util/sys/file_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace yvo::query {

namespace {

// The whole content of a regular file of 1 to `limit` bytes; false for
// anything else or a failed read.
bool read_user_config_file(const std::string & path, std::size_t limit, std::string & content)
{
    const sys::file_descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.get() < 0) return false;
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_size <= 0 || static_cast<std::uint64_t>(status.st_size) > limit) return false;
    content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

yvo_error_t execute_reload_user_config::execute()
{
    if (request.file.empty()) return client::reload_user_config(client);
    std::string content;
    if (!read_user_config_file(request.file, max_file_size, content)) return yvo_e_invalid_argument;
    return client::upload_user_config(client, content);
}

} // namespace yvo::query
