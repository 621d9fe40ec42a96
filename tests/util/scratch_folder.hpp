#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace yvo::testing {

// A fresh folder per test, removed afterwards, with a helper to write files in it.
class scratch_folder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("yvo_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes `content` to the file at `relative`, making its folders.
    std::string write(const std::filesystem::path & relative, std::string_view content) const
    {
        const auto path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path} << content;
        return path.string();
    }

    std::filesystem::path folder_;
};

} // namespace yvo::testing
