#pragma once
// Base of every expression node. A node is immutable once the compiler assigned
// its Id (its memo slot); one tree may be evaluated by several threads at once,
// each with its own EvalContext. All evaluation goes through Evaluate, which runs
// EvaluateCore at most once per context, on a stack that holds the subtree.
#include "Lumo.Factor.Core/FactorWindowSize.h"
#include "Lumo.Factor.Core/FieldNameSet.h"
#include "Lumo.Factor.Core/Internal/EvalContext.h"
#include "Lumo.Factor.Core/Internal/Series.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Lumo::Factor::Core::Internal {

class Node {
public:
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // -1 until the compiler numbers the tree.
    int32_t Id() const noexcept { return id_; }
    // Called once by the compiler after the tree is complete.
    void AssignId(int32_t id) noexcept { id_ = id; }
    // Levels of the subtree (1 for a leaf), set by the compiler: the depth of the
    // recursion that evaluates it.
    int32_t Height() const noexcept { return height_; }
    void AssignHeight(int32_t height) noexcept { height_ = height; }
    // Stack that a recursive walk over a subtree of this height may take.
    static std::size_t StackBytes(int32_t height) noexcept;

    // Memoised evaluation: InvalidOperationException "Node Id is not assigned." for Id < 0.
    Series Evaluate(EvalContext& context) const;

    // The node's own computation; children are evaluated through Evaluate.
    virtual Series EvaluateCore(EvalContext& context) const = 0;
    // Adds the normalised names of the fields the subtree reads; default adds nothing.
    virtual void CollectFields(FieldNameSet& fields) const;
    // Rows before/after a row on which the node's value depends; default (0, 0).
    virtual FactorWindowSize GetExtendedWindowSize() const;

protected:
    Node() = default;

    // Evaluates a child and checks that its value covers exactly the context's rows, so that
    // row loops bounded by context.Length() never read past an array.
    static Series EvaluateChild(const Node& child, EvalContext& context);

private:
    int32_t id_ = -1;
    int32_t height_ = 1;
};

using NodePtr = std::shared_ptr<Node>;

} // namespace Lumo::Factor::Core::Internal
