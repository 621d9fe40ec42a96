#pragma once

// The hint for GROUP BY ... AT TIME ZONE 'zone' (of a bucket or of
// $timestamp), which the grammar stops at: buckets are UTC on every handle,
// and a report by local days or months selects each by its local bounds.

#include <string>
#include <string_view>

namespace yvo::query {

// `at` is the text from where the parse stopped, `before` what comes before
// it; empty unless `at` begins with AT TIME ZONE inside a GROUP BY.
std::string zoned_bucket_hint(std::string_view at, std::string_view before);

} // namespace yvo::query
