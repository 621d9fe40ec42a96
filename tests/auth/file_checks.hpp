#pragma once

// What the file tests look at: a file's bytes and its permission bits.

#include "support/file_size_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace yvo::auth::test_support {

inline std::string file_content(const std::filesystem::path & path)
{
    std::ifstream in{path};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// The permission bits of the file itself (a link is not followed).
inline unsigned mode_of(const std::filesystem::path & path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

using yvo::test::file_size_limit;

} // namespace yvo::auth::test_support
