#include "simd/merge.hpp"

#include <algorithm>
#include <iterator>

namespace yvo::time {

namespace {

void merge_with_duplicates(timespec_vector & a, const timespec_vector & b)
{
    // Built aside and swapped in, so that a failed allocation leaves a whole.
    timespec_vector merged;
    merged.reserve(a.size() + b.size());
    auto x = a.cbegin();
    auto y = b.cbegin();
    while (x != a.cend() && y != b.cend()) {
        if (*x < *y) {
            merged.push_back(*x++);
        } else if (*y < *x) {
            merged.push_back(*y++);
        } else {
            // A value both hold: as many copies as the input that holds it
            // more often.
            const yvo::timespec value = *x;
            const auto run_a = std::find_if(x, a.cend(), [&](const yvo::timespec & t) { return t != value; });
            const auto run_b = std::find_if(y, b.cend(), [&](const yvo::timespec & t) { return t != value; });
            merged.insert(merged.end(), static_cast<std::size_t>(std::max(run_a - x, run_b - y)), value);
            x = run_a;
            y = run_b;
        }
    }
    merged.insert(merged.end(), x, a.cend());
    merged.insert(merged.end(), y, b.cend());
    a.swap(merged);
}

} // namespace

void merge(timespec_vector & a, const timespec_vector & b)
{
    if (a.empty()) {
        if (&a != &b) a = b;
        return;
    }
    if (b.empty()) return;
    if (a.back() < b.front() || b.back() < a.front()) {
        // Disjoint runs, the usual case for consecutive time ranges: append
        // and merge in place. insert reallocates before it moves anything;
        // inplace_merge uses a temporary buffer when it can get one and
        // merges without one otherwise.
        const auto n = static_cast<std::ptrdiff_t>(a.size());
        a.insert(a.end(), b.begin(), b.end());
        std::inplace_merge(a.begin(), a.begin() + n, a.end());
        return;
    }
    if (a == b) return;
    merge_with_duplicates(a, b);
}

} // namespace yvo::time
