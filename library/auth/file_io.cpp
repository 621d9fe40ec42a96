#include "auth/file_io.hpp"

#include "auth/file_replace.hpp"
#include "log/emit.hpp"
#include "util/sys/file_replacement.hpp"

#include <cerrno>
#include <sodium.h>

namespace yvo::io {

boost::system::error_code read_file_into_string(const std::filesystem::path & path, std::string & text,
                                                const sys::input_rules & rules, sys::file_refusal * refusal)
{
    sys::input_file file = sys::input_file::open(path, rules);
    if (refusal != nullptr) *refusal = file.refusal();
    if (!file) {
        const sys::file_refusal & found = file.refusal();
        const int number = found.stands_for();
        if (found.what == sys::file_refusal::kind::system) {
            log::emit(log::level::warning, "io: cannot open file {}", path.string());
            return {number, boost::system::system_category()};
        }
        log::emit(log::level::warning, "io: cannot read file {}: {}", path.string(), found.reason());
        if (found.what == sys::file_refusal::kind::too_large)
            return make_error_code(boost::system::errc::file_too_large);
        return {number, boost::system::system_category()};
    }
    if (file.size() == 0) {
        log::emit(log::level::warning, "io: empty file {}", path.string());
        return make_error_code(boost::system::errc::invalid_argument);
    }
    // The files read here hold secret keys: the bytes are read straight into
    // their final string, and whatever a failed read left is wiped before
    // its memory goes back.
    std::string bytes;
    struct wipe_on_exit
    {
        std::string & bytes;
        ~wipe_on_exit() { sodium_memzero(bytes.data(), bytes.size()); }
    } wiped{bytes};
    // A size no memory can hold fails like a read that comes up short.
    try {
        bytes.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::exception &) {
        log::emit(log::level::warning, "io: cannot read file {}", path.string());
        return make_error_code(boost::system::errc::file_too_large);
    }
    if (const int failure = file.read_exactly(bytes.data(), bytes.size()); failure != 0) {
        log::emit(log::level::warning, "io: cannot read file {}", path.string());
        return {failure, boost::system::generic_category()};
    }
    // The caller's previous text ends in `bytes` and is wiped with it.
    text.swap(bytes);
    return {};
}

boost::system::error_code write_string_to_file(const std::filesystem::path & path, std::string_view text)
{
    // The rename would only replace a link planted at the path, never write
    // through it; such a link is refused all the same, as it always was.
    if (const sys::file_refusal found = sys::check_replacement_target(path, false);
        found.what == sys::file_refusal::kind::symbolic_link) {
        log::emit(log::level::warning, "io: cannot open file {}", path.string());
        return {ELOOP, boost::system::system_category()};
    }
    return replace_file(path, text);
}

} // namespace yvo::io
