// Exposes the element-wise arithmetic and comparison nodes to the numpy oracle.
// Usage: elementwise_probe <op> <f32: 0|1> <layout: aa|as|sa>
// stdin: little-endian float64 x values followed by as many y values. With layout
// "as" (or "sa") the right (or left) operand is the literal y[0] (or x[0]).
// stdout: float64 results for add/sub/mul/div/max/min, one byte (0/1) per row for
// gt/ge/lt/le/eq/ne. An error prints its message on stderr and exits with 2.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/Internal/ConstNode.h"
#include "Lumo.Factor.Core/Internal/EvalContext.h"
#include "Lumo.Factor.Core/Internal/FieldNode.h"
#include "Lumo.Factor.Core/Internal/Nodes/BinaryNumericNode.h"
#include "Lumo.Factor.Core/Internal/Nodes/CompareNode.h"
#include "Platform/SharedArray.h"

#include "ProbeIo.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Lumo::Factor::Core;
using namespace Lumo::Factor::Core::Internal;
using Lumo::Platform::SharedArray;

namespace {

int Run(int argc, char** argv)
{
    if (argc != 4) {
        throw std::invalid_argument("usage: elementwise_probe <op> <f32> <layout>");
    }
    const std::string op = argv[1];
    const bool float32 = std::string(argv[2]) == "1";
    const std::string layout = argv[3];
    const std::map<std::string, BinaryNumericOp> numeric = {
        {"add", BinaryNumericOp::Add}, {"sub", BinaryNumericOp::Sub},         {"mul", BinaryNumericOp::Mul},
        {"div", BinaryNumericOp::Div}, {"max", BinaryNumericOp::Maximum}, {"min", BinaryNumericOp::Minimum}};
    const std::map<std::string, CompareOp> compare = {
        {"gt", CompareOp::Greater}, {"ge", CompareOp::GreaterEqual}, {"lt", CompareOp::Less},
        {"le", CompareOp::LessEqual}, {"eq", CompareOp::Equal},       {"ne", CompareOp::NotEqual}};

    const std::vector<double> values = ProbeIo::ReadValues();
    const std::size_t n = values.size() / 2;
    if (n == 0) {
        throw std::invalid_argument("no values");
    }
    const auto x = SharedArray<double>::Copy(std::span<const double>(values.data(), n));
    const auto y = SharedArray<double>::Copy(std::span<const double>(values.data() + n, n));
    const auto data = std::make_shared<const FactorData>(FactorData::FieldList{{"x", x}, {"y", y}});

    // Numbered as the compiler does: children first.
    std::vector<NodePtr> nodes;
    NodePtr left = layout == "sa" ? NodePtr(std::make_shared<ConstNode>(x[0])) : std::make_shared<FieldNode>("$x");
    NodePtr right = layout == "as" ? NodePtr(std::make_shared<ConstNode>(y[0])) : std::make_shared<FieldNode>("$y");
    NodePtr root;
    if (auto found = numeric.find(op); found != numeric.end()) {
        root = std::make_shared<BinaryNumericNode>(left, right, found->second);
    } else if (auto cmp = compare.find(op); cmp != compare.end()) {
        root = std::make_shared<CompareNode>(left, right, cmp->second);
    } else {
        throw std::invalid_argument("unknown op " + op);
    }
    left->AssignId(0);
    right->AssignId(1);
    root->AssignId(2);
    EvalContext context(data, nullptr, 3, float32);
    const Series result = root->Evaluate(context);
    if (result.IsDouble()) {
        const auto out = result.ToDoubleArray();
        ProbeIo::WriteValues(out);
        std::fprintf(stderr, "%s\n", result.IsFloat32() ? "Float32" : "Float64");
    } else {
        const auto out = result.ToBoolArray();
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fprintf(stderr, "Bool\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return ProbeIo::Run([&] { return Run(argc, argv); });
}
