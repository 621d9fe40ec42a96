#include "network/completion.hpp"

#include "log/emit.hpp"

#include <boost/system/errc.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <new>
#include <stdexcept>

namespace yvo {

boost::system::error_code error_of_current_exception(const char * where) noexcept
{
    using errc = boost::system::errc::errc_t;
    try {
        throw;
    } catch (const std::bad_alloc &) {
        log::emit(log::level::error, "caught an allocation failure in {}", where);
        return make_error_code(errc::not_enough_memory);
    } catch (const std::length_error & e) {
        // A size taken from the peer that no container can hold.
        log::emit(log::level::error, "caught a length error in {}: {}", where, e.what());
        return make_error_code(errc::not_enough_memory);
    } catch (const boost::system::system_error & e) {
        log::emit(log::level::error, "caught an exception in {}: {}", where, e.what());
        return e.code();
    } catch (const std::exception & e) {
        log::emit(log::level::error, "caught an exception in {}: {}", where, e.what());
    } catch (...) {
        log::emit(log::level::error, "caught an unknown exception in {}", where);
    }
    return make_error_code(errc::state_not_recoverable);
}

} // namespace yvo
