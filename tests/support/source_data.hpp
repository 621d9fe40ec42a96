#pragma once

// Files kept beside the tests' sources (a folder under tests/). ctest names
// the area's source folder in YVO_TEST_DATA; a test binary run by hand
// finds the tree from its own place, <tree>/<build folder>/bin.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace yvo::test {

// `relative` under tests/, e.g. "formats/parquet/data/x.parquet".
inline std::filesystem::path source_data_path(const std::string & relative)
{
    if (const char * area = std::getenv("YVO_TEST_DATA"); area != nullptr && *area != '\0') {
        // The area's folder is tests/<area>.
        const std::filesystem::path tests = std::filesystem::path{area}.parent_path();
        if (std::filesystem::exists(tests / relative)) return tests / relative;
    }
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe");
    return binary.parent_path().parent_path().parent_path() / "tests" / relative;
}

inline std::vector<std::uint8_t> source_data_bytes(const std::string & relative)
{
    std::ifstream in{source_data_path(relative), std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

} // namespace yvo::test
