#include "language/parse/user_statement_hints.hpp"

#include "language/parse/hint_text.hpp"

namespace yvo::query {

std::string user_statement_hint(std::string_view text, std::size_t where)
{
    using namespace hint_text;
    if (where > text.size()) return {};
    const std::string_view statement = skip_blanks(text);
    if (!starts_with_word(statement, "ALTER") || !starts_with_word(skip_blanks(statement.substr(5)), "USER"))
        return {};
    // A key is given when a user is made, never to ALTER USER: the way to a
    // new one is the documented pair of statements, which keeps the grants.
    if (starts_with_word(skip_blanks(text.substr(where)), "USER_SECURITY_FILE"))
        return "ALTER USER takes no USER_SECURITY_FILE: a user's key is changed by making the user again "
               "under its UID, with DROP USER and then CREATE USER of the same name with UID n and the new "
               "USER_SECURITY_FILE (SHOW USER tells n; the grants kept under the UID stay).";
    return {};
}

} // namespace yvo::query
