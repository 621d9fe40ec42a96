#include "language/grammar/privileges.hpp"

#include "language/grammar/separated_list.hpp"
#include "language/grammar/statement_keywords.hpp"

#include <vector>

namespace yvo::query::grammar {

const symbols_parser<auth::privilege> & privilege_keywords()
{
    static const symbols_parser<auth::privilege> table{"privilege", privilege_symbols()};
    return table;
}

bool parse_privileges(parse_context & context, auth::privilege & value)
{
    std::vector<auth::privilege> listed;
    if (!parse_separated(context, listed,
                         [&](auth::privilege & one) { return privilege_keywords().parse(context, one); }))
        return false;
    std::uint64_t folded = 0;
    for (const auth::privilege one : listed)
        folded |= auth::bits(one);
    if ((folded & auth::bits(auth::privilege::DENIED)) != 0)
        value = auth::privilege::DENIED;
    else
        value = auth::privilege{folded & 0xFFFFF};
    return true;
}

} // namespace yvo::query::grammar
