#pragma once

#include "records/tables/column_type.hpp"
#include "records/tables/ts_column_index.hpp"

#include <yvo/error.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace yvo::client {

// Whether the caller accepts a cached schema. Both refresh the cache after a
// remote read.
enum class read_from_cache : std::uint8_t
{
    no = 0,
    yes = 1,
};

// The type of a column lookup that found nothing.
inline constexpr auto no_column_type = static_cast<kernel::column_type>(0xFF);

struct column_lookup_result
{
    // Nothing found: no type, zero fields and the code.
    static column_lookup_result failed(yvo_error_t error) noexcept
    {
        column_lookup_result none;
        none.error = error;
        return none;
    }

    kernel::column_type type = no_column_type;
    kernel::ts_column_index index = 0;
    std::optional<std::string> symtable;
    // The table's, when the column was found.
    std::chrono::seconds ttl{0};
    std::chrono::milliseconds shard_size{0};
    yvo_error_t error = yvo_e_ok;
};

} // namespace yvo::client
