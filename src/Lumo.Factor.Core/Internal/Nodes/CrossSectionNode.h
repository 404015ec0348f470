#pragma once
// CSRank, CSMean, CSStd, CSSkew, CSKurt, CSMedian and CSZScore: a statistic of
// the argument's valid (non-NaN) values over all instruments at each timestamp.
// NaN instruments take no part and receive NaN. The panel of all instruments is
// computed once per request and kept in the request's scope.
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionEval.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionKind.h"
#include "Lumo.Factor.Core/Internal/Nodes/CrossSectionRankSort.h"
#include "Lumo.Factor.Core/Internal/Nodes/PanelBuffer.h"

#include <cstdint>
#include <vector>

namespace Lumo::Factor::Core::Internal {

class CrossSectionNode final : public Node {
public:
    using Matrix = CrossSectionEval::Matrix;
    using MatrixPtr = CrossSectionEval::MatrixPtr;
    using Layout = CrossSectionEval::Layout;
    // A statistic over the first count values (CalcMedian reorders them).
    using StatisticFunction = double (*)(double* values, int32_t count);

    // ArgumentNullException for "x" when x is null.
    CrossSectionNode(NodePtr x, CrossSectionKind kind);

    const NodePtr& Child() const noexcept { return x_; }
    CrossSectionKind Kind() const noexcept { return kind_; }

    // A Float64 array series: the instrument's row of the panel.
    Series EvaluateCore(EvalContext& context) const override;
    void CollectFields(FieldNameSet& fields) const override;
    FactorWindowSize GetExtendedWindowSize() const override;

    // One result row per snapshot row, each of length L. With parallel set, ranges of timestamps
    // are computed on the thread pool (identical results; errors arrive as one AggregateException).
    static MatrixPtr EvaluatePanel(const Matrix& matrix, int32_t length, CrossSectionKind kind, bool parallel = false);
    static MatrixPtr EvaluatePanelBroadcast(const Matrix& matrix, int32_t length, StatisticFunction statistic,
                                            bool parallel = false);
    static MatrixPtr EvaluatePanelZscore(const Matrix& matrix, int32_t length, bool parallel = false);
    static MatrixPtr EvaluatePanelRank(const Matrix& matrix, int32_t length, bool parallel = false);
    static Platform::SharedArray<double> EvaluateCurrentOnly(const Matrix& matrix, int32_t current, int32_t length,
                                                             CrossSectionKind kind);
    // One result row per layout instrument, each of that instrument's length. With parallel set,
    // ranges of buckets are computed on the thread pool, as for EvaluatePanel. With target set (a
    // buffer of the layout instruments' lengths), every cell of target is written and target is
    // the panel; it may hold the matrix's own rows, since each bucket reads all its values before
    // it writes, and buckets touch disjoint rows.
    static MatrixPtr EvaluateJaggedPanel(const Layout& layout, const Matrix& matrix, CrossSectionKind kind,
                                         bool parallel = false, const PanelBuffer* target = nullptr);

    static PanelBuffer AllocateMatrix(std::size_t rows, int32_t length, bool fillNaN);
    // Every cell NaN; with parallel set, ranges of rows are filled on the thread pool.
    static PanelBuffer AllocateJaggedMatrix(const WorkspaceDateProjection::DataList& data, bool parallel = false);
    using RankItem = CrossSectionRankSort::Item;
    // Scratch of the jagged rank computation, one per range of buckets.
    struct RankScratch {
        std::vector<RankItem> Sort;
        std::vector<double> ByPosition;
    };
    // Ranks the count valid values of one bucket of bucketSize entries (reordering them) and
    // writes each rank into the run of the entry at its position, in entry order.
    static void FillJaggedRankBucket(const PanelBuffer& panel, const JaggedBucketEntry* bucketEntries,
                                     int32_t bucketSize, RankItem* valid, int32_t count, RankScratch& scratch);

    static double CalcRank(const double* values, int32_t count, double x);
    static double CalcMean(const double* values, int32_t count);
    static double CalcStd(const double* values, int32_t count);
    static double CalcSkew(const double* values, int32_t count);
    static double CalcKurt(const double* values, int32_t count);
    // Sorts the first count values in place.
    static double CalcMedian(double* values, int32_t count);
    static double CalcZscore(const double* values, int32_t count, double x);

private:
    NodePtr x_;
    CrossSectionKind kind_;
};

} // namespace Lumo::Factor::Core::Internal
