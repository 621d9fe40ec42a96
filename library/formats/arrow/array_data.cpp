#include "formats/arrow/array_data.hpp"

#include <new>
#include <utility>

namespace yvo::formats::arrow {

namespace {

// What one exported field owns: its texts and its child field.
struct exported_field
{
    std::string format;
    std::string name;
    ArrowSchema child{};
    ArrowSchema * children[1] = {&child};
};

void release_field(ArrowSchema * schema)
{
    auto * owned = static_cast<exported_field *>(schema->private_data);
    // A child the consumer moved out has a null release and is its own now.
    if (schema->n_children == 1 && owned->child.release != nullptr) owned->child.release(&owned->child);
    delete owned;
    schema->release = nullptr;
    schema->private_data = nullptr;
}

void fill_field(const array_data & data, const std::string & name, ArrowSchema & out)
{
    auto owned = std::make_unique<exported_field>();
    owned->format = data.format;
    owned->name = name;
    out = ArrowSchema{};
    if (data.child) {
        fill_field(*data.child, data.child_name, owned->child);
        out.n_children = 1;
        out.children = owned->children;
    }
    out.format = owned->format.c_str();
    out.name = owned->name.c_str();
    out.flags = ARROW_FLAG_NULLABLE;
    out.release = &release_field;
    out.private_data = owned.release();
}

// What one exported array owns: a share of the data and the pointer arrays
// the record shows.
struct exported_array
{
    std::shared_ptr<const array_data> data;
    const void * buffers[3] = {nullptr, nullptr, nullptr};
    ArrowArray child{};
    ArrowArray * children[1] = {&child};
};

void release_array(ArrowArray * array)
{
    auto * owned = static_cast<exported_array *>(array->private_data);
    if (array->n_children == 1 && owned->child.release != nullptr) owned->child.release(&owned->child);
    delete owned;
    array->release = nullptr;
    array->private_data = nullptr;
}

const void * bytes_or_null(const auto & buffer) noexcept
{
    return buffer.empty() ? nullptr : static_cast<const void *>(buffer.data());
}

} // namespace

void byte_buffer::reserve(std::size_t capacity)
{
    if (capacity <= capacity_) return;
    auto * grown = static_cast<std::byte *>(scalable_malloc(capacity));
    if (grown == nullptr) throw std::bad_alloc{};
    if (size_ != 0) std::memcpy(grown, data_.get(), size_);
    data_.reset(grown);
    capacity_ = capacity;
}

void export_field(const array_data & data, const std::string & name, ArrowSchema & out)
{
    fill_field(data, name, out);
}

void export_array(std::shared_ptr<const array_data> data, ArrowArray & out)
{
    auto owned = std::make_unique<exported_array>();
    const array_data & d = *data;
    out = ArrowArray{};
    if (d.child) {
        export_array(d.child, owned->child);
        out.n_children = 1;
        out.children = owned->children;
    }
    out.length = d.length;
    out.null_count = d.null_count;
    if (d.format != "n") {
        owned->buffers[0] = d.null_count == 0 ? nullptr : bytes_or_null(d.validity);
        if (d.child) {
            out.n_buffers = 2;
            owned->buffers[1] = bytes_or_null(d.offsets);
        } else if (!d.offsets.empty()) {
            out.n_buffers = 3;
            owned->buffers[1] = bytes_or_null(d.offsets);
            owned->buffers[2] = bytes_or_null(d.values);
        } else {
            out.n_buffers = 2;
            owned->buffers[1] = bytes_or_null(d.values);
        }
    }
    out.buffers = owned->buffers;
    owned->data = std::move(data);
    out.release = &release_array;
    out.private_data = owned.release();
}

} // namespace yvo::formats::arrow
