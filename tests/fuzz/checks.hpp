#pragma once

// What the targets that check more than memory safety share: a failed check
// ends the run like a crash (libFuzzer saves the input), and an encoded list
// of pieces is gathered into one byte vector to be read back.

#include "serialization/buffer_list.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace yvo::fuzz {

[[noreturn]] inline void fault(const char * what)
{
    std::fprintf(stderr, "==fuzz check failed: %s\n", what);
    std::abort();
}

template <typename List> std::vector<std::uint8_t> gathered(const List & list)
{
    std::vector<std::uint8_t> out;
    for (const auto & piece : list) {
        const auto * first = static_cast<const std::uint8_t *>(piece.data());
        out.insert(out.end(), first, first + piece.size());
    }
    return out;
}

} // namespace yvo::fuzz
