#pragma once

// The text form of a blob in delimited files: printable ASCII other than the
// backslash and the two quote marks as it is, every other byte as \x and two
// hex digits. DuckDB writes a BLOB so and reads one back from it, and every
// byte survives a trip through COPY and IMPORT.

#include <cstddef>
#include <string>

namespace yvo::query {

// Appends the text form of the bytes (hex digits in upper case).
void append_blob_text(std::string & out, const char * data, std::size_t size);

// Writes the bytes the text stands for at `to` (room for `size` bytes, which
// is never exceeded) and returns how many: each \x with two hex digits (of
// either case) is one byte, every other byte stands for itself.
std::size_t decode_blob_text(std::byte * to, const char * text, std::size_t size) noexcept;

} // namespace yvo::query
