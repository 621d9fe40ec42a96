#include <yvo/error.h>

#include "errors/error_string.hpp"

extern "C" {

// Reads constant data only, so it needs no frame: it cannot fail or throw.
const char * yvo_error(yvo_error_t code)
{
    return yvo::client::error_string(code);
}
}
