#include <yvo/version.h>

#include "util/version.hpp"

extern "C" {

const char * yvo_version(void)
{
    return yvo::version::version_tag;
}

const char * yvo_build(void)
{
    return yvo::version::build_date;
}

}
