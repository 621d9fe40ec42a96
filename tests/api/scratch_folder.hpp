#pragma once

// A folder of a test's own under the system's temporary folder, removed with
// everything in it after the test.

#include "support/temporary_folder.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace yvo::api::test_support {

struct scratch_folder
{
    std::filesystem::path path;

    // `prefix`: the start of the folder's name.
    explicit scratch_folder(const std::string & prefix) { path = yvo::test::make_temporary_folder(prefix); }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder & operator=(const scratch_folder &) = delete;

    // The names of the files and folders it holds.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto & entry : std::filesystem::directory_iterator{path})
            names.push_back(entry.path().filename().string());
        return names;
    }
};

} // namespace yvo::api::test_support
