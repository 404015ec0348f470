"""lf_compute_factors through ctypes + pyarrow: values against pandas, the layout and lifetime of
the result stream, names and NaN filling."""
import ctypes
import datetime as dt
import os
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pyarrow as pa
import pyarrow.compute as pc
import pyarrow.parquet as pq
import pytest

from lumo_host import Engine, LumoError
from native_host import Engine as RawEngine, assert_bits_equal


@pytest.fixture
def engine(lib):
    with Engine(lib) as engine:
        yield engine


def jagged_panel():
    """Three instruments with different first days, a gap, NaN prices and repeated values."""
    rng = np.random.default_rng(11)
    days = pd.bdate_range("2024-01-01", periods=40)
    frames = []
    for symbol, start in (("MSFT", 0), ("AAPL", 5), ("IBM", 12)):
        dates = days[start:]
        if symbol == "IBM":
            dates = dates.delete([3, 4])
        n = len(dates)
        close = 100 * np.exp(np.cumsum(rng.normal(0, 0.02, n)))
        close[[2, 9]] = np.nan
        frames.append(pd.DataFrame({
            "dt": dates, "symbol": symbol, "open": close * (1 + rng.normal(0, 0.01, n)), "close": close,
            "volume": np.round(rng.lognormal(10, 0.5, n)),
        }))
    frame = pd.concat(frames, ignore_index=True)
    frame.loc[frame.index[::7], "volume"] = 1000.0  # ties for the cross-sectional rank
    return frame


def expected_factors(frame):
    """The same formulas in pandas: rolling windows per instrument, cross sections per date."""
    df = frame.sort_values(["symbol", "dt"], key=lambda s: s if s.name == "dt" else s.map(str), ignore_index=True)
    by_symbol = df.groupby("symbol", sort=False)

    def roll(column, window, statistic, min_periods=1):
        return by_symbol[column].transform(lambda s: getattr(s.rolling(window, min_periods=min_periods), statistic)())

    out = pd.DataFrame({"dt": df["dt"].dt.strftime("%Y-%m-%d %H:%M:%S"), "symbol": df["symbol"]})
    out["mean5"] = roll("close", 5, "mean")
    out["std5"] = roll("close", 5, "std", 2)
    out["sum3"] = roll("volume", 3, "sum")
    out["max4"] = roll("close", 4, "max")
    out["ref2"] = by_symbol["close"].shift(2)
    out["delta3"] = df["close"] - by_symbol["close"].shift(3)
    out["ema6"] = by_symbol["close"].transform(lambda s: s.ewm(span=6, adjust=True, ignore_na=False).mean())
    out["csrank"] = df.groupby("dt")["volume"].rank(pct=True)
    by_date = df.groupby("dt")["close"]
    out["cszscore"] = (df["close"] - by_date.transform("mean")) / by_date.transform("std")
    out["up"] = (df["close"] > df["open"]).astype(float)
    out["mix"] = df["close"] / out["mean5"] - 1
    return out


FORMULAS = {
    "mean5": "Mean($close, 5)",
    "std5": "Std($close, 5)",
    "sum3": "Sum($volume, 3)",
    "max4": "Max($close, 4)",
    "ref2": "Ref($close, 2)",
    "delta3": "Delta($close, 3)",
    "ema6": "EMA($close, 6)",
    "csrank": "CSRank($volume)",
    "cszscore": "CSZScore($close)",
    "up": "$close > $open",
    "mix": "$close / Mean($close, 5) - 1",
}


def test_factor_values_equal_pandas(engine):
    frame = jagged_panel()
    table = pa.Table.from_pandas(frame, preserve_index=False)
    engine.load(table.cast(table.schema.set(1, pa.field("symbol", pa.utf8()))))
    result = engine.compute_factors(FORMULAS.values(), names=FORMULAS.keys()).read_all().to_pandas()
    expected = expected_factors(frame)
    assert list(result["symbol"]) == list(expected["symbol"])  # AAPL, IBM, MSFT in ordinal order
    assert list(result["dt"]) == list(expected["dt"])
    for name in FORMULAS:
        np.testing.assert_allclose(result[name].to_numpy(), expected[name].to_numpy(), rtol=1e-10, atol=1e-12,
                                   equal_nan=True, err_msg=name)


def small_table(symbols=("MSFT", "MSFT", "AAPL", "AAPL", "AAPL"), closes=(1.0, np.nan, 3.0, 4.0, 5.0)):
    days = [dt.datetime(2024, 1, 2), dt.datetime(2024, 1, 3), dt.datetime(2024, 1, 2), dt.datetime(2024, 1, 3),
            dt.datetime(2024, 1, 4)]
    return pa.table({"dt": pa.array(days[:len(symbols)], pa.timestamp("us")), "symbol": list(symbols),
                     "close": pa.array(closes, pa.float64())})


def test_layout_schema_and_default_names(engine):
    engine.load(small_table(), dateColumn="DT", instrumentColumn="Symbol")
    reader = engine.compute_factors(["$close", "  ", "$close * 2", "$close > 3"])
    assert reader.schema == pa.schema([pa.field("DT", pa.utf8(), nullable=False),
                                       pa.field("Symbol", pa.utf8(), nullable=False),
                                       pa.field("factor_1", pa.float64()), pa.field("factor_2", pa.float64()),
                                       pa.field("factor_3", pa.float64())])
    batches = list(reader)
    assert [b.num_rows for b in batches] == [5]
    table = pa.Table.from_batches(batches)
    assert table.column("Symbol").to_pylist() == ["AAPL", "AAPL", "AAPL", "MSFT", "MSFT"]
    assert table.column("DT").to_pylist()[:2] == ["2024-01-02 00:00:00", "2024-01-03 00:00:00"]
    assert table.column("factor_3").to_pylist() == [0.0, 1.0, 1.0, 0.0, 0.0]
    nan_cell = table.column("factor_1")[4]
    assert table.column("factor_1").null_count == 0 and np.isnan(nan_cell.as_py())


def test_names_may_repeat_and_fill_na_replaces_every_nan(engine):
    engine.load(small_table())
    table = engine.compute_factors(["$close", "Ref($close, 1)"], names=[" symbol ", "symbol"], fill_na=0).read_all()
    assert table.schema.names == ["dt", "symbol", "symbol", "symbol"]
    assert table.column(2).to_pylist() == [3.0, 4.0, 5.0, 1.0, 0.0]
    assert table.column(3).to_pylist() == [0.0, 3.0, 4.0, 0.0, 1.0]


def test_times_below_one_second_print_the_same_text(engine):
    base = dt.datetime(2024, 5, 6, 9, 30, 15)
    table = pa.table({"dt": pa.array([base, base + dt.timedelta(milliseconds=999)], pa.timestamp("ms")),
                      "symbol": ["A", "A"], "x": [1.0, 2.0]})
    engine.load(table)
    assert engine.compute_factors(["$x"]).read_all().column("dt").to_pylist() == ["2024-05-06 09:30:15"] * 2


def test_stream_outlives_reload_and_dispose(lib):
    engine = Engine(lib)
    engine.load(small_table())
    before_reload = engine.compute_factors(["$close + 1"])
    before_dispose = engine.compute_factors(["$close + 2"])
    engine.load(small_table(symbols=("ZZZ",), closes=(7.0,)))
    assert engine.compute_factors(["$close"]).read_all().column("symbol").to_pylist() == ["ZZZ"]
    engine.dispose()
    after_reload = before_reload.read_all()
    assert after_reload.column("symbol").to_pylist() == ["AAPL", "AAPL", "AAPL", "MSFT", "MSFT"]
    assert after_reload.column("factor_1").to_pylist()[:3] == [4.0, 5.0, 6.0]
    assert before_dispose.read_all().column("factor_1").to_pylist()[:3] == [5.0, 6.0, 7.0]


def text_panel():
    """Rows in arrival order over interleaved instruments with non-ASCII names (one beyond the BMP,
    which UTF-16 order puts before U+E000..U+FFFF), their own dates, a gap and, for AAPL, a repeated
    date and a time of day; x is the arrival position."""
    rows = [("Zürich", "2024-01-02"), ("株式", "2024-01-03"), ("AAPL", "2024-01-02"), ("Zürich", "2024-01-04"),
            ("\U0001F600", "2024-01-05"), ("AAPL", "2024-01-03 09:30:15"), ("\uFF21", "2024-01-02"),
            ("AAPL", "2024-01-03 09:30:15"), ("株式", "2024-01-08"), ("\U0001F600", "2024-01-08"), ("AAPL", "2024-01-09")]
    return pa.table({"dt": pa.array([dt.datetime.fromisoformat(d) for _, d in rows], pa.timestamp("us")),
                     "symbol": [name for name, _ in rows], "x": pa.array(np.arange(len(rows), dtype="float64"))})


def expected_texts(table, alignment):
    """(date text, instrument, x) per result row: instruments in UTF-16 code-unit order, each one's rows
    by date (arrival order among equal dates) or, in the union layout, one per date of the dataset."""
    rows = list(zip(table.column("dt").to_pylist(), table.column("symbol").to_pylist(), table.column("x").to_pylist()))
    names = sorted({name for _, name, _ in rows}, key=lambda name: name.encode("utf-16-be"))
    result = []
    for name in names:
        own = sorted((day, x) for day, symbol, x in rows if symbol == name)
        if alignment == "union":
            last = {day: x for day, x in own}
            own = [(day, last.get(day, np.nan)) for day in sorted({day for day, _, _ in rows})]
        result += [(day.strftime("%Y-%m-%d %H:%M:%S"), name, x) for day, x in own]
    return result


def stream_rows(reader):
    table = reader.read_all()
    table.validate(full=True)
    return list(zip(table.column(0).to_pylist(), table.column(1).to_pylist(), table.column(2).to_pylist()))


def same_rows(actual, expected):
    return len(actual) == len(expected) and all(
        a[:2] == e[:2] and (a[2] == e[2] or np.isnan(a[2]) and np.isnan(e[2])) for a, e in zip(actual, expected))


@pytest.mark.parametrize("alignment", ["jagged", "union"])
def test_text_columns_are_the_inputs_and_every_stream_of_a_dataset_keeps_them(lib, alignment):
    table = text_panel()
    expected = expected_texts(table, alignment)
    engine = Engine(lib)
    engine.load(table, alignmentMode=alignment)
    # Made before any result of the dataset was read, read after the engine moved on.
    unread = [engine.compute_factors(["$x"]) for _ in range(2)]
    assert same_rows(stream_rows(engine.compute_factors(["$x"])), expected)
    read_after_reload = engine.compute_factors(["$x"])
    engine.load(small_table())
    assert stream_rows(engine.compute_factors(["$close"]))[0][:2] == ("2024-01-02 00:00:00", "AAPL")
    assert same_rows(stream_rows(read_after_reload), expected)
    assert same_rows(stream_rows(unread[0]), expected)
    engine.dispose()
    assert same_rows(stream_rows(unread[1]), expected)


def long_text_table(row_counts):
    """Instrument i (named "A", "BB", "CCC", "D", ...: ordinal order is load order) has row_counts[i]
    rows 7 min 13 s apart from 2023-12-31 18:00 + i minutes: every block of the text build starts
    within a day's bars, instruments share no timestamp, and days, months and a year turn within."""
    start = np.datetime64("2023-12-31T18:00", "s")
    dates = [start + np.timedelta64(i * 60, "s") + np.arange(n) * np.timedelta64(433, "s")
             for i, n in enumerate(row_counts)]
    names = [chr(ord("A") + i) * (1 + i % 3) for i in range(len(row_counts))]
    return pa.table({"dt": pa.array(np.concatenate(dates), pa.timestamp("s")),
                     "symbol": pa.array(np.repeat(names, row_counts), pa.utf8()),
                     "x": np.arange(sum(row_counts), dtype="float64")}), dates, names


@pytest.mark.parametrize("alignment", ["jagged", "union"])
@pytest.mark.parametrize("row_counts", [[65_537], [32_767, 1, 32_768, 32_769], [4_095, 4_097] * 4 + [1]],
                         ids=["one", "four", "nine"])
def test_texts_of_long_instruments_are_each_rows_own(engine, alignment, row_counts):
    # The texts are written in blocks of 32,768 rows cut across instruments; these row counts put
    # instrument ends just before, on and after a block's end, and a day's bars across every one.
    # Each row's date text is written from its timestamp, except where the dates serve many rows
    # each: in the union of nine instruments they are written once and copied.
    table, dates, names = long_text_table(row_counts)
    engine.load(table, alignmentMode=alignment)
    if alignment == "union":
        calendar = np.unique(np.concatenate(dates))
        dates = [calendar] * len(names)
    result = engine.compute_factors(["$x"]).read_all()
    expected_dates = pc.strftime(pa.array(np.concatenate(dates), pa.timestamp("s")), format="%Y-%m-%d %H:%M:%S")
    assert result.column("dt").combine_chunks().equals(expected_dates)
    assert result.column("symbol").to_pylist() == list(np.repeat(names, [len(d) for d in dates]))


_TEXTS_WITHOUT_MEMORY = textwrap.dedent("""
    import os
    import resource
    import sys
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    import pyarrow as pa
    from lumo_host import Engine

    rows = 2_000_000
    table = pa.table({"dt": pa.array(np.arange(rows, dtype="int64"), pa.timestamp("s")),
                      "symbol": pa.array(["S"] * rows, pa.utf8()), "x": np.arange(rows, dtype="float64")})
    with Engine(os.environ["LUMO_FACTOR_LIBRARY"]) as engine:
        engine.load(table)
        reader = engine.compute_factors(["$x"])
        size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize"))
        # 16 MiB more address space: less than the 46 MB of date texts and their offsets.
        resource.setrlimit(resource.RLIMIT_AS, (size + (16 << 20), resource.RLIM_INFINITY))
        try:
            reader.read_next_batch()
            print("read")
        except pa.ArrowMemoryError as error:
            print("out of memory:", error)
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(reader.read_all().num_rows, engine.compute_factors(["$x"]).read_all().num_rows)
""")


@pytest.mark.skipif(bool(os.environ.get("LUMO_SANITIZE")),
                    reason="the sanitizers reserve more address space than any limit")
def test_a_first_read_without_memory_for_the_texts_reports_it_and_a_later_read_builds_them():
    # In a process of its own with a limited address space. The texts are made by the first read;
    # one that fails keeps nothing, so the same stream's next read makes them.
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    done = subprocess.run([sys.executable, "-c", _TEXTS_WITHOUT_MEMORY, examples],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "out of memory: Out of memory: Out of memory while building a factor result batch.", "2000000 2000000"]


def raw_request(lib, engine, config):
    out = ctypes.c_void_p()
    assert lib.lf_compute_factors(engine.handle, config.encode(), ctypes.byref(out)) == 0
    return out.value


def release_member(address):
    return ctypes.cast(address + 24, ctypes.POINTER(ctypes.c_void_p)).contents


def test_release_without_reading_and_after_the_hosts_own_release(lib, engine):
    engine.load(small_table())
    unread = raw_request(lib, engine, '{"factors": ["$close"]}')
    lib.lf_release_array_stream(unread)

    released = raw_request(lib, engine, '{"factors": ["$close"]}')
    ctypes.CFUNCTYPE(None, ctypes.c_void_p)(release_member(released).value)(released)
    assert release_member(released).value is None
    lib.lf_release_array_stream(released)
    lib.lf_release_array_stream(None)


def test_failures_leave_no_stream(lib, engine):
    engine.load(small_table())
    out = ctypes.c_void_p(1234)
    cases = [
        ('{"factors": ["$close", "Mean($close"]}', 5, None),
        ('{"factors": ["$nope"]}', 5, "Field 'nope' not found."),
        ('{"factors": ["$close"], "fillNaValue": "0"}', 1, "Property fillNaValue must be a number."),
    ]
    for config, status, message in cases:
        assert lib.lf_compute_factors(engine.handle, config.encode(), ctypes.byref(out)) == status, config
        assert out.value is None
        assert engine.last_error if message is None else engine.last_error == message


def test_large_panel_evaluated_in_parallel_equals_pandas(engine):
    # Above 100,000 rows the instruments are evaluated on the thread pool.
    rng = np.random.default_rng(5)
    days = pd.bdate_range("2015-01-01", periods=2500)
    symbols = [f"S{i:03d}" for i in range(48)]
    frame = pd.DataFrame({"dt": np.tile(days, len(symbols)), "symbol": np.repeat(symbols, len(days))})
    frame["close"] = 50 * np.exp(np.cumsum(rng.normal(0, 0.01, len(frame))))
    frame = frame.iloc[rng.permutation(len(frame))]  # the load sorts the rows
    engine.load(pa.table({"dt": frame["dt"].to_numpy(), "symbol": pa.array(frame["symbol"].to_numpy(), pa.utf8()),
                          "close": frame["close"].to_numpy()}))
    result = engine.compute_factors(["Mean($close, 10) / $close", "CSRank(Std($close, 20))"]).read_all().to_pandas()
    ordered = frame.sort_values(["symbol", "dt"], ignore_index=True)
    by_symbol = ordered.groupby("symbol")["close"]
    mean10 = by_symbol.transform(lambda s: s.rolling(10, min_periods=1).mean()) / ordered["close"]
    std20 = by_symbol.transform(lambda s: s.rolling(20, min_periods=2).std())
    rank = std20.groupby(ordered["dt"]).rank(pct=True)
    assert len(result) == 48 * 2500
    np.testing.assert_allclose(result["factor_1"], mean10, rtol=1e-12)
    np.testing.assert_allclose(result["factor_2"], rank, rtol=1e-12, equal_nan=True)


@pytest.mark.parametrize("instruments", [1, 3])
def test_few_long_instruments_give_each_expressions_own_values(engine, instruments):
    # 120,000 rows on fewer instruments than processors: every expression of every instrument runs on
    # the pool by itself. Each column is what a request of that expression alone gives, to the bit, and
    # the error reported is that of the first failing expression.
    rng = np.random.default_rng(9)
    rows = 120_000 // instruments
    times = np.datetime64("2020-01-02 09:30", "ns") + np.arange(rows) * np.timedelta64(60, "s")
    close = 40 * np.exp(np.cumsum(rng.normal(0, 0.001, rows * instruments)))
    close[::997] = np.nan
    engine.load(pa.table({
        "dt": pa.array(np.tile(times, instruments), pa.timestamp("ns")),
        "symbol": pa.array(np.repeat([f"M{i}" for i in range(instruments)], rows), pa.utf8()),
        "close": close, "volume": np.round(rng.lognormal(8, 0.5, rows * instruments)),
    }))
    formulas = ["Mean($close, 20)", "Std($close, 20)", "EMA($close, 20)", "$close / Ref($close, 5) - 1",
                "Corr($close, $volume, 20)", "Max($close, 20)", "$close > 40", "CSRank($close)"]
    together = engine.compute_factors(formulas).read_all()
    assert together.num_rows == rows * instruments
    for i, formula in enumerate(formulas):
        alone = engine.compute_factors([formula]).read_all()
        assert_bits_equal(together.column(i + 2).to_numpy(), alone.column(2).to_numpy(), formula)
    with pytest.raises(LumoError, match="Field 'nope' not found."):
        engine.compute_factors(["Mean($close, 3)", "Mean($nope, 3)", "Ref($other, 1)"])


def long_name_table(rows_per_instrument, name_length):
    """Two instruments whose names take name_length bytes each, sent as a UTF-8 view column (16
    bytes a row however long the name), with one-second dates and x = the row number."""
    names = [("A" * name_length).encode(), ("B" * name_length).encode()]
    rows = 2 * rows_per_instrument
    views = np.zeros(rows, dtype=[("length", "<i4"), ("prefix", "S4"), ("buffer", "<i4"), ("offset", "<i4")])
    views["length"] = name_length
    views["prefix"] = np.repeat([name[:4] for name in names], rows_per_instrument)
    views["offset"] = np.repeat([0, name_length], rows_per_instrument)
    symbol = pa.Array.from_buffers(pa.string_view(), rows, [None, pa.py_buffer(views.tobytes()),
                                                            pa.py_buffer(b"".join(names))])
    seconds = np.tile(np.arange(rows_per_instrument, dtype="int64"), 2) + 1_700_000_000
    return pa.table({"dt": pa.array(seconds, pa.timestamp("s")), "symbol": symbol,
                     "x": pa.array(np.arange(rows, dtype="float64"))})


def test_batches_end_before_their_instrument_text_passes_what_one_utf8_array_holds(lib, engine):
    # 2,200,000 rows of 1000-byte names: 2.2e9 bytes of instrument text for one factor column, whose
    # batch rule alone would send every row in one batch.
    limit = 2_147_483_646
    assert engine.load(long_name_table(1_100_000, 1000), dateColumn="dt", instrumentColumn="symbol") is None
    out = ctypes.c_void_p()
    assert lib.lf_compute_factors(engine.handle, b'{"factors": ["$x"]}', ctypes.byref(out)) == 0
    sizes = []
    try:
        reader = pa.RecordBatchReader._import_from_c(out.value)
        for batch in reader:
            start = sum(sizes)
            sizes.append(batch.num_rows)
            symbol = batch.column(1)
            offsets = np.frombuffer(symbol.buffers()[1], dtype="<i4")
            assert offsets[symbol.offset + len(symbol)] - offsets[symbol.offset] <= limit
            for row in (0, batch.num_rows - 1):
                expected = start + row
                assert symbol[row].as_py() == ("A" if expected < 1_100_000 else "B") * 1000
                assert batch.column(2)[row].as_py() == expected
            assert batch.column(0)[0].as_py() == dt.datetime.fromtimestamp(
                1_700_000_000 + start % 1_100_000, dt.timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
            del batch, symbol
    finally:
        lib.lf_release_array_stream(out.value)
    assert sizes == [limit // 1000, 2_200_000 - limit // 1000]



@pytest.mark.parametrize("categorical", [False, True])
def test_a_parquet_file_written_by_pandas_loads_through_the_example_host(lib, tmp_path, categorical):
    # pandas 3 stores text as large_string and categoricals as dictionaries. The library reads utf8
    # and refuses the others; the example host converts them before export.
    frame = jagged_panel().rename(columns={"symbol": "ticker"})
    if categorical:
        frame["ticker"] = frame["ticker"].astype("category")
    path = tmp_path / "panel.parquet"
    frame.to_parquet(path)
    table = pq.read_table(path)
    ticker_type = table.schema.field("ticker").type
    assert ticker_type == (pa.dictionary(pa.int8(), pa.string()) if categorical else pa.large_string())

    with RawEngine(lib) as raw:
        assert raw.load(table, instrumentColumn="ticker") == 3
        assert raw.error == f"Column ticker expects string, got {ticker_type}"
    with Engine(lib) as engine:
        engine.load(table, instrumentColumn="ticker")
        result = engine.compute_factors(["Mean($close, 5)"], names=["ma"]).read_all().to_pandas()

    expected = frame.assign(ticker=frame["ticker"].astype(str)).sort_values(["ticker", "dt"])
    assert result["ticker"].tolist() == expected["ticker"].tolist()
    rolling = expected.groupby("ticker")["close"].rolling(5, min_periods=1).mean().to_numpy()
    np.testing.assert_allclose(result["ma"].to_numpy(), rolling, rtol=1e-12)
