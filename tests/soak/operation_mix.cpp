// How often each operation comes in the stream: mostly writes, as the
// faults matter most where an answer says what was stored.

#include "soak/operations.hpp"

namespace yvo::soak {

operation_result drawn_operation(soak_context & context, std::uint64_t number)
{
    struct weighted
    {
        unsigned weight;
        operation_result (*run)(soak_context &, std::uint64_t);
    };
    static const std::vector<weighted> operations = {
        {14, insert_values}, {8, insert_select}, {16, batch_push}, {5, import_file}, {10, update_rows},
        {7, delete_rows},    {6, select_rows},   {6, bulk_read},   {5, copy_to_file}, {3, create_table},
        {2, drop_table},     {3, add_column},    {2, drop_column}, {3, create_user},  {2, drop_user},
        {2, grant},
    };
    unsigned total = 0;
    for (const auto & o : operations)
        total += o.weight;
    auto roll = static_cast<unsigned>(context.chance.below(total));
    for (const auto & o : operations) {
        if (roll < o.weight) return o.run(context, number);
        roll -= o.weight;
    }
    return operations.back().run(context, number);
}

} // namespace yvo::soak
