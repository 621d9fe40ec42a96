#include <yvo/version.h>

#include "util/build_facts.hpp"
#include "util/version.hpp"

#include <cstdio>

extern "C" {

const char * yvo_version(void)
{
    return yvo::version::version_tag;
}

// The source revision, a blank, then the build date; built once without
// allocating, so this function can neither fail nor throw.
const char * yvo_build(void)
{
    static const struct build_text
    {
        char text[128];
        build_text() noexcept
        {
            std::snprintf(text, sizeof text, "%s %s", yvo::version::this_build().source_revision,
                          yvo::version::build_date);
        }
    } built;
    return built.text;
}
}
