"""Every name of the compatibility set compiles and evaluates through the C interface on a
loaded panel of two instruments, with the row count of each; a few values are checked
against pandas to show that the rows reach the right operator."""
import numpy as np
import pandas as pd

from native_host import Engine, arrow

FORMULAS = {
    "CSSqrt": "CSSqrt($close)", "CSFloor": "CSFloor($close)", "CSPow": "CSPow($close, 2)",
    "CSLog1P": "CSLog1P($ret)", "CSInv": "CSInv($close)", "CSMaxN": "CSMaxN($close, $open, 50)",
    "CSMinN": "CSMinN($close, $open)", "TSSequence": "TSSequence(5)", "TSCount": "TSCount($ret > 0, 10)",
    "TSSumAcc": "TSSumAcc($ret)", "TSZScore": "TSZScore($close)", "TSSum": "TSSum($ret, 3)",
    "TSMean": "TSMean($close, 4)", "TSStd": "TSStd($ret)", "TSVar": "TSVar($ret, 5, 0)",
    "TSMax": "TSMax($close)", "TSMin": "TSMin($close, 3)", "TSMedian": "TSMedian($close, 6)",
    "TSRank": "TSRank($close, 8)", "TSSkew": "TSSkew($ret, 10)", "TSKurt": "TSKurt($ret, 10)",
    "TSMad": "TSMad($ret, 7)", "TSCorr": "TSCorr($close, $open, 9)", "TSQuantile": "TSQuantile($close, 0.25)",
    "TSPctChange": "TSPctChange($close, 2)", "TSArgMax": "TSArgMax($close, 5)", "TSArgMin": "TSArgMin($close, 5)",
    "TSHighDay": "TSHighDay($close, 5)", "TSLowDay": "TSLowDay($close, 5)", "TSProd": "TSProd(1 + $ret, 5)",
    "TSDecayLinear": "TSDecayLinear($close, 5)", "TSSumIf": "TSSumIf($ret, 5, $ret > 0)",
    "TSFilter": "TSFilter($ret, $ret > 0)", "TSCovariance": "TSCovariance($close, $open, 6)",
    "TSRegBeta": "TSRegBeta($close, $open, 6)", "TSRegResi": "TSRegResi($close, TSSequence(8), 20)",
    "TSBbMiddle": "TSBbMiddle($close, 5)", "TSBbUpper": "TSBbUpper($close, 5)",
    "TSBbLower": "TSBbLower($close, $window)", "TSPercentile": "TSPercentile($close, 0.9)",
    "TSSma": "TSSma($close, 5, 2)", "TSMacdCompat": "TSMacdCompat($close)", "TSRsiCompat": "TSRsiCompat($close)",
}


def panel():
    rng = np.random.default_rng(3)
    frames = []
    for symbol, n in (("B", 90), ("A", 120)):
        close = 50 + np.cumsum(rng.normal(0, 1, n))
        close[rng.choice(n, 6, replace=False)] = np.nan
        frames.append(pd.DataFrame({
            "dt": pd.date_range("2024-01-01", periods=n, freq="D"), "symbol": symbol, "close": close,
            "open": close + rng.normal(0, 0.5, n), "ret": rng.normal(0, 0.02, n),
            "window": np.where(np.arange(n) % 3 == 0, 4.0, 6.0)}))
    frame = pd.concat(frames, ignore_index=True)
    return frame, arrow(frame)


def test_every_compatibility_name_compiles_and_evaluates(lib):
    assert len(FORMULAS) == 43
    frame, table = panel()
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        result = engine.compute(*FORMULAS.values(), factorNames=list(FORMULAS)).to_pandas()
    assert len(result) == len(frame)
    for name in FORMULAS:
        assert result[name].notna().any(), name
    by_symbol = {symbol: group.reset_index(drop=True) for symbol, group in result.groupby("symbol")}
    for symbol, group in frame.groupby("symbol"):
        got = by_symbol[symbol]
        group = group.reset_index(drop=True)
        np.testing.assert_array_equal(got["TSMean"], group.close.rolling(4, min_periods=1).mean())
        np.testing.assert_array_equal(got["TSSum"], group.ret.rolling(3, min_periods=1).sum())
        np.testing.assert_array_equal(got["TSSequence"].iloc[:6], [1, 2, 3, 4, 5, np.nan])
        np.testing.assert_allclose(got["TSMacdCompat"],
                                   group.close.ewm(span=12).mean() - group.close.ewm(span=26).mean(),
                                   rtol=1e-12, atol=1e-12)


def test_a_bad_call_reports_its_text(lib):
    _, table = panel()
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        status, _ = engine.request("lf_compute_factors", '{"factors": ["TSSum($close, 0)"]}')
        assert status != 0
        assert engine.error == "p must be > 0. (Parameter 'p')"
