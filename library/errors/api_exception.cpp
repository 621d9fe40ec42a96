#include "errors/api_exception.hpp"

#include "errors/error_string.hpp"

namespace yvo {

const char * api_error_exception::what() const noexcept
{
    return client::error_string(code_);
}

} // namespace yvo
