#include "Lumo.Factor.Core/Internal/WorkspaceJaggedCrossSectionLayout.h"

#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionTestSupport.h"

#include <gtest/gtest.h>

namespace Lumo::Factor::Core::Internal {
namespace {

using namespace Testing::CrossSection;

TEST(WorkspaceJaggedCrossSectionLayoutTest, GroupsRunsByTimestampInInstrumentOrder)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                               {Instrument("B", {4, 5}, Days({2, 3})), Instrument("A", {1, 2, 3}, Days({1, 1, 2}))});
    const auto layout = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
    EXPECT_EQ(*layout->Names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(layout->BucketOffsets(), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(layout->Entries(), (std::vector<JaggedBucketEntry>{{0, 0, 2, 1}, {0, 2, 3, 2}, {1, 0, 1, 0}, {1, 1, 2, 1}}));
    EXPECT_EQ(layout->MaxBucketSize(), 2);
    EXPECT_EQ(WorkspaceJaggedCrossSectionLayout::Get(workspace.get()), layout);
}

TEST(WorkspaceJaggedCrossSectionLayoutTest, RunsOfAnInstrumentWhoseDatesAreNotInOrderKeepRowOrderWithinTheirBucket)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                               {Instrument("C", {1, 2, 3, 4}, Days({2, 1, 2, 2})), Instrument("D", {5}, Days({2}))});
    const auto layout = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
    EXPECT_EQ(layout->BucketOffsets(), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(layout->Entries(), (std::vector<JaggedBucketEntry>{{0, 1, 2, 1}, {0, 0, 1, 0}, {0, 2, 4, 3}, {1, 0, 1, 0}}));
    EXPECT_EQ(layout->MaxBucketSize(), 3);
}

TEST(WorkspaceJaggedCrossSectionLayoutTest, EmptyWorkspacesGiveOneOffsetAndNoEntries)
{
    FactorWorkspace empty(WorkspaceCrossInstrumentMode::JaggedProjected);
    auto rowless = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected, {Instrument("A", {}, Days({}))});
    for (const FactorWorkspace* workspace : {static_cast<const FactorWorkspace*>(&empty),
                                             static_cast<const FactorWorkspace*>(rowless.get())}) {
        const auto layout = WorkspaceJaggedCrossSectionLayout::Get(workspace);
        EXPECT_EQ(layout->BucketOffsets(), (std::vector<int32_t>{0}));
        EXPECT_TRUE(layout->Entries().empty());
        EXPECT_EQ(layout->MaxBucketSize(), 0);
    }
}

TEST(WorkspaceJaggedCrossSectionLayoutTest, RejectsUnionWorkspacesAndInstrumentsWithoutDates)
{
    auto unionWorkspace = Workspace(WorkspaceCrossInstrumentMode::UnionAligned, {Instrument("A", {1})});
    try {
        WorkspaceJaggedCrossSectionLayout::Get(unionWorkspace.get());
        FAIL();
    } catch (const Platform::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "Jagged cross-section layout requires a jagged-projected workspace.");
    }
    EXPECT_THROW(WorkspaceJaggedCrossSectionLayout::Get(nullptr), Platform::InvalidOperationException);

    auto withoutDates = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected,
                                  {Instrument("A", {1}, Days({1})), Instrument("B", {2})});
    try {
        WorkspaceJaggedCrossSectionLayout::Get(withoutDates.get());
        FAIL();
    } catch (const Platform::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "Jagged cross-sectional operators require dates to be provided.");
    }
}

TEST(WorkspaceJaggedCrossSectionLayoutTest, AddBuildsANewLayoutAndLeavesTheOldOneAsItWas)
{
    auto workspace = Workspace(WorkspaceCrossInstrumentMode::JaggedProjected, {Instrument("B", {1}, Days({1}))});
    const auto before = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
    workspace->Add("A", Instrument("A", {2}, Days({1})));
    const auto after = WorkspaceJaggedCrossSectionLayout::Get(workspace.get());
    EXPECT_EQ(*after->Names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(after->Entries(), (std::vector<JaggedBucketEntry>{{0, 0, 1, 0}, {1, 0, 1, 0}}));
    EXPECT_EQ(*before->Names(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(before->Entries().size(), 1u);
}

} // namespace
} // namespace Lumo::Factor::Core::Internal
