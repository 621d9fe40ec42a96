#pragma once

#include <filesystem>
#include <string>

#include "support/temporary_folder.hpp"

namespace yvo::log::test_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class temp_directory
{
  public:
    temp_directory() { path_ = yvo::test::make_temporary_folder("yvo-log"); }
    temp_directory(const temp_directory &) = delete;
    temp_directory & operator=(const temp_directory &) = delete;
    ~temp_directory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path & path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace yvo::log::test_support
