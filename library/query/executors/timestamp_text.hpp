#pragma once

// Reads the date-times of IMPORT cells: the extended ISO 8601 form
// YYYY-MM-DDTHH:MM:SS.fraction with an optional UTC offset, at fixed
// places, stopping at the first character that ends the form.

#include <yvo/error.h>
#include <yvo/value_records.h>

#include <string_view>

namespace yvo::query::tarpike_wrapper {

// 0 with `out` set; yvo_e_skipped for an empty text; yvo_e_invalid_argument
// for anything that is not a timestamp (`out` is then undefined). Never
// reads beyond the text.
yvo_error_t parse_timestamp(std::string_view text, yvo_timespec_t & out) noexcept;

} // namespace yvo::query::tarpike_wrapper
