"""The TA-Lib operator set through the C interface against TA-Lib's own Python module from the
same wheel, bit for bit: every name that TA-Lib computes, on random OHLCV panels of instruments
with different lengths (some shorter than the indicator's lookback), NaN rows included. The
module skips leading NaN rows itself, so the NaN rows of the panel sit inside the series."""
import numpy as np
import pyarrow as pa
import pytest
import talib

from lumo_host import Engine, LumoError
from native_host import assert_bits_equal

LENGTHS = {"AAA": 400, "BBB": 157, "CCC": 45, "DDD": 12, "EEE": 1}


def panel(seed):
    rng = np.random.default_rng(seed)
    frames = {}
    for symbol, n in LENGTHS.items():
        close = 50 * np.exp(np.cumsum(rng.normal(0, 0.02, n)))
        spread = np.abs(rng.normal(0, 0.01, n)) * close
        high = close + spread * rng.uniform(0, 1, n)
        low = close - spread * rng.uniform(0, 1, n)
        open_ = low + (high - low) * rng.uniform(0, 1, n)
        volume = np.round(rng.lognormal(10, 0.6, n))
        if symbol == "BBB":
            close[[60, 61]] = np.nan
            volume[90] = np.nan
        if symbol == "AAA":
            high[[5, 17]] = low[[5, 17]]  # flat bars
            volume[200:203] = 0.0
        frames[symbol] = {"open": open_, "high": high, "low": low, "close": close, "volume": volume}
    return frames


def table(frames):
    symbols, dates, columns = [], [], {k: [] for k in ("open", "high", "low", "close", "volume")}
    for symbol, data in frames.items():
        n = len(data["close"])
        symbols += [symbol] * n
        dates += list(np.datetime64("2020-01-01") + np.arange(n))
        for key in columns:
            columns[key].append(data[key])
    return pa.table({"dt": pa.array(np.array(dates, dtype="datetime64[ms]")), "symbol": symbols,
                     **{key: np.concatenate(parts) for key, parts in columns.items()}})


def sar_ext(h, l, *params):
    names = ("startvalue", "offsetonreverse", "accelerationinitlong", "accelerationlong", "accelerationmaxlong",
             "accelerationinitshort", "accelerationshort", "accelerationmaxshort")
    return talib.SAREXT(h, l, **dict(zip(names, params)))


# formula -> TA-Lib's computation on one instrument's columns (o, h, l, c, v).
CASES = {
    "TSRsi($close)": lambda o, h, l, c, v: talib.RSI(c, 14),
    "TSRsi($close, 5)": lambda o, h, l, c, v: talib.RSI(c, 5),
    "TSMom($close)": lambda o, h, l, c, v: talib.MOM(c, 10),
    "TSRoc($close, 3)": lambda o, h, l, c, v: talib.ROC(c, 3),
    "TSRocP($close)": lambda o, h, l, c, v: talib.ROCP(c, 10),
    "TSRocR($close)": lambda o, h, l, c, v: talib.ROCR(c, 10),
    "TSTrix($close, 5)": lambda o, h, l, c, v: talib.TRIX(c, 5),
    "TSTrix($close)": lambda o, h, l, c, v: talib.TRIX(c, 30),
    "TSTrima($close, 7)": lambda o, h, l, c, v: talib.TRIMA(c, 7),
    "TSTema($close, 8)": lambda o, h, l, c, v: talib.TEMA(c, 8),
    "TSTaWma($close)": lambda o, h, l, c, v: talib.WMA(c, 30),
    "TSDema($close, 6)": lambda o, h, l, c, v: talib.DEMA(c, 6),
    "TSKama($close)": lambda o, h, l, c, v: talib.KAMA(c, 30),
    "TSLinReg($close)": lambda o, h, l, c, v: talib.LINEARREG(c, 14),
    "TSLinRegAngle($close, 9)": lambda o, h, l, c, v: talib.LINEARREG_ANGLE(c, 9),
    "TSLinRegInt($close)": lambda o, h, l, c, v: talib.LINEARREG_INTERCEPT(c, 14),
    "TSLinRegSlope($close)": lambda o, h, l, c, v: talib.LINEARREG_SLOPE(c, 14),
    "TSTsf($close)": lambda o, h, l, c, v: talib.TSF(c, 14),
    "TSCmo($close, 5)": lambda o, h, l, c, v: talib.CMO(c, 5),
    "TSCci($high, $low, $close)": lambda o, h, l, c, v: talib.CCI(h, l, c, 14),
    "TSAroonOsc($high, $low, 6)": lambda o, h, l, c, v: talib.AROONOSC(h, l, 6),
    "TSApo($close)": lambda o, h, l, c, v: talib.APO(c, 12, 26, 0),
    "TSApo($close, 26, 12, 1)": lambda o, h, l, c, v: talib.APO(c, 26, 12, 1),
    "TSPpo($close, 5, 13, 2)": lambda o, h, l, c, v: talib.PPO(c, 5, 13, 2),
    "TSAtr($high, $low, $close)": lambda o, h, l, c, v: talib.ATR(h, l, c, 14),
    "TSAtr($high, $low, $close, 1)": lambda o, h, l, c, v: talib.ATR(h, l, c, 1),
    "TSMfi($high, $low, $close, $volume, 9)": lambda o, h, l, c, v: talib.MFI(h, l, c, v, 9),
    "TSObv($close, $volume)": lambda o, h, l, c, v: talib.OBV(c, v),
    "TSTrange($high, $low, $close)": lambda o, h, l, c, v: talib.TRANGE(h, l, c),
    "TSBop($open, $high, $low, $close)": lambda o, h, l, c, v: talib.BOP(o, h, l, c),
    "TSSarExt($high, $low)": lambda o, h, l, c, v: sar_ext(h, l, 0, 0, 0, 0, 0, 0, 0, 0),
    "TSSarExt($high, $low, 0, 0.01, 0.02, 0.02, 0.2, 0.03, 0.01, 0.3)":
        lambda o, h, l, c, v: sar_ext(h, l, 0, 0.01, 0.02, 0.02, 0.2, 0.03, 0.01, 0.3),
    "TSMacd($close)": lambda o, h, l, c, v: talib.MACD(c, 12, 26, 9)[0],
    "TSMacdSig($close)": lambda o, h, l, c, v: talib.MACD(c, 12, 26, 9)[1],
    "TSMacdHist($close)": lambda o, h, l, c, v: talib.MACD(c, 12, 26, 9)[2],
    "TSMacdHist($close, 5, 8, 3)": lambda o, h, l, c, v: talib.MACD(c, 5, 8, 3)[2],
    "TSBbUp($close)": lambda o, h, l, c, v: talib.BBANDS(c, 5, 2.0, 2.0, 0)[0],
    "TSBbMid($close)": lambda o, h, l, c, v: talib.BBANDS(c, 5, 2.0, 2.0, 0)[1],
    "TSBbLow($close)": lambda o, h, l, c, v: talib.BBANDS(c, 5, 2.0, 2.0, 0)[2],
    "TSBbUp($close, 20, 2.5, 1.5, 1)": lambda o, h, l, c, v: talib.BBANDS(c, 20, 2.5, 1.5, 1)[0],
    "TSBbLow($close, 20, 2.5, 1.5, 1)": lambda o, h, l, c, v: talib.BBANDS(c, 20, 2.5, 1.5, 1)[2],
    "TSStochK($high, $low, $close)": lambda o, h, l, c, v: talib.STOCH(h, l, c, 5, 3, 0, 3, 0)[0],
    "TSStochD($high, $low, $close)": lambda o, h, l, c, v: talib.STOCH(h, l, c, 5, 3, 0, 3, 0)[1],
    "TSStochD($high, $low, $close, 9, 4, 1, 5, 2)": lambda o, h, l, c, v: talib.STOCH(h, l, c, 9, 4, 1, 5, 2)[1],
    "TSAroonUp($high, $low)": lambda o, h, l, c, v: talib.AROON(h, l, 14)[1],
    "TSAroonDown($high, $low)": lambda o, h, l, c, v: talib.AROON(h, l, 14)[0],
    "TSMama($close)": lambda o, h, l, c, v: talib.MAMA(c, 0.5, 0.05)[0],
    "TSFama($close)": lambda o, h, l, c, v: talib.MAMA(c, 0.5, 0.05)[1],
    "TSFama($close, 0.3, 0.1)": lambda o, h, l, c, v: talib.MAMA(c, 0.3, 0.1)[1],
}


@pytest.fixture(scope="module")
def computed(lib):
    frames = panel(20261214)
    with Engine(lib) as engine:
        engine.load(table(frames))
        result = engine.compute_factors(list(CASES), names=[f"f{i}" for i in range(len(CASES))]).read_all()
    return frames, result.to_pandas()


@pytest.mark.parametrize("formula", list(CASES))
def test_every_talib_name_equals_the_talib_module(computed, formula):
    frames, result = computed
    column = f"f{list(CASES).index(formula)}"
    for symbol, data in frames.items():
        actual = result.loc[result["symbol"] == symbol, column].to_numpy()
        expected = CASES[formula](*(data[k] for k in ("open", "high", "low", "close", "volume")))
        assert_bits_equal(actual, np.asarray(expected, dtype=np.float64), f"{formula} on {symbol}")


def test_a_period_talib_rejects_fails_the_request_with_its_code(lib):
    frames = panel(3)
    with Engine(lib) as engine:
        engine.load(table(frames))
        for formula, name in (("TSRsi($close, 2147483647)", "TSRsi"), ("TSRsi($close, 1)", "TSRsi"),
                              ("TSMacd($close, 100001)", "TSMacd"), ("TSBbUp($close, 2147483647)", "TSBbUp"),
                              ("TSMama($close, 0.999)", "TSMama"), ("TSAtr($high, $low, $close, 2147483647)", "TSAtr"),
                              ("TSStochK($high, $low, $close, 2147483647, 2147483647)", "TSStochK")):
            with pytest.raises(LumoError) as error:
                engine.compute_factors([formula]).read_all()
            assert error.value.status == 5
            assert error.value.message == f"TALib {name} failed with code BadParam.", formula


# The names computed in-house follow TA-Lib's definitions with their own arithmetic (fused
# multiply-adds, zero tests, NaN rules), so they agree with the module closely, not bit for bit;
# this checks that each name reaches its indicator with its inputs, side and constants in order.
IN_HOUSE = {
    "TSAd($high, $low, $close, $volume)": lambda o, h, l, c, v: talib.AD(h, l, c, v),
    "TSAdOsc($high, $low, $close, $volume, 4, 9)": lambda o, h, l, c, v: talib.ADOSC(h, l, c, v, 4, 9),
    "TSBeta($open, $close, 6)": lambda o, h, l, c, v: talib.BETA(o, c, 6),
    "TSCorrel($open, $close)": lambda o, h, l, c, v: talib.CORREL(o, c, 30),
    "TSTaVar($close, 7)": lambda o, h, l, c, v: talib.VAR(c, 7),
    "TSStdDev($close, 5, 2)": lambda o, h, l, c, v: talib.STDDEV(c, 5, 2),
    "TSSar($high, $low, 0.03, 0.25)": lambda o, h, l, c, v: talib.SAR(h, l, 0.03, 0.25),
    "TSMidPoint($close, 9)": lambda o, h, l, c, v: talib.MIDPOINT(c, 9),
    "TSMidPrice($high, $low)": lambda o, h, l, c, v: talib.MIDPRICE(h, l, 14),
    "TSDx($high, $low, $close, 9)": lambda o, h, l, c, v: talib.DX(h, l, c, 9),
    "TSAdx($high, $low, $close)": lambda o, h, l, c, v: talib.ADX(h, l, c, 14),
    "TSPlusDi($high, $low, $close)": lambda o, h, l, c, v: talib.PLUS_DI(h, l, c, 14),
    "TSMinusDi($high, $low, $close, 5)": lambda o, h, l, c, v: talib.MINUS_DI(h, l, c, 5),
    "TSPlusDm($high, $low, 6)": lambda o, h, l, c, v: talib.PLUS_DM(h, l, 6),
    "TSMinusDm($high, $low)": lambda o, h, l, c, v: talib.MINUS_DM(h, l, 14),
}


def test_in_house_names_follow_talib(lib):
    frames = {symbol: data for symbol, data in panel(77).items() if symbol != "BBB"}  # no NaN rows
    with Engine(lib) as engine:
        engine.load(table(frames))
        result = engine.compute_factors(list(IN_HOUSE), names=[f"f{i}" for i in range(len(IN_HOUSE))])
        result = result.read_all().to_pandas()
    for index, (formula, oracle) in enumerate(IN_HOUSE.items()):
        for symbol, data in frames.items():
            actual = result.loc[result["symbol"] == symbol, f"f{index}"].to_numpy()
            expected = np.asarray(oracle(*(data[k] for k in ("open", "high", "low", "close", "volume"))), float)
            np.testing.assert_allclose(actual, expected, rtol=1e-8, atol=1e-12, equal_nan=True,
                                       err_msg=f"{formula} on {symbol}")
