#pragma once

// A folder of a test's own under the system's temporary folder, removed with
// everything in it when the test is done.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace yvo::api::test_support {

struct scratch_folder
{
    std::filesystem::path path;

    scratch_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "yvo-scratch.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder & operator=(const scratch_folder &) = delete;

    // The names of the files in it.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto & entry : std::filesystem::directory_iterator{path})
            names.push_back(entry.path().filename().string());
        return names;
    }
};

} // namespace yvo::api::test_support
