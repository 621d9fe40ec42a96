#pragma once

// Reads the date-times of IMPORT cells bound for timestamp columns, in the
// forms of the library's one time-text reader (time/parse_time_text.hpp):
// the whole cell must be a time, or it is a bad cell.

#include <yvo/error.h>
#include <yvo/value_records.h>

#include <string_view>

namespace yvo::query::tarpike_wrapper {

// 0 with `out` set; yvo_e_skipped for an empty text; yvo_e_invalid_argument
// for anything that is not wholly a timestamp (`out` is then unchanged).
// Never reads beyond the text.
yvo_error_t parse_timestamp(std::string_view text, yvo_timespec_t & out) noexcept;

} // namespace yvo::query::tarpike_wrapper
