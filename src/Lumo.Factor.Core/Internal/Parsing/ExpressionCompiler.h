#pragma once
// Recursive-descent parser of the expression language. Builds the node tree
// bottom-up, hands every call to operator resolution and numbers the nodes in
// creation order (children before parents). One instance per compilation.
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/NodeList.h"
#include "Lumo.Factor.Core/Internal/Nodes/CompareOp.h"
#include "Lumo.Factor.Core/Internal/Parsing/CallArg.h"
#include "Lumo.Factor.Core/Internal/Parsing/OperatorResolver.h"
#include "Lumo.Factor.Core/Internal/Parsing/Token.h"
#include "Lumo.Factor.Core/Internal/Parsing/Tokenizer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class ExpressionCompiler {
public:
    struct Result {
        // Every node of the tree, for a teardown without recursion; declared first, so
        // that it outlives Root.
        NodeList Nodes;
        NodePtr Root;
        int32_t NodeCount = 0;
    };

    // Parentheses, call argument lists, unary operators and exponents nested deeper than
    // this fail instead of exhausting the stack.
    static constexpr int32_t MaxNesting = 256;
    // A long chain such as "1+1+...+1" builds a tall tree without any nesting in the
    // text. The walks over the tree recurse once per level, on a stack sized for the
    // tree's height (Node::StackBytes); this bound keeps that stack within 2 GB.
    static constexpr int32_t MaxTreeHeight = 1'000'000;

    // registry may be null. Reads the first token, so a tokenizer error there surfaces here.
    ExpressionCompiler(std::string_view expression, const FactorOperatorRegistry* registry);

    // Parses the whole text, numbers the nodes and returns the root with the node count.
    Result Compile();

private:
    // A subtree with its height (a leaf has height 1).
    struct Parsed {
        NodePtr Node;
        int32_t Height = 0;
    };
    class NestingGuard;

    Parsed ParseComparison();
    Parsed ParseBitwiseOr();
    Parsed ParseBitwiseAnd();
    Parsed ParseAddSub();
    Parsed ParseMulDiv();
    Parsed ParseUnary();
    Parsed ParsePow();
    Parsed ParsePrimary();
    Parsed ParseCall(const std::string& name);
    CallArg ParseCallArg(int32_t& height);
    bool TryTakeComparisonOp(CompareOp& op);
    void Expect(TokenKind kind);
    void Advance();
    // Appends a finished node to the node list; height is the tallest child's height.
    Parsed Add(NodePtr node, int32_t childHeight);
    void AssignIds();

    Tokenizer tokenizer_;
    NodeList nodes_;
    OperatorResolver resolver_;
    Token current_;
    int32_t nesting_ = 0;
};

} // namespace Lumo::Factor::Core::Internal
