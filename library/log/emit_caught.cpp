#include "log/emit_caught.hpp"

#include "log/emit.hpp"

#include <exception>
#include <new>

namespace yvo::log {

void emit_caught(level lvl, const char * where) noexcept
{
    const std::exception_ptr caught = std::current_exception();
    if (!caught) return;
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc &) {
        emit(lvl, "caught an allocation failure in {}", where);
    } catch (const std::exception & e) {
        emit(lvl, "caught an exception in {}: {}", where, e.what());
    } catch (...) {
        emit(lvl, "caught an unknown exception in {}", where);
    }
}

} // namespace yvo::log
