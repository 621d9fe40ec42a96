#pragma once

#include <string>

namespace date {
class time_zone;
}

namespace yvo::util {

// Resolves a time-zone name of a query: a name of the time-zone database as
// it is, a bare offset "+05" (the zone "Etc/GMT-5", POSIX signs being
// inverted), "GMT+5" without its "Etc/" area, or, as a last resort, the
// abbreviation a zone uses at this moment. On success `name` becomes the
// database name that was found; otherwise it is left as it was and null is
// returned.
const date::time_zone * locate_timezone(std::string & name);

} // namespace yvo::util
