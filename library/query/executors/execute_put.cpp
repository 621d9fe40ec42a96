#include "query/executors/execute_put.hpp"

#include "client/entries/blobs.hpp"
#include "client/entries/integers.hpp"
#include "client/entries/strings.hpp"
#include "client/entries/timestamps_doubles.hpp"
#include "errors/api_exception.hpp"
#include "records/entries/name_checks.hpp"

#include <variant>

namespace yvo::query {

yvo_error_t execute_put::execute() const
{
    using kernel::entry_type;
    const point_value & value = request.value;
    const auto holds = [&](std::size_t index) { return value.index() == index; };
    switch (request.entry_type) {
    case entry_type::blob:
    case entry_type::string:
        if (!holds(4)) return yvo_e_incompatible_type;
        break;
    case entry_type::integer:
        if (!holds(1)) return yvo_e_incompatible_type;
        break;
    case entry_type::double_:
        if (!holds(2)) return yvo_e_incompatible_type;
        break;
    case entry_type::timestamp:
        if (!holds(3)) return yvo_e_incompatible_type;
        break;
    default:
        return yvo_e_internal_local;
    }
    // A statement must not create what the entry functions would refuse.
    check_new_entry_name(request.alias, "alias");

    const yvo::alias<const char *> entry{compute_alias_id(request.alias), request.alias.c_str()};
    const yvo::timespec never{0, 0};
    switch (request.entry_type) {
    case entry_type::blob: {
        const std::string & bytes = std::get<4>(value);
        return client::code_of(client::blob_put(client, entry, {bytes.data(), bytes.size()}, never));
    }
    case entry_type::string: {
        const std::string & text = std::get<4>(value);
        return client::code_of(client::string_put(client, entry, {text.data(), text.size()}, never));
    }
    case entry_type::integer:
        return client::code_of(client::int64_put(client, entry, std::get<1>(value), never));
    case entry_type::double_:
        return client::code_of(client::double_put(client, entry, std::get<2>(value), never));
    default:
        return client::code_of(client::timestamp_put(client, entry, std::get<3>(value), never));
    }
}

} // namespace yvo::query
