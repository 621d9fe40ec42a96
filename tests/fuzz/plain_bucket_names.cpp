// The fuzz targets name every part of an entries directory in the dictionary
// form: no directory is taken for a table bucket.
#include "util/bucket_names.hpp"

namespace yvo {

std::string compute_ts_bucket_column_alias(std::string_view, std::string_view)
{
    return {};
}

} // namespace yvo
