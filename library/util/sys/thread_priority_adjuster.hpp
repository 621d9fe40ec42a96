#pragma once

namespace yvo::sys {

// What a caller hands to the functions that set the priority of a service's
// thread. The services apply their own priority class and do not consult it.
class thread_priority_adjuster
{
};

} // namespace yvo::sys
