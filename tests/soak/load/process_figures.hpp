#pragma once

// What the soak reads of its own process: resident memory, threads (with
// their names, to say which remain) and CPU time.

#include <string>
#include <vector>

namespace soak_load {

double resident_mb();
int thread_count();
double cpu_seconds();
// The names (/proc/self/task/*/comm) of the process's threads, sorted.
std::vector<std::string> thread_names();

} // namespace soak_load
