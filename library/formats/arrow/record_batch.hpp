#pragma once

// A record batch: equally long Arrow arrays, one per named column. Import
// readers hand their rows out in this form and the Parquet writer takes it.

#include "formats/arrow/array_data.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yvo::formats::arrow {

struct record_batch
{
    std::int64_t num_rows = 0;
    // One name per column, in column order.
    std::vector<std::string> names;
    // Every array holds exactly num_rows slots.
    std::vector<std::shared_ptr<const array_data>> columns;
};

} // namespace yvo::formats::arrow
