#pragma once

// An entries directory on the wire: the record count, the directory's name,
// the records (part name, type byte, info_a as LEB128, info_b as 8 bytes,
// info_c as 32-bit LEB128), then the pair count and the name pairs (two byte
// strings each). Records end sorted by part name, the first of a repeated
// name kept; a repeated pair key keeps its first value. The first failure
// ends the decoding; what was added before it stays.

#include "records/tables/entries_directory.hpp"
#include "serialization/codec.hpp"

namespace yvo::serialization {

template <> struct codec<kernel::entries_directory>
{
    static constexpr std::size_t min_wire_size = 3;

    static boost::system::error_code decode(read_view & input, kernel::entries_directory & directory);
};

} // namespace yvo::serialization
