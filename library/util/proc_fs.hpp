#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace yvo {

// The file's text, at most its first `limit` bytes; empty when it cannot be
// opened. Read to its end, not by its size: /proc and /sys give size 0.
std::string read_whole_proc_fs(const char * path, std::size_t limit = 1 << 20);

// The first line of the file without its line end; empty when the file cannot
// be opened or is empty.
std::string read_proc_fs(const char * path);

// The decimal number on the file's first line, or `fallback` when the line is
// empty, is not a number or is 0 (files such as memory.max write "max").
std::uint64_t read_int_from_proc_fs(const char * path,
                                    std::uint64_t fallback = std::numeric_limits<std::uint64_t>::max());

// The kernel's type and release joined by a space, or "Linux x64" when either is unreadable.
std::string current_platform();

namespace detail {

// The number read_int_from_proc_fs finds, when there is one.
std::optional<std::uint64_t> read_positive_number(const char * path);

std::string platform(const char * ostype_file, const char * osrelease_file);

} // namespace detail

} // namespace yvo
