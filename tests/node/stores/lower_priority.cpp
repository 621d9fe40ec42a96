#include "node/stores/lower_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <thread>

namespace yvo::test_node {

namespace {

// Its weight against a connection's: about a tenth.
constexpr int long_read_niceness = 10;

} // namespace

void run_at_lower_priority(const std::function<void()> & work)
{
    std::exception_ptr failed;
    std::thread runner{[&] {
        // A thread may always lower its own priority; one that cannot runs
        // the read all the same.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), long_read_niceness);
        try {
            work();
        } catch (...) {
            failed = std::current_exception();
        }
    }};
    runner.join();
    if (failed) std::rethrow_exception(failed);
}

} // namespace yvo::test_node
