// The scope the operators of one request share: one object per type, made once even when
// threads ask for it at once, released with the scope; and how an evaluation hands it down:
// a given scope reaches every operator, those evaluated for other instruments by cross-sectional
// and cross-instrument nodes included, while an evaluation given none shares only within itself.
#include "Lumo.Factor.Core/FactorEvaluationScope.h"

#include "Lumo.Factor.Core/CompiledFactor.h"
#include "Lumo.Factor.Core/FactorEngine.h"
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include "Lumo.Factor.Core/FactorOperatorRegistry.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Platform/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Lumo::Factor::Core {
namespace {

struct Uses {
    std::atomic<int> Count{0};
};

struct Tracked {
    Tracked() { ++Made; }
    ~Tracked() { ++Released; }
    static inline std::atomic<int> Made{0};
    static inline std::atomic<int> Released{0};
};

// Counts its evaluations in the scope it is given; every row holds the count so far.
class ScopeUseOperator final : public FactorOperatorBase {
public:
    FactorSeries Evaluate(const FactorOperatorContext& context, std::span<const FactorSeries>) const override
    {
        if (context.Scope == nullptr) {
            throw Platform::InvalidOperationException("no scope");
        }
        const int uses = ++context.Scope->Get<Uses>().Count;
        return FactorSeries::Scalar(static_cast<double>(uses), context.Data->Length());
    }
};

TEST(FactorEvaluationScopeTest, OneObjectPerTypeMadeOnceForEveryThreadAndReleasedWithTheScope)
{
    constexpr int Threads = 8;
    constexpr int Rounds = 1000;
    const int made = Tracked::Made.load();
    const int released = Tracked::Released.load();
    {
        FactorEvaluationScope scope;
        std::vector<const Uses*> seen(Threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < Rounds; ++round) {
                    Uses& uses = scope.Get<Uses>();
                    ++uses.Count;
                    seen[static_cast<std::size_t>(t)] = &uses;
                    scope.Get<Tracked>();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(scope.Get<Uses>().Count.load(), Threads * Rounds);
        for (const Uses* uses : seen) {
            EXPECT_EQ(uses, &scope.Get<Uses>());
        }
        EXPECT_EQ(Tracked::Made.load(), made + 1);
        EXPECT_EQ(Tracked::Released.load(), released);
    }
    EXPECT_EQ(Tracked::Released.load(), released + 1);
}

// An instrument's scope keeps its own objects, released with it, and reaches the request's
// per-node objects: one per node and type, whichever instrument asks first, released with the request.
TEST(FactorEvaluationScopeTest, InstrumentScopesKeepTheirOwnObjectsAndShareTheRequestsPerNodeObjects)
{
    const int made = Tracked::Made.load();
    const int released = Tracked::Released.load();
    const int nodeA = 0;
    const int nodeB = 0;
    {
        FactorEvaluationScope request;
        Uses* shared = nullptr;
        {
            FactorEvaluationScope first(request);
            FactorEvaluationScope second(request);
            shared = &first.ForNode<Uses>(&nodeA);
            EXPECT_EQ(&second.ForNode<Uses>(&nodeA), shared);
            EXPECT_EQ(&request.ForNode<Uses>(&nodeA), shared);
            EXPECT_NE(&first.ForNode<Uses>(&nodeB), shared);
            EXPECT_NE(static_cast<void*>(&first.ForNode<Tracked>(&nodeA)), static_cast<void*>(shared));
            // An instrument's scope made inside another instrument's still belongs to the request.
            FactorEvaluationScope nested(first);
            EXPECT_EQ(&nested.ForNode<Uses>(&nodeA), shared);

            EXPECT_NE(&first.Get<Uses>(), &second.Get<Uses>());
            EXPECT_NE(&first.Get<Uses>(), &request.Get<Uses>());
            EXPECT_NE(&first.Get<Uses>(), shared);
            first.Get<Tracked>();
            second.Get<Tracked>();
        }
        EXPECT_EQ(Tracked::Made.load(), made + 3);
        EXPECT_EQ(Tracked::Released.load(), released + 2);
        EXPECT_EQ(&request.ForNode<Uses>(&nodeA), shared);
    }
    EXPECT_EQ(Tracked::Released.load(), released + 3);
}

class FactorEvaluationScopeEvaluationTest : public ::testing::Test {
protected:
    FactorEvaluationScopeEvaluationTest()
    {
        auto registry = std::make_shared<FactorOperatorRegistry>();
        registry->Register("ScopeUse", [](const FactorOperatorCreateContext&) -> FactorOperatorPtr {
            return std::make_shared<const ScopeUseOperator>();
        });
        engine_ = std::make_unique<FactorEngine>(registry);
        workspace_ = std::make_shared<FactorWorkspace>(WorkspaceCrossInstrumentMode::UnionAligned);
        for (const std::string name : {"A", "B", "C"}) {
            workspace_->Add(name, std::make_shared<const FactorData>(
                                      FactorData::FieldList{{"v", Platform::SharedArray<double>::Filled(4, 1.0)}},
                                      name));
        }
    }

    double FirstValue(const std::string& formula, const std::string& instrument, const FactorWorkspacePtr& workspace,
                      FactorEvaluationScope* scope)
    {
        return engine_->Compile(formula)
            ->Evaluate(workspace_->Get(instrument), workspace, std::nullopt, std::nullopt, false, scope)
            .Values[0];
    }

    std::unique_ptr<FactorEngine> engine_;
    std::shared_ptr<FactorWorkspace> workspace_;
};

TEST_F(FactorEvaluationScopeEvaluationTest, WithoutAScopeAnEvaluationSharesOnlyWithinItself)
{
    const std::string formula = "ScopeUse($v) * 10 + ScopeUse($v, 1)";
    EXPECT_EQ(FirstValue(formula, "A", nullptr, nullptr), 12.0);
    EXPECT_EQ(FirstValue(formula, "A", nullptr, nullptr), 12.0);
}

TEST_F(FactorEvaluationScopeEvaluationTest, AGivenScopeReachesEveryOperatorOfEveryEvaluation)
{
    FactorEvaluationScope scope;
    EXPECT_EQ(FirstValue("ScopeUse($v)", "A", nullptr, &scope), 1.0);
    EXPECT_EQ(FirstValue("ScopeUse($v)", "B", nullptr, &scope), 2.0);
    // The argument of a cross-sectional node is evaluated for all three instruments in the scope.
    FirstValue("CSRank(ScopeUse($v))", "A", workspace_, &scope);
    EXPECT_EQ(scope.Get<Uses>().Count.load(), 5);
    // So is an expression evaluated on another instrument.
    EXPECT_EQ(FirstValue("ChangeInstrument('C', ScopeUse($v))", "A", workspace_, &scope), 6.0);
}

} // namespace
} // namespace Lumo::Factor::Core
