#include "network/failure_classes.hpp"

#include "errors/crypto_error.hpp"
#include "errors/protocol_error.hpp"

#include <boost/system/errc.hpp>
#include <boost/system/system_category.hpp>

#include <cerrno>

namespace yvo::network {

namespace {

bool is_system(const boost::system::error_code & error, int value) noexcept
{
    return error.category() == boost::system::system_category() && error.value() == value;
}

// Equal to the generic condition, or the socket (system) error of that number.
bool matches(const boost::system::error_code & error, int value) noexcept
{
    return error == boost::system::error_condition{value, boost::system::generic_category()} ||
           is_system(error, value);
}

} // namespace

bool fatal_system_error(const boost::system::error_code & error) noexcept
{
    for (const int value :
         {EAFNOSUPPORT, EOPNOTSUPP, ENOMEM, EINVAL, ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, EADDRINUSE}) {
        if (matches(error, value)) return true;
    }
    return is_system(error, EPERM) || error == protocol::make_error_code(protocol::error::not_implemented);
}

bool connection_not_made(const boost::system::error_code & error) noexcept
{
    for (const int value : {ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, ENETDOWN}) {
        if (matches(error, value)) return true;
    }
    return false;
}

bool should_not_try_again(const boost::system::error_code & error) noexcept
{
    if (!error.failed()) return true;
    if (is_system(error, ECANCELED)) return true;
    if (fatal_system_error(error)) return true;
    if (error == protocol::make_error_code(protocol::error::invalid_header) ||
        error == protocol::make_error_code(protocol::error::invalid_version))
        return true;
    if (error == crypto::make_error_code(crypto::error::invalid_key) ||
        error == crypto::make_error_code(crypto::error::authentication_failed))
        return true;
    return matches(error, EAGAIN);
}

} // namespace yvo::network
