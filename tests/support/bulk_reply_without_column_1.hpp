#pragma once

// A bulk read reply written by hand from the message's description: one
// bucket at base 0 with rows at offsets 1 and 2 that holds the double column
// 0 (1.5, -2) and no column 1, as a node answers for a shard where no row
// has a value of column 1. For a table whose column 0 is a double and
// column 1 an int64, the int64 cells read NULL in every output.

#include <cstdint>
#include <string>

namespace yvo::test {

inline std::string bulk_reply_without_column_1()
{
    const std::uint8_t bytes[] = {
        0x01,                                                             // one bucket
        0x00,                                                             // base time 0
        0x02,                                                             // two offsets
        0x01, 0,    0,    0, 0, 0, 0,    0,    0x02, 0, 0, 0, 0, 0, 0, 0, //
        0x01,                                                             // one column
        0x00, 0x01, 0x02,                                                 // column 0, doubles, two values
        0,    0,    0,    0, 0, 0, 0xF8, 0x3F,                            // 1.5
        0,    0,    0,    0, 0, 0, 0x00, 0xC0,                            // -2
    };
    return {reinterpret_cast<const char *>(bytes), sizeof bytes};
}

} // namespace yvo::test
