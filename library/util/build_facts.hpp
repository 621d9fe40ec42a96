#pragma once

namespace yvo::version {

// Facts of the build, produced when the library is configured.
struct build_facts
{
    const char * source_revision;
    const char * processor;
    const char * system;
    const char * kernel_release;
    const char * compiler;
    const char * compiler_version;
    const char * build_type;
    const char * cpu;
    const char * memory_allocator;
};

const build_facts & this_build() noexcept;

} // namespace yvo::version
