"""What the extreme-value tests share: the windowed operators that keep a running state, a panel
of two instruments ("A" holds the extreme values, "B" is the same series without them) and the
results of formulas over such a panel."""
import pandas as pd

from native_host import compute

# Formula templates over x (the series that holds the extreme values), y (a second series), v
# (volumes) and c (a 0/1 condition), each with the rows after an extreme row during which the
# window still holds it. w is the window, w2 = 2w.
RUNNING_STATE_OPERATORS = [
    # built-in
    ("Mean($x, {w})", lambda w: w - 1),
    ("Sum($x, {w})", lambda w: w - 1),
    ("Std($x, {w})", lambda w: w - 1),
    ("Var($x, {w})", lambda w: w - 1),
    ("Skew($x, {w})", lambda w: w - 1),
    ("Kurt($x, {w})", lambda w: w - 1),
    ("Cov($x, $y, {w})", lambda w: w - 1),
    ("Cov($y, $x, {w})", lambda w: w - 1),
    ("Corr($x, $y, {w})", lambda w: w - 1),
    ("Corr($y, $x, {w})", lambda w: w - 1),
    ("Slope($x, {w})", lambda w: w - 1),
    ("Rsquare($x, {w})", lambda w: w - 1),
    ("Resi($x, {w})", lambda w: w - 1),
    ("Rolling($x, {w}, 'mean')", lambda w: w - 1),
    ("Rolling($x, {w}, 'std')", lambda w: w - 1),
    ("Rolling($x, {w}, 'kurt')", lambda w: w - 1),
    # default set
    ("TSVwap($x, $v, {w})", lambda w: w - 1),
    ("TSVwap($y, $x, {w})", lambda w: w - 1),
    ("TSBias($x, {w})", lambda w: w - 1),
    ("TSDoubleSma($x, {w}, {w2})", lambda w: 2 * w - 1),
    ("TSDoubleSma($x, {w2}, {w})", lambda w: 2 * w - 1),
    # compatibility set
    ("TSSum($x, {w})", lambda w: w - 1),
    ("TSMean($x, {w})", lambda w: w - 1),
    ("TSStd($x, {w})", lambda w: w - 1),
    ("TSVar($x, {w})", lambda w: w - 1),
    ("TSVar($x, {w}, 0)", lambda w: w - 1),
    ("TSZScore($x, {w})", lambda w: w - 1),
    ("TSSma($x, {w})", lambda w: w - 1),
    ("TSSumIf($x, {w}, $c > 0)", lambda w: w - 1),
    ("TSCorr($x, $y, {w})", lambda w: w - 1),
    ("TSCorr($y, $x, {w})", lambda w: w - 1),
    ("TSCovariance($x, $y, {w})", lambda w: w - 1),
    ("TSBbMiddle($x, {w})", lambda w: w - 1),
    ("TSBbUpper($x, {w})", lambda w: w - 1),
    ("TSBbLower($x, {w})", lambda w: w - 1),
    # TA-Lib set, computed in-house
    ("TSStdDev($x, {w})", lambda w: w - 1),
    ("TSTaVar($x, {w})", lambda w: w - 1),
    ("TSBeta($x, $y, {w})", lambda w: w),
    ("TSBeta($y, $x, {w})", lambda w: w),
    ("TSCorrel($x, $y, {w})", lambda w: w - 1),
    ("TSCorrel($y, $x, {w})", lambda w: w - 1),
]


def two_instruments(holding, without):
    """A panel of instrument "A" with the columns of holding and "B" with those of without (dicts
    of equally long arrays), on the same daily dates."""
    rows = len(next(iter(holding.values())))
    dates = pd.date_range("2020-01-01", periods=rows, freq="D")
    return pd.concat([pd.DataFrame({"dt": dates, "symbol": name, **columns})
                      for name, columns in (("A", holding), ("B", without))], ignore_index=True)


def results(lib, frame, formulas):
    """Each formula's values over the frame, the instruments one after the other in name order."""
    out = compute(lib, frame, formulas)
    # The factor columns follow the date and instrument, in request order.
    return {f: out.iloc[:, 2 + k].to_numpy(dtype=float) for k, f in enumerate(formulas)}
