#include "util/terminate_handler.hpp"

#include <cstdlib>

namespace yvo {

void terminate_handler() noexcept
{
    std::abort();
}

} // namespace yvo
