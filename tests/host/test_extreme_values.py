"""One extreme value damages only the rows whose window holds it. A long series of values near 1
holds one value far beyond its neighbours (a sentinel for a missing print, a price in the wrong
unit, a ratio over a near-zero denominator); once that value has left an operator's window and
lookback, every row equals what the same series without it gives (1e-9 relative, 1e-12 absolute
near 0), whichever running sums the operator keeps. The second instrument never holds it and keeps
its values to the bit."""
import numpy as np
import pytest

from extreme_values import RUNNING_STATE_OPERATORS, results, two_instruments

ROWS = 1000
AT = 100
EXTREMES = [1e12, 1e100, 1e160, -1e160, np.finfo(float).max]
WINDOWS = [5, 20]

# Every windowed operator: those that keep a running state, and the others, as templates over x
# (near 1, holding the extreme value), y (near 1, correlated with x), v (volumes near 1e6) and the
# condition c (0 or 1).
OPERATORS = RUNNING_STATE_OPERATORS + [
    # built-in order statistics, weighted means and deviations
    ("Mad($x, {w})", lambda w: w - 1),
    ("WMA($x, {w})", lambda w: w - 1),
    ("Med($x, {w})", lambda w: w - 1),
    ("Quantile($x, {w}, 0.3)", lambda w: w - 1),
    ("Rank($x, {w})", lambda w: w - 1),
    ("Max($x, {w})", lambda w: w - 1),
    ("Min($x, {w})", lambda w: w - 1),
    ("IdxMax($x, {w})", lambda w: w - 1),
    ("Count($x, {w})", lambda w: w - 1),
    # default set
    ("TSIv($x, {w})", lambda w: w - 1),
    ("TSSnr($x, {w})", lambda w: w),
    ("TSAutoCorr($x, {w})", lambda w: w - 1),
    ("TSXyRsquare($x, $y, {w})", lambda w: w - 1),
    ("TSMar($x, {w})", lambda w: 2 * w),
    ("TSDeriv2($x, {w})", lambda w: w - 1),
    ("TSRankSub($x, $y, {w})", lambda w: w - 1),
    ("TSQuantileDiff($x, {w})", lambda w: w),
    ("TSRollingGap($x, {w})", lambda w: w - 1),
    # compatibility set
    ("TSSkew($x, {w})", lambda w: w - 1),
    ("TSKurt($x, {w})", lambda w: w - 1),
    ("TSMad($x, {w})", lambda w: w - 1),
    ("TSMedian($x, {w})", lambda w: w - 1),
    ("TSRank($x, {w})", lambda w: w - 1),
    ("TSCount($x, {w})", lambda w: w - 1),
    ("TSProd($x, {w})", lambda w: w - 1),
    ("TSDecayLinear($x, {w})", lambda w: w - 1),
    ("TSRegBeta($y, $x, {w})", lambda w: w - 1),
    ("TSRegBeta($x, $y, {w})", lambda w: w - 1),
    ("TSRegResi($y, $x, {w})", lambda w: w - 1),
    # TA-Lib set: TSMidPoint computed in-house, and TA-Lib's linear regressions
    ("TSMidPoint($x, {w})", lambda w: w - 1),
    ("TSLinReg($x, {w})", lambda w: w - 1),
    ("TSLinRegSlope($x, {w})", lambda w: w - 1),
    ("TSTsf($x, {w})", lambda w: w - 1),
]


def panel(extreme):
    rng = np.random.default_rng(31)
    x = 1 + 0.01 * rng.standard_normal(ROWS)
    y = 0.5 * x + 0.5 + 0.01 * rng.standard_normal(ROWS)
    v = np.round(1e6 * np.exp(0.3 * rng.standard_normal(ROWS)))
    c = (rng.random(ROWS) < 0.6).astype(float)
    holding = x.copy()
    if extreme is not None:
        holding[AT] = extreme
    return two_instruments({"x": holding, "y": y, "v": v, "c": c}, {"x": x, "y": y, "v": v, "c": c})


FORMULAS = [(template.format(w=w, w2=2 * w), span(w)) for template, span in OPERATORS for w in WINDOWS]

# A correlation's digits count from its range, not from its value: on these level-1 series with a
# 1% spread its running sums cancel about four digits (the series without the extreme value is
# itself up to 1e-11 (TSCorr) or 7e-10 (TSCorrel) from the exact correlation near 0), so a state
# rebuilt from the window's rows rounds differently from the long-run state by up to 1e-10.
CORRELATIONS = ("Corr(", "TSCorr(", "TSCorrel(", "Rsquare(", "TSXyRsquare(", "TSAutoCorr(")


def tolerance(formula):
    return 1e-10 if formula.startswith(CORRELATIONS) else 1e-12


@pytest.fixture(scope="module")
def clean(lib):
    return results(lib, panel(None), [f for f, _ in FORMULAS])


@pytest.fixture(scope="module")
def holding(lib):
    return {extreme: results(lib, panel(extreme), [f for f, _ in FORMULAS]) for extreme in EXTREMES}


@pytest.mark.parametrize("extreme", EXTREMES, ids=[f"{e:g}" for e in EXTREMES])
@pytest.mark.parametrize("formula, span", FORMULAS, ids=[f for f, _ in FORMULAS])
def test_rows_after_the_extreme_value_left_the_window(clean, holding, formula, span, extreme):
    expected = clean[formula]
    actual = holding[extreme][formula]
    # Instrument "A" comes first; "B" holds the same series without the extreme value.
    after = slice(AT + span + 1, ROWS)
    want = expected[ROWS:][after]
    got = actual[:ROWS][after]
    np.testing.assert_array_equal(np.isnan(got), np.isnan(want), err_msg=f"{formula} with {extreme:g}: NaN rows")
    np.testing.assert_allclose(got, want, rtol=1e-9, atol=tolerance(formula), equal_nan=True,
                               err_msg=f"{formula} with {extreme:g}")
    # Before the value arrives the rows are those of the series without it, and the other
    # instrument keeps every bit.
    np.testing.assert_allclose(actual[:AT], expected[:AT], rtol=1e-9, atol=1e-12, equal_nan=True,
                               err_msg=f"{formula} with {extreme:g}: rows before")
    np.testing.assert_array_equal(actual[ROWS:], expected[ROWS:], err_msg=f"{formula} with {extreme:g}: instrument B")


# A sentinel among prices: a series at 10,000 that moves by about 10 a row holds 99,999,999 (a
# feed's missing print) or 1e7 (a price a thousand times too large). Such a value outweighs the
# squares of a window only a few thousand times, yet its rounding outweighs the window's spread:
# the statistics of spread must forget it all the same. Their running sums round, on this level,
# to about 1e-9 of the spread on their own, so the rows after it are compared within 1e-7.
LEVEL = 1e4
SENTINELS = [99999999.0, 1e7]
SPREAD_OPERATORS = [
    ("Std($x, {w})", lambda w: w - 1),
    ("Var($x, {w})", lambda w: w - 1),
    ("Cov($x, $y, {w})", lambda w: w - 1),
    ("Cov($y, $x, {w})", lambda w: w - 1),
    ("Corr($x, $y, {w})", lambda w: w - 1),
    ("Slope($x, {w})", lambda w: w - 1),
    ("Rsquare($x, {w})", lambda w: w - 1),
    ("Resi($x, {w})", lambda w: w - 1),
    ("TSStd($x, {w})", lambda w: w - 1),
    ("TSVar($x, {w})", lambda w: w - 1),
    ("TSZScore($x, {w})", lambda w: w - 1),
    ("TSBbUpper($x, {w})", lambda w: w - 1),
    ("TSCorr($x, $y, {w})", lambda w: w - 1),
    ("TSCovariance($x, $y, {w})", lambda w: w - 1),
    ("TSSkew($x, {w})", lambda w: w - 1),
    ("TSKurt($x, {w})", lambda w: w - 1),
    ("TSStdDev($x, {w})", lambda w: w - 1),
    ("TSTaVar($x, {w})", lambda w: w - 1),
    ("TSBeta($x, $y, {w})", lambda w: w),
    ("TSBeta($y, $x, {w})", lambda w: w),
    ("TSCorrel($x, $y, {w})", lambda w: w - 1),
    ("TSXyRsquare($x, $y, {w})", lambda w: w - 1),
]
SPREAD_FORMULAS = [(template.format(w=w), span(w)) for template, span in SPREAD_OPERATORS for w in WINDOWS]


def price_panel(sentinel):
    rng = np.random.default_rng(33)
    x = LEVEL + 10 * rng.standard_normal(ROWS)
    y = 0.5 * x + 5 * rng.standard_normal(ROWS)
    holding = x.copy()
    if sentinel is not None:
        holding[AT] = sentinel
    return two_instruments({"x": holding, "y": y}, {"x": x, "y": y})


# A correlation's digits count from its range, 1, a covariance's from the product of the two
# series' spreads, about 70 here: near 0 the series without the sentinel is itself that far
# from the exact value in its last digits (TSCorrel up to 8e-9 from running sums that cancel six
# digits, TSCorr and TSCovariance at row 390 from means of products near 5e7 one ulp apart), and
# a state rebuilt from the window's rows rounds differently from the long-run one. A slope or an
# R² has its digits on the scale of its largest value: their running sums cancel about seven
# digits on this level (the series without the sentinel is itself up to 1.5e-9 (Slope) and 6e-8
# (Rsquare) from the exact values, window 5).
PRICE_RANGES = {"TSCorr(": 1.0, "TSCorrel(": 1.0, "TSCovariance(": 70.0}
SCALED = ("Slope(", "Rsquare(")


def price_tolerance(formula, expected):
    if formula.startswith(SCALED):
        return 1e-7 * np.nanmax(np.abs(expected))
    return next((1e-7 * r for prefix, r in PRICE_RANGES.items() if formula.startswith(prefix)), 1e-12)


@pytest.fixture(scope="module")
def prices(lib):
    return {sentinel: results(lib, price_panel(sentinel), [f for f, _ in SPREAD_FORMULAS])
            for sentinel in [None] + SENTINELS}


@pytest.mark.parametrize("sentinel", SENTINELS, ids=[f"{s:g}" for s in SENTINELS])
@pytest.mark.parametrize("formula, span", SPREAD_FORMULAS, ids=[f for f, _ in SPREAD_FORMULAS])
def test_rows_after_a_sentinel_among_prices_left_the_window(prices, formula, span, sentinel):
    expected = prices[None][formula][ROWS:]
    actual = prices[sentinel][formula]
    after = slice(AT + span + 1, ROWS)
    np.testing.assert_array_equal(np.isnan(actual[:ROWS][after]), np.isnan(expected[after]),
                                  err_msg=f"{formula} with {sentinel:g}: NaN rows")
    np.testing.assert_allclose(actual[:ROWS][after], expected[after], rtol=1e-7,
                               atol=price_tolerance(formula, expected[after]), equal_nan=True,
                               err_msg=f"{formula} with {sentinel:g}")
    np.testing.assert_array_equal(actual[ROWS:], expected, err_msg=f"{formula} with {sentinel:g}: instrument B")


# A price recorded in the wrong unit (a thousand or a hundred times too large) for one row: its
# returns hold +999 and then -0.999 on consecutive rows among returns near 1e-3. The first leaves
# the window while the second is still in it, whose spread hides the first one's rounding; once
# the second has left too, the returns near 1e-3 would not. Every statistic that keeps running
# sums forgets both, for the returns alone and for the pair with a second instrument's returns.
# Skew and Kurt are left out here: the value moves the shift of their whole series (the next table).
SLIPS = [1000.0, 100.0]
RETURNS = {"$x": "($p / Ref($p, 1) - 1)", "$y": "($q / Ref($q, 1) - 1)"}
RETURN_OPERATORS = SPREAD_OPERATORS + [
    ("Mean($x, {w})", lambda w: w - 1),
    ("Sum($x, {w})", lambda w: w - 1),
    ("Corr($y, $x, {w})", lambda w: w - 1),
    ("TSSum($x, {w})", lambda w: w - 1),
    ("TSMean($x, {w})", lambda w: w - 1),
]
RETURN_FORMULAS = [(template.format(w=w), span(w) + 1) for template, span in RETURN_OPERATORS for w in WINDOWS]


def returns_formula(formula):
    for name, returns in RETURNS.items():
        formula = formula.replace(name, returns)
    return formula


def slipped_panel(slip):
    rng = np.random.default_rng(35)
    p = 1.2 * np.exp(np.cumsum(0.002 * rng.standard_normal(ROWS)))
    q = 1.2 * np.exp(np.cumsum(0.002 * rng.standard_normal(ROWS)))
    holding = p.copy()
    holding[AT] *= slip
    return two_instruments({"p": holding, "q": q}, {"p": p, "q": q})


@pytest.fixture(scope="module")
def slipped(lib):
    return {slip: results(lib, slipped_panel(slip), [returns_formula(f) for f, _ in RETURN_FORMULAS]) for slip in SLIPS}


@pytest.mark.parametrize("slip", SLIPS, ids=[f"x{s:g}" for s in SLIPS])
@pytest.mark.parametrize("formula, span", RETURN_FORMULAS, ids=[f for f, _ in RETURN_FORMULAS])
def test_rows_after_a_price_in_the_wrong_unit_left_the_window(slipped, formula, span, slip):
    # "A" holds the price in the wrong unit at row AT, so its returns at AT and AT + 1; "B" is
    # the same series without it.
    after = slice(AT + span + 1, ROWS)
    values = slipped[slip][returns_formula(formula)]
    actual = values[:ROWS][after]
    expected = values[ROWS:][after]
    np.testing.assert_array_equal(np.isnan(actual), np.isnan(expected), err_msg=f"{formula} x{slip:g}: NaN rows")
    # Returns have no level to cancel: the rows agree to 1e-9 of the series' own scale, a
    # correlation's to 1e-10 of its range.
    scale = 1.0 if formula.startswith(CORRELATIONS) else np.nanmax(np.abs(expected), initial=0.0)
    np.testing.assert_allclose(actual, expected, rtol=1e-9, atol=(1e-10 if scale == 1.0 else 1e-9) * scale,
                               equal_nan=True, err_msg=f"{formula} x{slip:g}")


# A value far from its series' bulk, though within its magnitude range, must not move the shift
# that keeps the skewness and kurtosis power sums small: the rows whose window does not hold it
# (before it and after it) equal the series without it. The cases: a sentinel among the prices
# above, and the returns of a price near 1.2 recorded once a thousand times too large (+999, then
# -0.999), computed in the expression. The series without the value is itself up to 7e-11
# relative (2e-11 absolute, Kurt window 5) from exact two-pass window moments, so the rows are
# compared within 1e-9 relative and 1e-10 absolute.


# case: its panel, the series the moments are taken of, and the rows after the value's first row
# that its return spans.
FAR_VALUES = {
    "price sentinel 1e7": (lambda: price_panel(1e7), "$x", 0),
    "price sentinel 99999999": (lambda: price_panel(99999999.0), "$x", 0),
    "returns of a price in the wrong unit": (lambda: slipped_panel(1000.0), "$p / Ref($p, 1) - 1", 1),
}
MOMENT_TEMPLATES = ["Skew({s}, {w})", "Kurt({s}, {w})"]


@pytest.mark.parametrize("case", FAR_VALUES)
def test_moment_rows_away_from_a_far_value_equal_the_series_without_it(lib, case):
    make_panel, series, extra = FAR_VALUES[case]
    formulas = [(t.format(s=series, w=w), w) for t in MOMENT_TEMPLATES for w in WINDOWS]
    out = results(lib, make_panel(), [f for f, _ in formulas])
    for formula, window in formulas:
        values = out[formula]
        # Instrument "A" holds the value; "B" is the same series without it.
        away = np.ones(ROWS, dtype=bool)
        away[AT:AT + window + extra] = False
        got, want = values[:ROWS][away], values[ROWS:][away]
        np.testing.assert_array_equal(np.isnan(got), np.isnan(want), err_msg=f"{case}, {formula}: NaN rows")
        np.testing.assert_allclose(got, want, rtol=1e-9, atol=1e-10, equal_nan=True, err_msg=f"{case}, {formula}")
