#include "auth/user_records_json.hpp"

#include "util/json/text.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>

namespace yvo::json::detail {

namespace {

template <typename T>
boost::system::error_code read_key(const boost::json::object & object, std::string_view key, T & target)
{
    const boost::json::value * found = object.if_contains(key);
    if (found == nullptr) return {};
    return converter<T>::from_json_tree(*found, target);
}

template <typename Number>
boost::system::error_code read_number_key(const boost::json::object & object, std::string_view key,
                                          Number & target)
{
    std::int64_t number = 0;
    if (const boost::json::value * found = object.if_contains(key)) {
        if (auto error = converter<std::int64_t>::from_json_tree(*found, number)) return error;
        target = static_cast<Number>(static_cast<std::uint64_t>(number));
    }
    return {};
}

} // namespace

boost::system::error_code
converter<auth::json_user_public_info>::from_json_tree(const boost::json::value & value,
                                                       auth::json_user_public_info & target)
{
    const auto * object = value.if_object();
    if (object == nullptr) return make_error_code(conversion_error::expected_object);
    std::uint64_t privileges = auth::bits(target.default_privileges);
    boost::system::error_code error = read_number_key(*object, "uid", target.uid);
    if (!error) error = read_key(*object, "username", target.username);
    if (!error) error = read_key(*object, "superuser", target.superuser);
    if (!error) error = read_key(*object, "disabled", target.disabled);
    if (!error) error = read_number_key(*object, "default_privileges", privileges);
    target.default_privileges = auth::privilege{privileges};
    if (!error) error = read_key(*object, "public_key", target.public_key);
    return error;
}

} // namespace yvo::json::detail

namespace yvo::auth {

boost::system::error_code read_user_list(const boost::json::value & document, json_user_list & list)
{
    return json::convert_from_json_tree(document, list).error;
}

std::string render_user_list(const json_user_list & list)
{
    boost::json::array users;
    users.reserve(list.users.size());
    for (const auto & user : list.users) {
        boost::json::object record;
        record["uid"] = user.uid;
        record["username"] = user.username;
        record["superuser"] = user.superuser;
        record["disabled"] = user.disabled;
        record["default_privileges"] = bits(user.default_privileges);
        record["public_key"] = user.public_key;
        users.emplace_back(std::move(record));
    }
    boost::json::object document;
    document["users"] = std::move(users);
    return json::generate_pretty(document, 4);
}

} // namespace yvo::auth
