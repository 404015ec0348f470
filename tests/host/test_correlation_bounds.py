"""Correlations stay within [-1, 1] and squared correlations within [0, 1], whatever the scale
of the data: the operators on a perfectly correlated pair scaled far up and down give what they
give at scale 1, apart from the designed absolute tests (the flat-window NaN of Corr and Rsquare,
TSCorrel's 0 below a variance product of 1e-14), and rounding never carries a value past its
bound. Where a sum of squares leaves the normal doubles (overflowed, or subnormal) the value is
NaN, never 0 or a confidently wrong number. The per-date IC, a correlation too, holds the same way."""
import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

from lumo_host import Engine
from native_host import compute

BASE = np.array([1, 2, 4, 3, 5, 7, 6], dtype=float)

# formula, the values at scale 1 (x = BASE, y = x), what a scale that trips the designed
# absolute test gives (None: no such test, the scale-1 values hold).
OPERATORS = [
    ("Corr($x, $y*2, 3)", [np.nan, 1, 1, 1, 1, 1, 1], np.nan),
    ("TSCorr($x, $y, 3)", [np.nan, 1, 1, 1, 1, 1, 1], None),
    ("TSCorrel($x, $y, 3)", [np.nan, np.nan, 1, 1, 1, 1, 1], 0.0),
    ("TSXyRsquare($x, $y*2, 3)", [np.nan, np.nan, 1, 1, 1, 1, 1], None),
    ("TSAutoCorr($x, 3)", [np.nan, np.nan, 1, -1, -1, 1, -1], None),
    ("Rsquare($x, 3)", [np.nan, 1, 27 / 28, 0.25, 0.25, 1, 0.25], np.nan),
]
SQUARED = {"TSXyRsquare($x, $y*2, 3)", "Rsquare($x, 3)"}
# Scales whose products of two variances leave the double range while the variances do not.
LARGE = [1e78, 1e120]
SMALL = [1e-100, 1e-140]


def frame(x, y=None, **more):
    rows = len(x)
    return pd.DataFrame({"dt": pd.date_range("2024-01-02", periods=rows, freq="D"), "symbol": "A",
                         "x": x, "y": x if y is None else y, **more})


def values(lib, data, formulas):
    out = compute(lib, data, formulas)
    # The factor columns follow the date and instrument, in request order.
    return {f: out.iloc[:, 2 + k].to_numpy(dtype=float) for k, f in enumerate(formulas)}


def assert_in_range(formula, actual):
    low = 0.0 if formula in SQUARED else -1.0
    finite = actual[~np.isnan(actual)]
    assert np.all((finite >= low) & (finite <= 1.0)), f"{formula}: {actual!r}"


@pytest.fixture(scope="module")
def at_scale(lib):
    formulas = [f for f, _, _ in OPERATORS]
    return lambda s: values(lib, frame(BASE * s), formulas)


def test_unit_scale_values(at_scale):
    got = at_scale(1.0)
    for formula, expected, _ in OPERATORS:
        np.testing.assert_allclose(got[formula], expected, rtol=1e-12, atol=0, err_msg=formula)
        assert_in_range(formula, got[formula])


@pytest.mark.parametrize("scale", LARGE + SMALL)
@pytest.mark.parametrize("formula, unit, absolute", OPERATORS, ids=[f for f, _, _ in OPERATORS])
def test_result_does_not_depend_on_the_scale(at_scale, formula, unit, absolute, scale):
    actual = at_scale(scale)[formula]
    expected = np.array(unit, dtype=float)
    if scale in SMALL and absolute is not None:
        expected = np.where(np.isnan(expected), np.nan, absolute)
    np.testing.assert_allclose(actual, expected, rtol=1e-12, atol=0, err_msg=f"{formula} at {scale}")
    assert_in_range(formula, actual)


def test_overflowing_sums_of_squares_give_no_false_correlation(lib):
    # At 1e160 the squares themselves leave the double range: no value can be had, and none
    # may pass for one (0 would read as "uncorrelated").
    formulas = [f for f, _, _ in OPERATORS] + ["TSCorr($x, TSSequence(3), 10)"]
    for formula, actual in values(lib, frame(BASE * 1e160), formulas).items():
        assert np.isnan(actual).all(), f"{formula}: {actual!r}"


@pytest.mark.parametrize("formula, data, row", [
    # Two valid pairs among NaN rows: exactly 1, which the running sums round past.
    ("Corr($x, $y, 4)", frame([np.nan, 0.01229, np.nan, 0.024179], [5.0, 10.5664, 7.0, 11.5972]), 3),
    ("TSCorr($x, $y, 4)", frame([np.nan, 0.01229, np.nan, 0.024179], [5.0, 10.5664, 7.0, 11.5972]), 3),
    # pandas-style running means round a perfect correlation past 1.
    ("TSCorr($x, $y, 3)", frame(BASE), 4),
    # The sequence path's single-precision steps.
    ("TSCorr($x, TSSequence(3), 10)", frame(np.arange(1.0, 7.0)), 5),
])
def test_rounding_keeps_a_perfect_correlation_at_one(lib, formula, data, row):
    actual = values(lib, data, [formula])[formula]
    assert actual[row] == 1.0, f"{formula}: {actual!r}"
    assert_in_range(formula, actual)


def test_r_square_of_one_or_two_values(lib):
    # One valid value in the window has no R-squared (the ratio was 0 over 0 plus a rounding
    # residue: infinite); two are a perfect fit, which rounding must not carry past 1.
    formula = "Rsquare($x, 3)"
    actual = values(lib, frame([0.1, np.nan, 0.7, np.nan, 0.3]), [formula])[formula]
    assert np.isnan(actual[[0, 1, 3]]).all(), actual
    assert actual[4] == 1.0, actual
    assert_in_range(formula, actual)


def test_sequence_path_scale(lib):
    formula = "TSCorr($x, TSSequence(3), 10)"
    unit = values(lib, frame(BASE), [formula])[formula]
    for scale in LARGE + SMALL:
        actual = values(lib, frame(BASE * scale), [formula])[formula]
        np.testing.assert_allclose(actual, unit, rtol=1e-12, atol=0, err_msg=f"{scale}")
        assert_in_range(formula, actual)


def test_panel_of_returns_against_log_volume_stays_within_bounds(lib):
    rng = np.random.default_rng(2101)
    frames = []
    for k in range(40):
        rows = 400
        close = 50 * np.exp(np.cumsum(rng.normal(0, 0.02, rows)))
        volume = np.exp(rng.normal(12, 1, rows))
        # Suspensions leave windows with only a couple of valid pairs.
        close[rng.random(rows) < 0.6] = np.nan
        frames.append(pd.DataFrame({"dt": pd.date_range("2020-01-01", periods=rows, freq="D"),
                                    "symbol": f"S{k:02d}", "close": close, "volume": volume}))
    data = pd.concat(frames, ignore_index=True)
    formulas = ["Corr($close / Ref($close, 1) - 1, Log($volume), 20)",
                "TSCorr($close / Ref($close, 1) - 1, Log($volume), 20)"]
    for formula, actual in values(lib, data, formulas).items():
        assert np.isfinite(actual).sum() > 1000, formula
        assert_in_range(formula, actual)


def test_per_date_ic_does_not_depend_on_the_scale(lib):
    # Seven instruments on three dates: the IC of each date is the Pearson correlation of the
    # cross-section, whose sums of squares multiply past the double range at 1e100.
    rng = np.random.default_rng(11)
    factor = rng.normal(size=(3, 7))
    label = 0.5 * factor + rng.normal(size=(3, 7))

    def ics(scale):
        table = pa.table({
            "dt": pa.array(np.repeat(pd.date_range("2024-01-02", periods=3).to_numpy(), 7), pa.timestamp("s")),
            "symbol": pa.array([f"I{k}" for k in range(7)] * 3, pa.utf8()),
            "f": (factor * scale).ravel(), "y": (label * scale).ravel()})
        with Engine(lib) as engine:
            engine.load(table, dateColumn="dt")
            return engine.analyze_ic_atomic("f", "y").read_all().column("ic").to_numpy()

    unit = ics(1.0)
    assert np.isfinite(unit).all()
    for scale in (1e100, 1e-100):
        np.testing.assert_allclose(ics(scale), unit, rtol=1e-12, atol=0, err_msg=f"{scale}")


# Sums of squares that leave the normal doubles: overflowed to inf on one side (x ~ 1e154), or
# made of subnormal squares (both sides near 1e-160). Each row is either the value the same data
# has at scale 1 or NaN, never 0 or a value off in its third digit. formula, x's scale, y's scale,
# rows (an expanding window needs many rows before n × (sum of squares) overflows).
EDGES = [
    ("TSCorr($x, $y, 10)", 1e154, 1.0, 40),
    ("TSXyRsquare($x, $y, 10)", 1e154, 1.0, 40),
    ("TSAutoCorr($x, 10)", 1e154, 1.0, 40),
    ("Corr($x, $y, 10)", 1e154, 1.0, 40),
    ("TSCorrel($x, $y, 10)", 1e154, 1.0, 40),
    ("Rsquare($x, 10)", 1e154, 1.0, 40),
    ("TSCorr($x, $y, 2)", 1e-160, 1e-160, 40),
    ("TSCorr($x, $y, 10)", 1e-160, 1e-160, 40),
    ("TSCorr($x, TSSequence(8), 30)", 1e-160, 1e-160, 40),
    ("TSAutoCorr($x, 6)", 1e-160, 1e-160, 40),
    ("TSXyRsquare($x, $y, 10)", 1e-160, 1e-160, 40),
    ("Rsquare($x, 0)", 1e-160, 1e-160, 40),
    ("Corr($x, $y, 0)", 1e150, 1.0, 20000),
    ("Rsquare($x, 0)", 1e150, 1.0, 20000),
]


def assert_true_value_or_nan(actual, unit, message):
    assert np.isnan(actual[np.isnan(unit)]).all(), message
    kept = ~np.isnan(actual)
    np.testing.assert_allclose(actual[kept], unit[kept], rtol=0, atol=1e-6, err_msg=message)


@pytest.mark.parametrize("formula, scale_x, scale_y, rows", EDGES,
                         ids=[f"{f} at {sx:g}/{sy:g}" for f, sx, sy, _ in EDGES])
def test_sums_of_squares_out_of_the_normal_range(lib, formula, scale_x, scale_y, rows):
    rng = np.random.default_rng(5)
    x = rng.normal(size=rows)
    y = 0.8 * x + 0.6 * rng.normal(size=rows)
    unit = values(lib, frame(x, y), [formula])[formula]
    actual = values(lib, frame(x * scale_x, y * scale_y), [formula])[formula]
    assert_true_value_or_nan(actual, unit, f"{formula} at {scale_x:g}, {scale_y:g}")
    assert_in_range(formula, actual)


@pytest.mark.parametrize("scale", [1e154, 1e-160])
def test_per_date_ic_of_a_factor_out_of_the_normal_range(lib, scale):
    # The factor is scaled by a computed field; its sum of squares overflows (1e154) or is
    # subnormal (1e-160) on every date, while its ranks, and so the rank IC, are untouched.
    rng = np.random.default_rng(3)
    dates, instruments = 4, 12
    factor = rng.normal(size=(dates, instruments))
    label = 0.5 * factor + rng.normal(size=(dates, instruments))
    table = pa.table({
        "dt": pa.array(np.repeat(pd.date_range("2024-01-02", periods=dates).to_numpy(), instruments),
                       pa.timestamp("s")),
        "symbol": pa.array([f"I{k}" for k in range(instruments)] * dates, pa.utf8()),
        "f": factor.ravel(), "y": label.ravel()})

    def analysis(field):
        with Engine(lib) as engine:
            engine.load(table, dateColumn="dt", computedFields={"g": f"$f * {scale!r}"})
            atomic = engine.analyze_ic_atomic(field, "y").read_all()
            summary = engine.analyze_ic_summary(field, "y").read_all()
        return ({c: atomic.column(c).to_numpy() for c in ("ic", "rank_ic")},
                {c: summary.column(c).to_numpy() for c in ("ic_mean", "ic_ir")})

    unit_dates, unit_summary = analysis("f")
    dates_at, summary_at = analysis("g")
    assert np.isfinite(unit_dates["ic"]).all()
    assert_true_value_or_nan(dates_at["ic"], unit_dates["ic"], "per-date IC")
    for column in ("ic_mean", "ic_ir"):
        assert_true_value_or_nan(summary_at[column], unit_summary[column], column)
    np.testing.assert_array_equal(dates_at["rank_ic"], unit_dates["rank_ic"])
