#pragma once

// Which row times IMPORT stores: those a push takes. A row whose time is
// NULL, before 1970 or past the largest time a table holds is a bad row,
// reported with its row number and counted against MAX_ERRORS, never sent:
// the rows IMPORT stores are then the rows a SELECT without IN reads.

#include <yvo/batch_push.h>

#include <optional>
#include <string>

namespace yvo::query {

// Whether a table holds a row at this time.
bool is_storable_row_time(const yvo_timespec_t & time) noexcept;

// Why a table holds no row at this time ("$timestamp cannot be null", or the
// time and the range tables hold); none when it does.
std::optional<std::string> refused_row_time(const yvo_timespec_t & time);

} // namespace yvo::query
