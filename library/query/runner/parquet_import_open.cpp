#include "query/prepare/prerequest.hpp"

namespace yvo::query {

// The Parquet module is not part of this build yet: a PARQUET import fails
// at opening, with the message of any reader that cannot open its file.
yvo_error_t open_parquet_import(prerequest & prepared, const std::string &)
{
    prepared.parquet_reader.reset();
    return yvo_e_not_implemented;
}

} // namespace yvo::query
