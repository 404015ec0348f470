"""lf_load_data through ctypes + pyarrow: value types, sorting, alignment, dates and computed fields."""
import ctypes
import datetime as dt
import decimal
import json
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pyarrow as pa
import pytest

from native_host import Engine


def day(d, hour=0, minute=0):
    return dt.datetime(2024, 3, d, hour, minute)


def column(table, name):
    return table.column(name).to_pylist()


def same(a, b):
    return all((math.isnan(x) and math.isnan(y)) if isinstance(x, float) and math.isnan(x) else x == y
               for x, y in zip(a, b, strict=True))


@pytest.mark.parametrize("contract", [False, True])
def test_unsorted_rows_of_every_value_type_read_back_through_fields(lib, contract):
    # Rows arrive unsorted and interleaved; each instrument comes back in date order (in arrival order under
    # the contract flag, which promises sorted input), instruments ordinally.
    rows = [
        # symbol, day, f64, f32, i32, i64, u32, u64, dec, txt
        ("MSFT", 3, 1.5, 0.1, -7, 2**53 + 1, 4_000_000_000, 2**64 - 1, "123.456", " 2.5 "),
        ("AAPL", 2, -0.0, 3.25, 2**31 - 1, -(2**63), 0, 2**63 + 1, "-0.001", "1e3"),
        ("MSFT", 1, None, None, None, None, None, None, None, None),
        ("AAPL", 1, math.inf, 1e-45, -(2**31), 9_007_199_254_740_993, 1, 12345, "99999999.999", "abc"),
        ("ibm", 5, 7.0, 7.0, 7, 7, 7, 7, "7.000", "1,000"),
        ("AAPL", 4, 2.0, 2.0, 2, 2, 2, 2, "0.100", "-Infinity"),
    ]
    sym, days, f64, f32, i32, i64, u32, u64, dec, txt = zip(*rows)
    table = pa.table({
        "dt": pa.array([day(d) for d in days], pa.timestamp("ms")),
        "symbol": pa.array(sym),
        "f64": pa.array(f64, pa.float64()),
        "f32": pa.array(f32, pa.float32()),
        "i32": pa.array(i32, pa.int32()),
        "i64": pa.array(i64, pa.int64()),
        "u32": pa.array(u32, pa.uint32()),
        "u64": pa.array(u64, pa.uint64()),
        "dec": pa.array([None if v is None else decimal.Decimal(v) for v in dec], pa.decimal128(12, 3)),
        "txt": pa.array(txt, pa.string()),
        "txtv": pa.array(txt, pa.string_view()),
    })
    with Engine(lib) as engine:
        assert engine.load(table, assumeContract=contract) == 0, engine.error
        assert engine.error == ""
        names = ["f64", "f32", "i32", "i64", "u32", "u64", "dec", "txt", "txtv"]
        result = engine.compute(*[f"${n}" for n in names], factorNames=names)

    order = sorted(range(len(rows)), key=lambda i: (sym[i].encode("utf-16-be"), i if contract else days[i]))
    assert column(result, "symbol") == [sym[i] for i in order]
    assert column(result, "dt") == [f"2024-03-0{days[i]} 00:00:00" for i in order]

    def expected(values, convert):
        return [math.nan if values[i] is None else convert(values[i]) for i in order]

    f32_values = pa.array(f32, pa.float32()).to_numpy(zero_copy_only=False)
    assert same(column(result, "f64"), expected(f64, float))
    assert same(column(result, "f32"), [float(f32_values[i]) if f32[i] is not None else math.nan for i in order])
    for name, values in (("i32", i32), ("i64", i64), ("u32", u32), ("u64", u64)):
        assert same(column(result, name), expected(values, float)), name
    # Decimal to the nearest double (through its text), numeric text through the invariant parser.
    assert same(column(result, "dec"), expected(dec, float))
    text_values = {" 2.5 ": 2.5, "1e3": 1000.0, "abc": math.nan, "1,000": math.nan, "-Infinity": -math.inf}
    assert same(column(result, "txt"), expected(txt, text_values.__getitem__))
    assert same(column(result, "txtv"), expected(txt, text_values.__getitem__))


def test_union_and_jagged_alignment_with_duplicate_dates(lib):
    table = pa.table({
        "when": pa.array([day(2), day(1), day(1), day(3), day(2)], pa.timestamp("s")),
        "code": ["A", "A", "A", "B", "B"],
        "v": [20.0, 5.0, 7.0, 30.0, 21.0],
    })
    keys = {"dateColumn": "WHEN", "instrumentColumn": "Code"}
    with Engine(lib) as engine:
        assert engine.load(table, **keys) == 0, engine.error
        jagged = engine.compute("$v")
        assert column(jagged, "WHEN") == ["2024-03-01 00:00:00", "2024-03-01 00:00:00", "2024-03-02 00:00:00",
                                          "2024-03-02 00:00:00", "2024-03-03 00:00:00"]
        # Equal dates keep their arrival order.
        assert column(jagged, "factor_1") == [5.0, 7.0, 20.0, 21.0, 30.0]

        assert engine.load(table, alignmentMode=" UNION ", **keys) == 0, engine.error
        union = engine.compute("$v")
        assert column(union, "Code") == ["A"] * 3 + ["B"] * 3
        assert column(union, "WHEN") == [f"2024-03-0{d} 00:00:00" for d in (1, 2, 3)] * 2
        # The last row of a repeated date wins; missing dates are NaN.
        assert same(column(union, "factor_1"), [7.0, 20.0, math.nan, math.nan, 21.0, 30.0])


UNITS = {"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}


@pytest.mark.parametrize("unit", list(UNITS))
@pytest.mark.parametrize("contract", [False, True])
def test_timestamp_units_on_both_readers(lib, unit, contract):
    base = int(dt.datetime(2024, 3, 1, 9, 30, 15, tzinfo=dt.timezone.utc).timestamp()) * UNITS[unit]
    table = pa.table({
        "dt": pa.array([base, base + 60 * UNITS[unit], -UNITS[unit]], pa.timestamp(unit, tz="Asia/Tokyo")),
        "symbol": ["X", "X", "Y"],
        "v": [1.0, 2.0, 3.0],
    })
    with Engine(lib) as engine:
        assert engine.load(table, assumeContract=contract) == 0, engine.error
        result = engine.compute("$v")
    # The zone of the type is ignored.
    assert column(result, "dt") == ["2024-03-01 09:30:15", "2024-03-01 09:31:15", "1969-12-31 23:59:59"]


@pytest.mark.parametrize("unit,first,second", [("ns", 1_000_000, 1_500_000), ("us", 1_000, 1_500)])
def test_checked_reader_drops_sub_millisecond_parts_and_the_contract_reader_keeps_them(lib, unit, first, second):
    table = pa.table({"dt": pa.array([first, second], pa.timestamp(unit)), "symbol": ["X", "X"], "v": [1.0, 2.0]})
    with Engine(lib) as engine:
        # In a union calendar the two rows are one date once truncated to the millisecond.
        assert engine.load(table, alignmentMode="union") == 0, engine.error
        assert column(engine.compute("$v"), "factor_1") == [2.0]
        assert engine.load(table, alignmentMode="union", assumeContract=True) == 0, engine.error
        assert column(engine.compute("$v"), "factor_1") == [1.0, 2.0]


@pytest.mark.parametrize("contract", [False, True])
def test_date32_and_date64(lib, contract):
    table = pa.table({
        "d32": pa.array([dt.date(2024, 3, 1), dt.date(1970, 1, 1)], pa.date32()),
        "d64": pa.array([int(dt.datetime(2024, 3, 1, 9, 30, tzinfo=dt.timezone.utc).timestamp() * 1000), 0],
                        pa.date64()),
        "symbol": ["X", "Y"],
        "v": [1.0, 2.0],
    })
    with Engine(lib) as engine:
        assert engine.load(table.drop(["d64"]), dateColumn="d32", assumeContract=contract) == 0, engine.error
        assert column(engine.compute("$v"), "d32") == ["2024-03-01 00:00:00", "1970-01-01 00:00:00"]
        assert engine.load(table.drop(["d32"]), dateColumn="d64", assumeContract=contract) == 0, engine.error
        assert column(engine.compute("$v"), "d64") == ["2024-03-01 09:30:00", "1970-01-01 00:00:00"]


NULL_DATE_COLUMNS = {
    "timestamp[ns]": lambda days: pa.array([None if d is None else day(d) for d in days], pa.timestamp("ns")),
    "timestamp[s]": lambda days: pa.array([None if d is None else day(d) for d in days], pa.timestamp("s")),
    "date32": lambda days: pa.array([None if d is None else dt.date(2024, 3, d) for d in days], pa.date32()),
    "date64": lambda days: pa.array([None if d is None else dt.date(2024, 3, d) for d in days], pa.date64()),
    "utf8": lambda days: pa.array([None if d is None else f"2024-03-0{d}" for d in days], pa.string()),
}


@pytest.mark.parametrize("date_type", list(NULL_DATE_COLUMNS))
@pytest.mark.parametrize("contract", [False, True])
def test_a_null_date_fails_the_load_naming_its_row_in_the_stream(lib, date_type, contract):
    # A null date read as the epoch would sort first and lend its values to the next real date.
    days = [2, 3, None, 5, 8]
    symbols = ["X"] * 5
    make = NULL_DATE_COLUMNS[date_type]
    good = pa.table({"dt": make([1, 2]), "symbol": ["X", "X"], "close": [1.0, 2.0]})
    with Engine(lib) as engine:
        assert engine.load(good) == 0, engine.error
        table = pa.table({"dt": make(days), "symbol": symbols, "close": [10.0, 11.0, 99.0, 12.0, 13.0]})
        assert engine.load(table, assumeContract=contract) == 3
        assert engine.error == "Column dt contains a null date at row 2."
        # Rows are counted over the whole stream, across batches and slices.
        batches = table.slice(1).to_batches(max_chunksize=2)
        assert engine.load(batches, assumeContract=contract) == 3
        assert engine.error == "Column dt contains a null date at row 1."
        # Whichever fault comes first in row order is named; nothing of a failed stream is loaded.
        blank = table.set_column(1, "symbol", pa.array(["X", "  ", "X", "X", "X"]))
        assert engine.load(blank) == 3
        assert engine.error == "Column symbol contains empty symbol."
        assert column(engine.compute("$close"), "factor_1") == [1.0, 2.0]


def test_a_null_date_among_large_blocks_is_named_by_its_stream_row(lib):
    rows = 200_000
    stamps = np.datetime64("2000-01-01", "ns") + np.arange(rows).astype("timedelta64[m]")
    mask = np.zeros(rows, bool)
    mask[[150_001, 190_000]] = True
    table = pa.table({"dt": pa.array(stamps, mask=mask), "symbol": pa.array(["X"] * rows),
                      "close": np.arange(rows, dtype=float)})
    with Engine(lib) as engine:
        for contract in (False, True):
            assert engine.load(table.to_batches(max_chunksize=70_000), assumeContract=contract) == 3
            assert engine.error == "Column dt contains a null date at row 150001."


def test_out_of_range_dates_are_argument_errors_and_overflow_a_failure(lib):
    huge_days = pa.table({"dt": pa.array([2**31 - 1], pa.int32()).cast(pa.date32()), "symbol": ["X"], "v": [1.0]})
    huge_seconds = pa.table({"dt": pa.array([2**62], pa.timestamp("s")), "symbol": ["X"], "v": [1.0]})
    with Engine(lib) as engine:
        assert engine.load(huge_days) == 1
        assert engine.error.startswith("The added or subtracted value results in an un-representable DateTime.")
        assert engine.load(huge_seconds) == 1
        assert engine.error.startswith("Valid values are between -62135596800 and 253402300799, inclusive.")
        assert engine.load(huge_seconds, assumeContract=True) == 5
        assert engine.error == "Arithmetic operation resulted in an overflow."
        assert engine.load(pa.table({"dt": pa.array([-(2**46)], pa.timestamp("ms")), "symbol": ["X"], "v": [1.0]}),
                           assumeContract=True) == 1
        assert engine.error == ("Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks. "
                                "(Parameter 'ticks')")


# Text date -> the date text that comes back; the zone-free general forms are local time.
TEXT_DATES = {
    "2024-03-01": "2024-03-01 00:00:00",
    "20240301": "2024-03-01 00:00:00",
    "2024-03-01 09:30:00": "2024-03-01 09:30:00",
    "2024-03-01T09:30:00": "2024-03-01 09:30:00",
    " 2024-03-01  09:30:00 ": "2024-03-01 09:30:00",
    "2024-03-01T09:30:00Z": "2024-03-01 09:30:00",
    "2024-03-01T09:30:00+08:00": "2024-03-01 01:30:00",
    "2024-03-01 09:30:00Z": "2024-03-01 09:30:00",
    "2024-03-01 09:30:00 +08:00": "2024-03-01 01:30:00",
    "2024-03-01T00:30:00+08:00": "2024-02-29 16:30:00",
    "2024-03-01T23:30:00-08": "2024-03-02 07:30:00",
    "2024-03-01 09:30:00.1234567 -05:00": "2024-03-01 14:30:00",
    # How pyarrow writes a nanosecond timestamp of zone UTC as text.
    "2024-03-01 09:30:59.999999999Z": "2024-03-01 09:30:59",
}
LOCAL_TEXT_DATES = {
    "2024/03/01 09:30": "2024-03-01 09:30:00",
    "2024-3-1 9:30:05": "2024-03-01 09:30:05",
    "3/1/2024 9:30 PM": "2024-03-01 21:30:00",
    "2024-03-01T09:30": "2024-03-01 09:30:00",
}


def _load_text_dates(lib, texts):
    table = pa.table({"dt": pa.array(texts, pa.string()), "symbol": [f"S{i:02d}" for i in range(len(texts))],
                      "v": [float(i) for i in range(len(texts))]})
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        return column(engine.compute("$v"), "dt")


def test_every_text_date_form(lib):
    texts = list(TEXT_DATES)
    assert _load_text_dates(lib, texts) == [TEXT_DATES[t] for t in texts]
    # A string-view column reads the same way, also with the contract flag (text dates take the checked path).
    table = pa.table({"dt": pa.array(texts, pa.string_view()), "symbol": pa.array(["S"] * len(texts), pa.string_view()),
                      "v": [0.0] * len(texts)})
    with Engine(lib) as engine:
        assert engine.load(table, assumeContract=True) == 0, engine.error
        # One instrument and no sorting under the flag: arrival order.
        assert column(engine.compute("$v"), "dt") == [TEXT_DATES[t] for t in texts]


_LOCAL_SCRIPT = textwrap.dedent("""
    import json, sys
    import pyarrow as pa
    sys.path.insert(0, sys.argv[1])
    from native_host import Engine, load_library
    texts = json.loads(sys.argv[2])
    table = pa.table({"dt": pa.array(texts, pa.string()), "symbol": [f"S{i:02d}" for i in range(len(texts))],
                      "v": [0.0] * len(texts)})
    with Engine(load_library()) as engine:
        assert engine.load(table) == 0, engine.error
        print(json.dumps(engine.compute("$v").column("dt").to_pylist()))
""")


def _in_time_zone(zone, texts):
    env = dict(os.environ, TZ=zone)
    out = subprocess.run([sys.executable, "-c", _LOCAL_SCRIPT, os.path.dirname(__file__), json.dumps(texts)],
                         env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def test_text_dates_without_a_zone_are_local_time():
    texts = list(LOCAL_TEXT_DATES) + list(TEXT_DATES)
    assert _in_time_zone("UTC", texts) == [LOCAL_TEXT_DATES.get(t) or TEXT_DATES[t] for t in texts]
    # Shanghai is UTC+8: the general forms without a zone move back eight hours; exact formats and zoned texts stay.
    shanghai = _in_time_zone("Asia/Shanghai", texts)
    shifted = {t: (dt.datetime.fromisoformat(v) - dt.timedelta(hours=8)).strftime("%Y-%m-%d %H:%M:%S")
               for t, v in LOCAL_TEXT_DATES.items()}
    assert shanghai == [shifted.get(t) or TEXT_DATES[t] for t in texts]


_CLOCK_CHANGE_SCRIPT = textwrap.dedent("""
    import json, sys, threading
    import pyarrow as pa
    sys.path.insert(0, sys.argv[1])
    from native_host import Engine, load_library
    lib = load_library()

    def dates(texts):
        table = pa.table({"dt": pa.array(texts, pa.string()), "symbol": ["S"] * len(texts),
                          "v": [0.0] * len(texts)})
        with Engine(lib) as engine:
            assert engine.load(table) == 0, engine.error
            return engine.compute("$v").column("dt").to_pylist()

    results = {}
    for first in ("2024-07-01 12:00", "2024-01-01 12:00"):
        # one load after another, and the row before in the same column
        dates([first])
        results[first] = [dates(["2024-11-03 01:30"]), dates([first, "2024-11-03 01:30"])[-1:],
                          dates(["2024-03-10 02:30"])]
    threaded = []

    def load(first):
        for _ in range(20):
            threaded.append(dates([first, "2024-11-03 01:30"])[-1])

    threads = [threading.Thread(target=load, args=(first,)) for first in ("2024-07-01 12:00", "2024-01-01 12:00")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    results["threads"] = sorted(set(threaded))
    print(json.dumps(results))
""")


def test_clocks_around_a_clock_change_convert_the_same_whatever_came_before():
    env = dict(os.environ, TZ="America/New_York")
    out = subprocess.run([sys.executable, "-c", _CLOCK_CHANGE_SCRIPT, os.path.dirname(__file__)],
                         env=env, check=True, capture_output=True, text=True).stdout
    repeated, skipped = "2024-11-03 06:30:00", "2024-03-10 07:30:00"
    assert json.loads(out) == {"2024-07-01 12:00": [[repeated], [repeated], [skipped]],
                               "2024-01-01 12:00": [[repeated], [repeated], [skipped]],
                               "threads": [repeated]}


@pytest.mark.parametrize("text", ["", "2024-02-30", "yesterday"])
def test_unparsable_text_dates_fail_with_the_parser_text(lib, text):
    table = pa.table({"dt": pa.array(["2024-03-01", text], pa.string()), "symbol": ["X", "X"], "v": [1.0, 2.0]})
    with Engine(lib) as engine:
        assert engine.load(table) == 5
        assert engine.error == f"String '{text}' was not recognized as a valid DateTime."


def test_checked_reader_merges_instrument_spellings_and_the_contract_reader_refuses_trim_collisions(lib):
    dates = pa.array([day(1), day(2), day(3)], pa.timestamp("s"))
    table = pa.table({"dt": dates, "symbol": ["AAPL", " aapl ", "Aapl"], "v": [1.0, 2.0, 3.0]})
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        result = engine.compute("$v")
        assert column(result, "symbol") == ["AAPL"] * 3
        assert column(result, "factor_1") == [1.0, 2.0, 3.0]
        # Untrimmed on the contract path: " aapl " (added first, ordinal order) and "AAPL" would
        # silently replace each other.
        assert engine.load(table, assumeContract=True) == 3
        assert engine.error == "Instrument 'AAPL' names the same instrument as 'aapl' once trimmed."
        # The contract path reads names as they are; a null name is the empty instrument.
        blank = pa.table({"dt": dates, "symbol": ["A", None, "B"], "v": [1.0, 2.0, 3.0]})
        assert engine.load(blank, assumeContract=True) == 1
        assert engine.error == "Instrument cannot be empty. (Parameter 'instrument')"
        assert column(engine.compute("$v"), "symbol") == ["AAPL"] * 3


def test_batches_are_read_in_order_and_the_contract_flag_chooses_per_batch(lib):
    schema = pa.schema([("dt", pa.timestamp("s")), ("symbol", pa.string()), ("v", pa.float64())])
    batches = [
        pa.record_batch([pa.array([day(2)], pa.timestamp("s")), pa.array(["A"]), pa.array([2.0])], schema=schema),
        pa.record_batch([pa.array([], pa.timestamp("s")), pa.array([], pa.string()), pa.array([], pa.float64())],
                        schema=schema),
        pa.record_batch([pa.array([day(1), day(1)], pa.timestamp("s")), pa.array(["B", "A"]), pa.array([3.0, 1.0])],
                        schema=schema),
    ]
    with Engine(lib) as engine:
        assert engine.load(batches) == 0, engine.error
        assert column(engine.compute("$v"), "factor_1") == [1.0, 2.0, 3.0]
        # With the flag nothing is sorted: A keeps its arrival order.
        assert engine.load(batches, assumeContract=True) == 0, engine.error
        assert column(engine.compute("$v"), "factor_1") == [2.0, 1.0, 3.0]
        # Batches that are slices of larger arrays (non-zero offsets, shared validity bitmaps).
        whole = pa.Table.from_batches(batches).combine_chunks()
        with_nulls = whole.set_column(2, "v", pa.array([2.0, None, 1.0]))
        for contract in (False, True):
            assert engine.load(with_nulls.slice(1).to_batches(max_chunksize=1), assumeContract=contract) == 0
            assert same(column(engine.compute("$v"), "factor_1"), [1.0, math.nan])


def test_computed_fields_in_dependency_order(lib):
    table = pa.table({"dt": pa.array([day(1), day(2), day(1)], pa.timestamp("s")), "symbol": ["A", "A", "B"],
                      "close": [1.0, 2.0, 10.0]})
    with Engine(lib) as engine:
        # c waits for a and b; b for a; given in reverse.
        fields = {"c": "$b - $a", "$b": "$a + 1", "a": "$close * 2", "up": "$close > 1.5"}
        assert engine.load(table, computedFields=fields) == 0, engine.error
        result = engine.compute("$a", "$b", "$c", "$up", factorNames=["a", "b", "c", "up"])
        assert column(result, "a") == [2.0, 4.0, 20.0]
        assert column(result, "b") == [3.0, 5.0, 21.0]
        assert column(result, "c") == [1.0, 1.0, 1.0]
        assert column(result, "up") == [0.0, 1.0, 1.0]
        # The fallback key, and an empty map hiding it.
        assert engine.load(table, calcFields={"d": "$close + 0.5"}) == 0, engine.error
        assert column(engine.compute("$d"), "factor_1") == [1.5, 2.5, 10.5]
        assert engine.load(table, computedFields={}, calcFields={"e": "$close"}) == 0, engine.error
        assert engine.request("lf_compute_factors", '{"factors": ["$e"]}')[0] == 5
        assert engine.error == "Field 'e' not found."


@pytest.mark.parametrize("fields,status,message", [
    ({"x": "$x + 1"}, 5, "Computed field 'x' cannot reference itself."),
    ({"x": "$y", "y": "$x"}, 5, "Computed fields dependency cycle detected."),
    ({"x": "$y", "y": "$y * 2"}, 5, "Computed field 'y' cannot reference itself."),
    ({"$m": "1", "m": "2"}, 1, "Duplicate computed field: m"),
    ({"$": "1"}, 1, "Computed field name cannot be empty."),
    ({"CLOSE": "1 + 1"}, 5, "Computed field 'CLOSE' conflicts with an already loaded field on instrument 'A'."),
    ({"z": "$nothing"}, 5, "Field 'nothing' not found."),
    ({"z": "$close +"}, 5, None),
])
def test_computed_field_errors_keep_the_previous_dataset(lib, fields, status, message):
    table = pa.table({"dt": pa.array([day(1), day(1)], pa.timestamp("s")), "symbol": ["b", "A"], "close": [1.0, 2.0]})
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        assert engine.load(table, computedFields=fields) == status
        if message is not None:
            assert engine.error == message
        assert column(engine.compute("$close"), "factor_1") == [2.0, 1.0]


def test_float32_computed_fields_match_numpy_float32(lib):
    rng = np.random.default_rng(7)
    x = rng.normal(size=200) * 1e3
    y = rng.normal(size=200)
    table = pa.table({"dt": pa.array(np.arange(200).astype("datetime64[D]").astype("datetime64[s]")),
                      "symbol": ["A"] * 200, "x": x, "y": y})
    expression = "($x * $y + 0.1) / ($y - 3)"
    f32 = np.float32
    oracle = ((x.astype(f32) * y.astype(f32) + f32(0.1)) / (y.astype(f32) - f32(3))).astype(np.float64)
    double = (x * y + 0.1) / (y - 3)
    with Engine(lib) as engine:
        assert engine.load(table, computedFields={"k": expression}, calcF32=True) == 0, engine.error
        result = engine.compute("$k", expression, factorNames=["k", "direct"])
        np.testing.assert_array_equal(np.array(column(result, "k")), oracle)
        # Requests evaluate in double precision.
        np.testing.assert_array_equal(np.array(column(result, "direct")), double)
        assert engine.load(table, computedFields={"k": expression}, calcF32=True,
                           computedFieldsFloat32Arithmetic=False) == 0, engine.error
        np.testing.assert_array_equal(np.array(column(engine.compute("$k"), "factor_1")), double)


def test_decimals_become_the_nearest_double(lib):
    wide = ["12345678901234567890123456789.012345678", "0.1", "-1E-9"]
    table = pa.table({
        "dt": pa.array([day(1), day(2), day(3)], pa.timestamp("s")),
        "symbol": ["A"] * 3,
        "negative_scale": pa.array([decimal.Decimal("1.2345E+6"), decimal.Decimal("-9E+2"), None],
                                   pa.decimal128(5, -2)),
        "wide": pa.array([decimal.Decimal(v) for v in wide], pa.decimal128(38, 9)),
    })
    with Engine(lib) as engine:
        assert engine.load(table, assumeContract=True) == 0, engine.error
        result = engine.compute("$negative_scale", "$wide", factorNames=["n", "w"])
    assert same(column(result, "n"), [1234500.0, -900.0, math.nan])
    assert column(result, "w") == [float(decimal.Decimal(v)) for v in wide]


def decimal_column(unscaled, precision, scale):
    """A decimal128 column built from its unscaled integers, whatever the scale (Python's Decimal
    would round them to its context first)."""
    data = b"".join(v.to_bytes(16, "little", signed=True) for v in unscaled)
    return pa.Array.from_buffers(pa.decimal128(precision, scale), len(unscaled), [None, pa.py_buffer(data)])


@pytest.mark.parametrize("precision, scale", [
    (38, 39), (38, -39), (38, 40), (38, 400), (38, -400), (38, 2**31 - 1), (38, -2**31),
    (38, 0), (38, 38), (38, 20), (38, -20), (18, 4), (9, -2), (1, 1),
])
def test_decimals_of_every_scale_become_the_nearest_double(lib, precision, scale):
    # The oracle is Python's own rounding of the exact decimal value; beyond the double range a
    # value rounds to 0 or an infinity as a numeric text does.
    limit = 10 ** precision - 1
    unscaled = [1, 25, 3, -7, 0, limit, -limit, 12345678901234567 % (limit + 1)]
    table = pa.table({
        "dt": pa.array([day(d) for d in range(1, len(unscaled) + 1)], pa.timestamp("s")),
        "symbol": ["A"] * len(unscaled),
        "x": decimal_column(unscaled, precision, scale),
    })
    context = decimal.Context(prec=60, Emin=-10**10, Emax=10**10)
    expected = [float(decimal.Decimal(v).scaleb(-scale, context)) for v in unscaled]
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        got = column(engine.compute("$x"), "factor_1")
    assert np.array_equal(np.array(got).view(np.uint64), np.array(expected).view(np.uint64)), (got, expected)


@pytest.mark.parametrize("dates, bad", [
    (pa.array([day(1), day(2), dt.datetime(9999, 12, 31), day(3), day(4), day(5)], pa.timestamp("us")), 2),
    (pa.array(["2024-03-01", "2024-03-02", "yesterday", "2024-03-03", "2024-03-04", "2024-03-05"]), 2),
])
@pytest.mark.parametrize("blank", [1, 4])
def test_the_first_failing_cell_in_row_order_names_the_error(lib, dates, bad, blank):
    # A date that cannot be read and an empty instrument name: whichever comes first in row order is
    # the error, although the checked reader reads the names before the dates of a batch.
    if isinstance(dates.type, pa.TimestampType):
        dates = pa.concat_arrays([dates.slice(0, bad), pa.array([2**62], pa.timestamp("us")), dates.slice(bad + 1)])
    symbols = ["X", "X", "X", "Y", "Y", "Y"]
    symbols[blank] = "  "
    table = pa.table({"dt": dates, "symbol": symbols, "v": np.arange(6.0)})
    with Engine(lib) as engine:
        status = engine.load(table)
        if blank < bad:
            assert (status, engine.error) == (3, "Column symbol contains empty symbol.")
        elif isinstance(dates.type, pa.TimestampType):
            assert status == 1 and engine.error.startswith("Valid values are between")
        else:
            assert (status, engine.error) == (5, "String 'yesterday' was not recognized as a valid DateTime.")


@pytest.mark.parametrize("date_type", [pa.timestamp("ns"), pa.timestamp("s"), pa.date32(), pa.string()])
@pytest.mark.parametrize("layout", ["unsorted batches", "sorted batch", "contract batches"])
def test_large_sliced_batches_read_every_cell_where_runs_cross_blocks_of_rows(lib, date_type, layout):
    # Runs of one instrument that cross the reader's blocks of 65,536 rows and batch ends, an
    # instrument that comes back after others, a run that starts exactly on a block, nulls at odd bit
    # offsets of sliced arrays (no validity bitmap in one column, a date column with one but no null):
    # every cell lands in its row. Rows
    # in date order in one batch keep the import's lists as they stand; others are copied out. Under
    # the contract flag rows keep their arrival order (text dates, which have no contract reader, too).
    rng = np.random.default_rng(3)
    runs = [("A", 70_000), ("B", 65_536 - 70_000 % 65_536 + 65_536), ("C", 3), ("A", 50_000), ("D", 80_001)]
    symbols = np.concatenate([np.repeat(name, length) for name, length in runs])
    rows = len(symbols)
    days = rng.integers(0, 3_000, rows)  # unsorted within each instrument, with repeats
    sorted_in_one_batch = layout == "sorted batch"
    contract = layout == "contract batches"
    if sorted_in_one_batch:
        for name in "ABCD":
            days[symbols == name] = np.sort(days[symbols == name])
    f64 = rng.normal(size=rows)
    f64_nulls = rng.random(rows) < 0.1
    i64 = rng.integers(-2**40, 2**40, rows)
    i64_nulls = rng.random(rows) < 0.05
    epoch = np.datetime64("2000-01-01", "D")
    stamps = (epoch + days.astype("timedelta64[D]"))
    if date_type == pa.string():
        dates = pa.array(np.datetime_as_string(stamps, unit="D"))
    else:
        values = stamps if date_type == pa.date32() else stamps.astype(f"datetime64[{date_type.unit}]")
        dates = pa.array(values, date_type)
        all_valid = pa.array(np.ones(rows, bool)).buffers()[1]
        dates = pa.Array.from_buffers(date_type, rows, [all_valid, dates.buffers()[1]], null_count=0)
    table = pa.table({
        "dt": dates,
        "symbol": pa.array(symbols, pa.string()),
        "f64": pa.array(f64, pa.float64(), mask=f64_nulls),
        "i64": pa.array(i64, pa.int64(), mask=i64_nulls),
        "f32": pa.array(f64.astype(np.float32), pa.float32()),
    })
    first = 5
    sliced = table.slice(first, rows - first - 7)
    batches = sliced.to_batches(max_chunksize=None if sorted_in_one_batch else 120_001)
    with Engine(lib) as engine:
        assert engine.load(batches, assumeContract=contract) == 0, engine.error
        result = engine.compute("$f64", "$i64", "$f32", factorNames=["f64", "i64", "f32"])

    kept = np.arange(first, rows - 7)
    order = sorted(kept, key=lambda i: (symbols[i], 0 if contract else days[i]))
    assert column(result, "symbol") == [symbols[i] for i in order]
    assert [text[:10] for text in column(result, "dt")] == [str(stamps[i]) for i in order]
    assert same(column(result, "f64"), [math.nan if f64_nulls[i] else f64[i] for i in order])
    assert same(column(result, "i64"), [math.nan if i64_nulls[i] else float(i64[i]) for i in order])
    assert column(result, "f32") == [float(np.float32(f64[i])) for i in order]


@pytest.mark.parametrize("bad, blank", [(100_000, 130_000), (130_000, 100_000), (70_000, 65_536)])
def test_the_first_failing_cell_in_row_order_names_the_error_across_blocks_of_rows(lib, bad, blank):
    # The checked reader (a bad date or a blank name); the contract reader keeps the blank name and
    # names the first of two bad dates.
    rows = 150_000
    stamps = np.full(rows, np.datetime64("2024-03-01", "us"))
    stamps[bad] = np.datetime64(2**62, "us")
    symbols = np.repeat(np.array(["X", "Y", "Z"]), rows // 3)
    symbols[blank] = " "
    table = pa.table({"dt": pa.array(stamps, pa.timestamp("us")), "symbol": symbols, "v": np.arange(rows * 1.0)})
    with Engine(lib) as engine:
        status = engine.load(table)
        if blank < bad:
            assert (status, engine.error) == (3, "Column symbol contains empty symbol.")
        else:
            assert status == 1 and engine.error.startswith("Valid values are between")
        stamps[blank] = np.datetime64(300_000_000_000_000_000, "us")  # past the last tick, without overflow
        table = table.set_column(0, "dt", pa.array(stamps, pa.timestamp("us")))
        status = engine.load(table, assumeContract=True)
        if blank < bad:
            assert (status, engine.error) == (1, "Ticks must be between DateTime.MinValue.Ticks and "
                                                 "DateTime.MaxValue.Ticks. (Parameter 'ticks')")
        else:
            assert (status, engine.error) == (5, "Arithmetic operation resulted in an overflow.")


def _text_column(rows, break_it):
    """A utf8 column of rows one-letter names (instrument "a"), broken by break_it(offsets, data, validity)."""
    offsets = np.arange(rows + 1, dtype=np.int32)
    data = bytearray(b"a" * rows)
    validity = np.ones(rows, dtype=bool)
    null_count = break_it(offsets, data, validity)
    bitmap = None if validity.all() else pa.py_buffer(np.packbits(validity, bitorder="little").tobytes())
    return pa.Array.from_buffers(pa.string(), rows, [bitmap, pa.py_buffer(offsets.tobytes()), pa.py_buffer(bytes(data))],
                                 null_count=-1 if null_count is None else null_count)


def _set(array, index, value):
    array[index] = value


TEXT_FAULTS = {
    "sound": lambda o, d, v: None,
    "invalid UTF-8 late": lambda o, d, v: _set(d, 150_000, 0xFF),
    "offsets out of order": lambda o, d, v: _set(o, 90_001, 5),
    "negative offset inside": lambda o, d, v: _set(o, 131_072, -4),
    "offset beyond the data": lambda o, d, v: _set(o, 200_000, 1 << 30),
    "order fault after a UTF-8 fault": lambda o, d, v: (_set(d, 10, 0xC3), _set(o, 180_000, 0))[-1],
    "null count above the bitmap's": lambda o, d, v: (_set(v, 7, False), 2)[-1],
    "null count below the bitmap's": lambda o, d, v: (_set(v, 7, False), 0)[-1],
    "invalid UTF-8 under a null": lambda o, d, v: (_set(v, 99_999, False), _set(d, 99_999, 0xFF), 1)[-1],
}


@pytest.mark.parametrize("fault", list(TEXT_FAULTS))
@pytest.mark.parametrize("sliced", [False, True])
def test_faults_in_a_large_text_column_are_named_as_arrows_full_validation_names_them(lib, fault, sliced):
    rows = 200_001
    symbols = _text_column(rows, TEXT_FAULTS[fault])
    if sliced:
        symbols = symbols.slice(3, rows - 3)
    try:
        symbols.validate(full=True)
        expected = None
    except pa.ArrowInvalid as error:
        expected = f"Invalid: {error}"
    n = len(symbols)
    table = pa.table({"dt": pa.array(np.arange(n).astype("datetime64[s]")), "symbol": symbols, "v": np.ones(n)})
    with Engine(lib) as engine:
        status = engine.load(table)
        if expected is None:
            # A sound column still holds no empty instrument name; a null cell reads as one.
            assert (status, engine.error) == ((0, "") if symbols.null_count == 0 else
                                              (3, "Column symbol contains empty symbol."))
        else:
            assert (status, engine.error) == (5, expected)


@pytest.mark.parametrize("contract", [False, True])
def test_rows_in_date_order_change_instrument_on_every_row_and_spellings_merge(lib, contract):
    # Date-major rows (a new run on every row, across blocks of rows) where the checked reader meets
    # each instrument under several spellings; every row still lands in its instrument in date order.
    days = 30_000
    names = ["AAPL", "MSFT", "IBM"]
    spellings = {"AAPL": ["AAPL", " aapl", "Aapl "], "MSFT": ["MSFT", "msft"], "IBM": ["IBM"]}
    symbols = [spellings[n][d % len(spellings[n])] if not contract else n for d in range(days) for n in names]
    stamps = np.repeat(np.arange(days).astype("datetime64[D]").astype("datetime64[s]"), len(names))
    values = np.arange(days * len(names), dtype=np.float64)
    table = pa.table({"dt": pa.array(stamps, pa.timestamp("s")), "symbol": symbols, "v": values})
    with Engine(lib) as engine:
        assert engine.load(table, assumeContract=contract) == 0, engine.error
        result = engine.compute("$v")
    order = sorted(names)
    assert column(result, "symbol") == [n for n in order for _ in range(days)]
    assert column(result, "factor_1") == [float(d * len(names) + names.index(n)) for n in order for d in range(days)]
