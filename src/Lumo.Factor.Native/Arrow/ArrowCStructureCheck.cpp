#include "Lumo.Factor.Native/Arrow/ArrowCStructureCheck.h"

#include "Platform/NumberFormat.h"

#include <cstdint>
#include <limits>

namespace Lumo::Factor::Native::Arrow {

namespace {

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
template <typename Node, typename CheckNode>
std::string FindNestedFault(const char* kind, const Node& node, const std::string& path, int depth, CheckNode check)
{
    if (depth > ArrowCStructureCheck::MaxDepth) {
        return Fault(kind, path, "nesting deeper than " + Platform::FormatInt64(ArrowCStructureCheck::MaxDepth) +
                                     " levels");
    }
    if (node.n_children < 0) {
        return NegativeFault(kind, path, "n_children", node.n_children);
    }
    if (node.n_children > 0 && node.children == nullptr) {
        return Fault(kind, path, "children is null with n_children " + Platform::FormatInt64(node.n_children));
    }
    for (int64_t i = 0; i < node.n_children; ++i) {
        if (node.children[i] == nullptr) {
            return Fault(kind, ChildPath(path, i), "the child is null");
        }
        if (std::string fault = check(*node.children[i], ChildPath(path, i), depth + 1); !fault.empty()) {
            return fault;
        }
    }
    if (node.dictionary != nullptr) {
        return check(*node.dictionary, path + ".dictionary", depth + 1);
    }
    return {};
}

std::string FindSchemaFault(const ArrowSchema& schema, const std::string& path, int depth)
{
    if (schema.format == nullptr) {
        return Fault("ArrowSchema", path, "format is null");
    }
    return FindNestedFault("ArrowSchema", schema, path, depth, FindSchemaFault);
}

std::string FindArrayFault(const ArrowArray& array, const std::string& path, int depth)
{
    constexpr const char* kind = "ArrowArray";
    if (array.length < 0) {
        return NegativeFault(kind, path, "length", array.length);
    }
    if (array.offset < 0) {
        return NegativeFault(kind, path, "offset", array.offset);
    }
    if (array.offset > std::numeric_limits<int64_t>::max() - array.length) {
        return Fault(kind, path, "offset + length overflows");
    }
    if (array.null_count < -1) {
        return Fault(kind, path, "null_count is below -1 (" + Platform::FormatInt64(array.null_count) + ")");
    }
    if (array.n_buffers < 0) {
        return NegativeFault(kind, path, "n_buffers", array.n_buffers);
    }
    if (array.n_buffers > 0 && array.buffers == nullptr) {
        return Fault(kind, path, "buffers is null with n_buffers " + Platform::FormatInt64(array.n_buffers));
    }
    return FindNestedFault(kind, array, path, depth, FindArrayFault);
}

} // namespace

std::string ArrowCStructureCheck::FindFault(const ArrowSchema& schema)
{
    return FindSchemaFault(schema, "schema", 0);
}

std::string ArrowCStructureCheck::FindFault(const ArrowArray& array)
{
    return FindArrayFault(array, "array", 0);
}

} // namespace Lumo::Factor::Native::Arrow
