#pragma once
// Every node of one compiled tree in creation order (children before parents).
// Holding them all lets the tree die without recursion: the list releases its
// nodes newest first, so a node's children are still held elsewhere when it goes
// and its destructor never reaches further than itself, however tall the tree.
#include "Lumo.Factor.Core/Internal/Node.h"

#include <vector>

namespace Lumo::Factor::Core::Internal {

class NodeList {
public:
    NodeList() = default;
    NodeList(NodeList&&) noexcept = default;
    NodeList& operator=(NodeList&& other) noexcept;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    ~NodeList();

    void Add(NodePtr node) { nodes_.push_back(std::move(node)); }
    std::size_t Size() const noexcept { return nodes_.size(); }
    const NodePtr& operator[](std::size_t index) const noexcept { return nodes_[index]; }

private:
    void Release() noexcept;

    std::vector<NodePtr> nodes_;
};

} // namespace Lumo::Factor::Core::Internal
