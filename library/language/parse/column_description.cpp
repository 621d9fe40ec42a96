#include "language/parse/column_description.hpp"

#include "crypto/random.hpp"

namespace yvo::query {

column_description make_column_description(const std::string & name, kernel::column_type type,
                                           const std::string & symtable)
{
    column_description description{name, type, std::nullopt};
    if (!symtable.empty())
        description.symtable = symtable;
    else if (type == kernel::column_type::symbol)
        description.symtable = "sym_" + crypto::random_string(16);
    return description;
}

} // namespace yvo::query
