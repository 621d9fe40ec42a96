#include "query/executors/reload_user_config.hpp"

#include "client/admin/users.hpp"
#include "util/sys/input_file.hpp"

#include <string>

namespace yvo::query {

namespace {

// The whole content of a regular file of 1 to `limit` bytes; false for
// anything else or a failed read.
bool read_user_config_file(const std::string & path, std::size_t limit, std::string & content)
{
    sys::input_file file = sys::input_file::open(path, {.max_size = limit});
    if (!file || file.size() == 0) return false;
    content.resize(static_cast<std::size_t>(file.size()));
    return file.read_exactly(content.data(), content.size()) == 0;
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
