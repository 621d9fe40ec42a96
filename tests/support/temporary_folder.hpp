#pragma once

// A new empty folder under the system's temporary folder. Its creation fails
// loudly: on a full disk or an unwritable temporary folder a test that went
// on with an empty path would write its files into the current folder or
// crash far from the cause.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yvo::test {

// `prefix`: the start of the folder's name, to which six random letters are added.
inline std::filesystem::path make_temporary_folder(std::string_view prefix)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string{prefix} + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder '" + pattern + "': " + std::strerror(errno));
    return pattern;
}

} // namespace yvo::test
