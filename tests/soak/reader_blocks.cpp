#include "soak/reader_blocks.hpp"

namespace yvo::soak {

const std::int64_t * block_int64_values(const yvo_exp_batch_push_table_data_t & block, std::string_view name)
{
    for (std::size_t c = 0; c < block.column_count; ++c)
        if (name == block.columns[c].name) return static_cast<const std::int64_t *>(block.columns[c].data);
    return nullptr;
}

const std::int64_t * arrow_int64_values(const ArrowSchema & schema, const ArrowArray & batch,
                                        std::string_view name)
{
    for (std::int64_t c = 0; c < schema.n_children && c < batch.n_children; ++c)
        if (name == schema.children[c]->name && batch.children[c]->n_buffers >= 2)
            return static_cast<const std::int64_t *>(batch.children[c]->buffers[1]) +
                   batch.children[c]->offset;
    return nullptr;
}

yvo_error_t read_blocks(yvo_handle_t handle, yvo_bulk_reader_t reader,
                        const std::function<void(const yvo_exp_batch_push_table_data_t &)> & take)
{
    for (;;) {
        yvo_exp_batch_push_table_data_t * block = nullptr;
        const yvo_error_t code = yvo_bulk_reader_get_data(reader, &block, 0);
        if (code != yvo_e_ok) return code == yvo_e_iterator_end ? yvo_e_ok : code;
        take(*block);
        yvo_release(handle, block);
    }
}

yvo_error_t read_arrow_batches(yvo_handle_t handle, yvo_bulk_reader_t reader,
                               const std::function<void(const ArrowSchema &, const ArrowArray &)> & take)
{
    for (;;) {
        ArrowArrayStream * stream = nullptr;
        const yvo_error_t code = yvo_bulk_reader_get_data_arrow(reader, &stream, 0);
        if (code != yvo_e_ok) return code == yvo_e_iterator_end ? yvo_e_ok : code;
        ArrowSchema schema{};
        if (stream->get_schema(stream, &schema) == 0) {
            ArrowArray batch{};
            while (stream->get_next(stream, &batch) == 0 && batch.release != nullptr) {
                take(schema, batch);
                batch.release(&batch);
            }
            schema.release(&schema);
        }
        yvo_release(handle, stream);
    }
}

} // namespace yvo::soak
