/*
 * Walks Arrow C schema and array structures recursively and returns the first malformed node as a
 * message, or an empty string. Each node's path grows as the walk descends, as in
 * "schema.children[2].dictionary". FindNestedFault holds the depth limit and the child and
 * dictionary checks both structure kinds share, calling back into the kind-specific check for each
 * child. For arrays the walk carries the imported layout type down alongside, so type-dependent
 * checks apply only where that type is known.
 */
#include "Lumo.Factor.Native/Arrow/ArrowCStructureCheck.h"

#include "Platform/NumberFormat.h"

#include <arrow/extension_type.h>
#include <arrow/type.h>

#include <cstdint>
#include <limits>

namespace Lumo::Factor::Native::Arrow {

namespace {

// Produces, for example, "Malformed ArrowArray at array.children[1]: length is negative (-3)."
std::string Fault(const char* kind, const std::string& path, const std::string& what)
{
    return "Malformed " + std::string(kind) + " at " + path + ": " + what + ".";
}

std::string NegativeFault(const char* kind, const std::string& path, const char* member, int64_t value)
{
    return Fault(kind, path, std::string(member) + " is negative (" + Platform::FormatInt64(value) + ")");
}

std::string ChildPath(const std::string& path, int64_t index)
{
    return path + ".children[" + Platform::FormatInt64(index) + "]";
}

// The checks that schema and array nodes share: children and dictionary, recursively.
// `check` walks a child; it is given the child's index (-1 for the dictionary).
template <typename Node, typename CheckChild>
std::string FindNestedFault(const char* kind, const Node& node, const std::string& path, int depth, CheckChild check)
{
    // The root has depth 0, so a node 65 levels down is refused before its children are touched.
    if (depth > ArrowCStructureCheck::MaxDepth) {
        return Fault(kind, path, "nesting deeper than " + Platform::FormatInt64(ArrowCStructureCheck::MaxDepth) +
                                     " levels");
    }
    if (node.n_children < 0) {
        return NegativeFault(kind, path, "n_children", node.n_children);
    }
    // Checked before the loop, which indexes children.
    if (node.n_children > 0 && node.children == nullptr) {
        return Fault(kind, path, "children is null with n_children " + Platform::FormatInt64(node.n_children));
    }
    // Children are walked in order and the first fault ends the walk; the dictionary is checked
    // after all children.
    for (int64_t i = 0; i < node.n_children; ++i) {
        if (node.children[i] == nullptr) {
            return Fault(kind, ChildPath(path, i), "the child is null");
        }
        if (std::string fault = check(*node.children[i], ChildPath(path, i), i); !fault.empty()) {
            return fault;
        }
    }
    if (node.dictionary != nullptr) {
        return check(*node.dictionary, path + ".dictionary", -1);
    }
    return {};
}

std::string FindSchemaFault(const ArrowSchema& schema, const std::string& path, int depth)
{
    if (schema.format == nullptr) {
        return Fault("ArrowSchema", path, "format is null");
    }
    return FindNestedFault("ArrowSchema", schema, path, depth,
                           [depth](const ArrowSchema& child, const std::string& childPath, int64_t) {
                               return FindSchemaFault(child, childPath, depth + 1);
                           });
}

// An extension type's arrays are laid out as its storage type's.
const arrow::DataType* Layout(const arrow::DataType* type)
{
    // Loops because an extension type's storage may itself be an extension type.
    while (type != nullptr && type->id() == arrow::Type::EXTENSION) {
        type = static_cast<const arrow::ExtensionType*>(type)->storage_type().get();
    }
    return type;
}

// The layout type of a child (index -1: the dictionary) of a node of layout `type`, or
// null when the type has no such child (the importer then refuses the array itself).
const arrow::DataType* ChildType(const arrow::DataType* type, int64_t index)
{
    if (type == nullptr) {
        return nullptr;
    }
    if (index < 0) {
        return type->id() == arrow::Type::DICTIONARY
                   ? Layout(static_cast<const arrow::DictionaryType*>(type)->value_type().get())
                   : nullptr;
    }
    // An index past the type's fields gives null, so that subtree is still walked but without
    // type-specific checks.
    return index < type->num_fields() ? Layout(type->field(static_cast<int>(index))->type().get()) : nullptr;
}

// `type` is the node's imported layout type when known.
std::string FindArrayFault(const ArrowArray& array, const std::string& path, int depth, const arrow::DataType* type)
{
    constexpr const char* kind = "ArrowArray";
    if (array.length < 0) {
        return NegativeFault(kind, path, "length", array.length);
    }
    if (array.offset < 0) {
        return NegativeFault(kind, path, "offset", array.offset);
    }
    // Written as a subtraction so the test cannot overflow itself: offset INT64_MAX - 5 with
    // length 10 is refused.
    if (array.offset > std::numeric_limits<int64_t>::max() - array.length) {
        return Fault(kind, path, "offset + length overflows");
    }
    // -1 is allowed because in the C data interface it marks a null count not yet computed.
    if (array.null_count < -1) {
        return Fault(kind, path, "null_count is below -1 (" + Platform::FormatInt64(array.null_count) + ")");
    }
    if (array.n_buffers < 0) {
        return NegativeFault(kind, path, "n_buffers", array.n_buffers);
    }
    // Must come before the view-array test below, which reads buffers[n_buffers - 1].
    if (array.n_buffers > 0 && array.buffers == nullptr) {
        return Fault(kind, path, "buffers is null with n_buffers " + Platform::FormatInt64(array.n_buffers));
    }
    // The importer reads the sizes of a view array's data buffers from its last buffer.
    if (type != nullptr && (type->id() == arrow::Type::STRING_VIEW || type->id() == arrow::Type::BINARY_VIEW) &&
        array.n_buffers > 3 && array.buffers[array.n_buffers - 1] == nullptr) {
        return Fault(kind, path, "the buffer of data buffer sizes is null");
    }
    return FindNestedFault(kind, array, path, depth,
                           [depth, type](const ArrowArray& child, const std::string& childPath, int64_t index) {
                               return FindArrayFault(child, childPath, depth + 1, ChildType(type, index));
                           });
}

} // namespace

std::string ArrowCStructureCheck::FindFault(const ArrowSchema& schema)
{
    return FindSchemaFault(schema, "schema", 0);
}

std::string ArrowCStructureCheck::FindFault(const ArrowArray& array, const arrow::Schema& schema)
{
    // A batch is a struct array whose children are the schema's columns, so the root is typed as a
    // struct of the schema's fields.
    const std::shared_ptr<arrow::DataType> batchType = arrow::struct_(schema.fields());
    return FindArrayFault(array, "array", 0, batchType.get());
}

} // namespace Lumo::Factor::Native::Arrow
