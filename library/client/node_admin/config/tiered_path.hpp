#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <filesystem>

namespace yvo::config {

// One storage tier of a node.
struct tiered_path
{
    std::filesystem::path path;
    std::uint64_t size = 0;

    // Paths compare element by element.
    friend bool operator==(const tiered_path &, const tiered_path &) = default;
};

BOOST_DESCRIBE_STRUCT(tiered_path, (), (path, size))

} // namespace yvo::config
