"""Robustness of the C interface under random and mutated requests.

Every call must return one of the documented status codes (0, 1, 3, 5), leave a non-empty last-error
text after a failure, and never crash or hang the process. The generators are seeded, so a failure
reproduces; LUMO_FUZZ_ITERATIONS raises the number of requests per test (the default stays fast) and
LUMO_FUZZ_SECONDS bounds each test's run time and
LUMO_FUZZ_SEED picks another fixed sequence. Under the sanitizers, run with
UBSAN_OPTIONS=halt_on_error=1 and an ASAN_OPTIONS max_allocation_size so that a report or an allocation
sized by an untrusted number fails the run. A watchdog ends the process with a traceback when a
single call hangs.
"""
import ctypes
import datetime
import decimal
import faulthandler
import json
import math
import os
import random
import sys
import threading
import time

import pyarrow as pa
import pytest

from native_host import ArrowArray, ArrowArrayStream, TrackedStream, load_library

ITERATIONS = int(os.environ.get("LUMO_FUZZ_ITERATIONS", "600"))
SECONDS = float(os.environ.get("LUMO_FUZZ_SECONDS", "5"))
SEED = int(os.environ.get("LUMO_FUZZ_SEED", "0"))
HANG_SECONDS = float(os.environ.get("LUMO_FUZZ_HANG_SECONDS", "120"))
STATUSES = {0, 1, 3, 5}
WIDE = decimal.Context(prec=60)
REQUESTS = ("lf_compute_factors", "lf_analyze_ic_atomic", "lf_analyze_ic_summary", "lf_compute_ic_summary")

FIELDS = ["a", "b", "c", "close"]
SYMBOLS = ["S0", "S1", "s1", "S2", " S3 ", "idx"]


@pytest.fixture(scope="module")
def flib():
    return load_library()


def arm_watchdog(seconds):
    # The process's own stderr, not pytest's capture of sys.stderr (which has no file descriptor and
    # whose text would die with the process): the traceback of a hang reaches the test's log.
    faulthandler.dump_traceback_later(seconds, exit=True, file=sys.__stderr__)


class Budget:
    """Runs at most ITERATIONS steps within SECONDS; arms the hang watchdog for each step."""

    def __init__(self, scale=1, watch=True):
        self.count = int(ITERATIONS * scale)
        self.deadline = time.monotonic() + SECONDS * scale
        self.watch = watch

    def __iter__(self):
        for i in range(self.count):
            if time.monotonic() > self.deadline:
                break
            if not self.watch:
                yield i
                continue
            arm_watchdog(HANG_SECONDS)
            try:
                yield i
            finally:
                faulthandler.cancel_dump_traceback_later()


def describe(context):
    return json.dumps(context, default=str)[:2000]


def check_status(lib, handle, status, context):
    assert status in STATUSES, f"undocumented status {status} for {describe(context)}"
    if status != 0:
        text = lib.lf_get_last_error(handle)
        assert text, f"status {status} without an error text for {describe(context)}"
        text.decode()


RELEASE_SCHEMA = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
RELEASE_ARRAY = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))
SCHEMA_SIZE = 72  # format, name, metadata, flags, n_children, children, dictionary, release, private_data


def consume_raw(lib, address, rng):
    """Drives the stream's callbacks directly, in orders a careless host might use: the schema twice,
    the error text before any error, get_next past the end; then releases it twice."""
    stream = ArrowArrayStream.from_address(address)
    for _ in range(rng.randint(1, 2)):
        schema = ctypes.create_string_buffer(SCHEMA_SIZE)
        assert stream.get_schema(ctypes.pointer(stream), ctypes.addressof(schema)) == 0
        release = ctypes.c_void_p.from_buffer(schema, 56).value
        assert release
        RELEASE_SCHEMA(release)(ctypes.addressof(schema))
    stream.get_last_error(ctypes.pointer(stream))
    ended = 0
    for _ in range(10000):
        array = ArrowArray()
        assert stream.get_next(ctypes.pointer(stream), ctypes.addressof(array)) == 0
        if not array.release:
            ended += 1
            if ended > rng.randint(0, 3):
                break
            continue
        assert array.length >= 0
        RELEASE_ARRAY(array.release)(ctypes.pointer(array))
    stream.release(ctypes.pointer(stream))
    lib.lf_release_array_stream(address)


def consume(lib, address, rng):
    """Reads a result stream fully, partly or not at all, and frees it."""
    mode = rng.random()
    if mode < 0.15:
        lib.lf_release_array_stream(address)
        return
    if mode < 0.25:
        consume_raw(lib, address, rng)
        return
    try:
        reader = pa.RecordBatchReader._import_from_c(address)
    finally:
        lib.lf_release_array_stream(address)
    if mode < 0.3:
        next(iter(reader), None)
        reader.close()
        return
    table = reader.read_all()
    table.validate(full=True)


def as_bytes(text):
    return text if isinstance(text, (bytes, type(None))) else text.encode("utf-8", "surrogatepass")


def run_request(lib, handle, function, config, rng, context):
    out = ctypes.c_void_p()
    text = as_bytes(config)
    status = getattr(lib, function)(handle, text, ctypes.byref(out))
    check_status(lib, handle, status, {"function": function, "config": config, **context})
    if status == 0:
        assert out.value, f"success without a stream for {describe(context)}"
        consume(lib, out.value, rng)
    else:
        assert not out.value
    return status


def load(lib, handle, table, config):
    stream = ArrowArrayStream()
    reader = table.to_reader() if isinstance(table, pa.Table) else table
    reader._export_to_c(ctypes.addressof(stream))
    text = as_bytes(config)
    status = lib.lf_load_data(handle, ctypes.byref(stream), text)
    if ctypes.cast(stream.release, ctypes.c_void_p).value is not None:
        stream.release(ctypes.byref(stream))
    return status


# ---------------------------------------------------------------- tables

def random_float(rng):
    return rng.choice([0.0, -0.0, 1.5, -2.25, 1e300, -1e300, 5e-324, math.nan, math.inf, -math.inf,
                       rng.uniform(-100, 100), rng.uniform(-1e6, 1e6), None])


def random_dates(rng, n):
    base = datetime.datetime(rng.choice([1970, 2000, 2020, 1, 9999]) if rng.random() < 0.1 else 2020, 1, 1)
    dates = []
    current = base
    for _ in range(n):
        step = rng.choice([0, 1, 1, 1, 7, 31, -1]) if rng.random() < 0.3 else 1
        try:
            current = current + datetime.timedelta(days=step, minutes=rng.choice([0, 0, 0, 30]))
        except OverflowError:
            pass
        dates.append(current)
    if rng.random() < 0.2:
        rng.shuffle(dates)
    return dates


def date_column(rng, n):
    dates = random_dates(rng, n)
    kind = rng.choice(["ts_s", "ts_ms", "ts_us", "ts_ns", "ts_tz", "date32", "date64", "utf8", "string_view"] * 3 +
                      ["large_utf8", "int64", "float64", "bool", "null", "bad_text"])
    nulls = rng.random() < 0.2
    values = [None if nulls and rng.random() < 0.1 else d for d in dates]
    if kind.startswith("ts"):
        unit = {"ts_s": "s", "ts_ms": "ms", "ts_us": "us", "ts_ns": "ns"}.get(kind, rng.choice(["s", "ms", "us", "ns"]))
        tz = rng.choice(["UTC", "Asia/Shanghai", "+05:30"]) if kind == "ts_tz" else None
        if unit == "ns":
            values = [None if v is None or not (1678 <= v.year <= 2261) else v for v in values]
        if rng.random() < 0.1:
            ints = [rng.choice([0, -1, 2 ** 63 - 1, -2 ** 63, 253402300800 * 10 ** 6, None]) for _ in range(n)]
            return pa.array(ints, pa.int64()).cast(pa.timestamp(unit, tz))
        return pa.array(values, pa.timestamp(unit, tz))
    if kind == "date32":
        if rng.random() < 0.1:
            return pa.array([rng.choice([0, -719163, 2 ** 31 - 1, -2 ** 31, None]) for _ in range(n)], pa.int32()).cast(pa.date32())
        return pa.array([None if v is None else v.date() for v in values], pa.date32())
    if kind == "date64":
        if rng.random() < 0.1:
            return pa.array([rng.choice([0, 2 ** 63 - 1, -2 ** 63, None]) for _ in range(n)], pa.int64()).cast(pa.date64())
        return pa.array([None if v is None else v.date() for v in values], pa.date64())
    if kind in ("utf8", "string_view", "large_utf8"):
        texts = [None if v is None else v.strftime(rng.choice(["%Y-%m-%d", "%Y-%m-%d %H:%M:%S", "%Y/%m/%d", " %Y-%m-%dT%H:%M "]))
                 for v in values]
        typ = {"utf8": pa.utf8(), "string_view": pa.string_view(), "large_utf8": pa.large_utf8()}[kind]
        return pa.array(texts, pa.utf8()).cast(typ)
    if kind == "bad_text":
        return pa.array([rng.choice(["", " ", "2020-13-45", "yesterday", "9999-12-31 23:59:59", "0001-01-01", "\u0663\u0660",
                                     "2020-02-30", "+2020-01-01", "1e10", None]) for _ in range(n)], pa.utf8())
    if kind == "int64":
        return pa.array([rng.randint(-10, 10) for _ in range(n)], pa.int64())
    if kind == "float64":
        return pa.array([random_float(rng) for _ in range(n)], pa.float64())
    if kind == "bool":
        return pa.array([rng.random() < 0.5 for _ in range(n)], pa.bool_())
    return pa.nulls(n)


def symbol_column(rng, n):
    names = rng.sample(SYMBOLS, rng.randint(1, len(SYMBOLS)))
    if rng.random() < 0.1:
        names.append(rng.choice(["", "  ", "\u00df", "\U0001F600", "a" * 300]))
    values = [rng.choice(names) for _ in range(n)]
    if rng.random() < 0.5:
        values.sort()
    if rng.random() < 0.1:
        values = [None if rng.random() < 0.2 else v for v in values]
    kind = rng.choice(["utf8"] * 10 + ["string_view"] * 4 + ["large_utf8", "int64", "dictionary", "binary"])
    if kind == "int64":
        return pa.array([rng.randint(0, 3) for _ in range(n)], pa.int64())
    arr = pa.array(values, pa.utf8())
    if kind == "dictionary":
        return arr.dictionary_encode()
    if kind == "binary":
        return arr.cast(pa.binary())
    return arr.cast({"utf8": pa.utf8(), "string_view": pa.string_view(), "large_utf8": pa.large_utf8()}[kind])


def value_column(rng, n):
    kind = rng.choice(["float64", "float32", "int32", "int64", "uint32", "uint64", "decimal128", "utf8", "string_view"] * 4 +
                      ["large_utf8", "bool", "date32", "timestamp", "list", "null", "float16", "int8", "dictionary"])
    if kind == "float64":
        return pa.array([random_float(rng) for _ in range(n)], pa.float64())
    if kind == "float32":
        return pa.array([random_float(rng) if rng.random() < 0.5 else rng.uniform(-5, 5) for _ in range(n)],
                        pa.float64()).cast(pa.float32(), safe=False)
    if kind in ("int32", "int64", "uint32", "uint64", "int8"):
        typ = getattr(pa, kind)()
        lo, hi = {"int32": (-2 ** 31, 2 ** 31 - 1), "int64": (-2 ** 63, 2 ** 63 - 1), "uint32": (0, 2 ** 32 - 1),
                  "uint64": (0, 2 ** 64 - 1), "int8": (-128, 127)}[kind]
        return pa.array([None if rng.random() < 0.1 else rng.choice([lo, hi, 0, rng.randint(lo, hi)]) for _ in range(n)], typ)
    if kind == "decimal128":
        precision = rng.choice([1, 10, 38])
        scale = rng.choice([0, precision // 2, precision])
        limit = 10 ** precision - 1
        values = [None if rng.random() < 0.1 else decimal.Decimal(rng.choice([limit, -limit, 0, rng.randint(-limit, limit)])).scaleb(-scale, WIDE)
                  for _ in range(n)]
        return pa.array(values, pa.decimal128(precision, scale))
    if kind in ("utf8", "string_view", "large_utf8"):
        texts = [rng.choice(["1.5", " -2 ", "1e400", "-1E-400", "NaN", "infinity", "-Infinity", "", "  ", "abc", "1,5",
                             "0x10", "(1)", "1_000", "\u0661", None, str(rng.uniform(-9, 9))]) for _ in range(n)]
        typ = {"utf8": pa.utf8(), "string_view": pa.string_view(), "large_utf8": pa.large_utf8()}[kind]
        return pa.array(texts, pa.utf8()).cast(typ)
    if kind == "bool":
        return pa.array([rng.random() < 0.5 for _ in range(n)], pa.bool_())
    if kind == "date32":
        return pa.array([datetime.date(2020, 1, 1)] * n, pa.date32())
    if kind == "timestamp":
        return pa.array([datetime.datetime(2020, 1, 1)] * n, pa.timestamp("us"))
    if kind == "list":
        return pa.array([[1.0]] * n, pa.list_(pa.float64()))
    if kind == "float16":
        return pa.array([1.0] * n, pa.float64()).cast(pa.float16())
    if kind == "dictionary":
        return pa.array([rng.choice(["1", "2"]) for _ in range(n)]).dictionary_encode()
    return pa.nulls(n)


def random_table(rng, numeric_only=False):
    n = rng.choice([0, 1, 2, 3, 5, 8, 20, 60])
    columns = {}
    names = list(FIELDS[:rng.randint(0 if rng.random() < 0.1 else 1, len(FIELDS))])
    if not numeric_only and rng.random() < 0.1:
        names.append(rng.choice(["A", "dt", "SYMBOL", "", "x y"]))
    order = ["dt", "symbol"] + names
    if rng.random() < 0.3:
        rng.shuffle(order)
    for name in order:
        if name == "dt" and "dt" not in columns:
            columns["dt"] = date_column(rng, n) if not numeric_only else pa.array(random_dates(rng, n), pa.timestamp("us"))
        elif name == "symbol" and "symbol" not in columns:
            columns["symbol"] = symbol_column(rng, n) if not numeric_only else pa.array([rng.choice(SYMBOLS[:4]) for _ in range(n)])
        else:
            column = pa.array([random_float(rng) for _ in range(n)], pa.float64()) if numeric_only else value_column(rng, n)
            columns[name if name not in columns else name + "_"] = column
    if not numeric_only and rng.random() < 0.05:
        columns.pop(rng.choice(list(columns)))
    table = pa.table(columns)
    if rng.random() < 0.2 and table.num_rows > 2:
        cut = rng.randint(0, table.num_rows)
        return pa.RecordBatchReader.from_batches(table.schema, table.slice(0, cut).to_batches() + [table.slice(cut).combine_chunks().to_batches()[0]]
                                                 if table.slice(cut).num_rows else table.to_batches())
    return table


def good_table(rng, n_dates=40, symbols=("S0", "S1", "S2", "S3")):
    dates, syms, cols = [], [], {f: [] for f in FIELDS}
    for d in range(n_dates):
        day = datetime.datetime(2020, 1, 1) + datetime.timedelta(days=d)
        for s in symbols:
            if s != symbols[0] and rng.random() < 0.1:
                continue
            dates.append(day)
            syms.append(s)
            for f in FIELDS:
                cols[f].append(random_float(rng) if rng.random() < 0.1 else rng.uniform(1, 100))
    return pa.table({"dt": pa.array(dates, pa.timestamp("us")), "symbol": syms, **{f: pa.array(v, pa.float64()) for f, v in cols.items()}})


# ---------------------------------------------------------------- JSON

def junk_value(rng, depth=0):
    choice = rng.randint(0, 9 if depth < 3 else 6)
    if choice == 0:
        return None
    if choice == 1:
        return rng.choice([True, False])
    if choice == 2:
        return rng.choice([0, -1, 1, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, 2 ** 63, 10 ** 30])
    if choice == 3:
        return rng.choice([0.5, -0.0, 1e300, 1e-320, 2.5])
    if choice in (4, 5, 6):
        return rng.choice(["", " ", "x", "dt", "symbol", "a", "union", "JAGGED", "none", "Robust", "sum", "2020-01-01",
                           "\u00df", "\U0001F600", "$a", "1e400"])
    if choice in (7, 8):
        return [junk_value(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    return {rng.choice(["k", "", "a", "A"]): junk_value(rng, depth + 1) for _ in range(rng.randint(0, 3))}


def mutate_text(rng, text):
    if not text:
        return text
    op = rng.randint(0, 6)
    i = rng.randint(0, len(text) - 1)
    if op == 0:
        return text[:i]
    if op == 1:
        return text[:i] + text[i + 1:]
    if op == 2:
        return text[:i] + rng.choice(["(", ")", ",", "'", '"', "$", "{", "}", "[", "]", "\\", "\x00", "\u00ff", "-", "e", "9" * 40]) + text[i:]
    if op == 3:
        return text[:i] + text[i:] * 2
    if op == 4:
        j = rng.randint(i, len(text))
        return text[:i] + text[j:] + text[i:j]
    if op == 5:
        return text.replace(rng.choice(text), rng.choice(["", " ", "$", "0", "1e999"]), 1)
    return text + rng.choice(["", ")", "(", ",", " ", "\t"])


def json_text(rng, obj):
    text = json.dumps(obj, ensure_ascii=rng.random() < 0.5)
    if rng.random() < 0.07:
        text = mutate_text(rng, text)
    if rng.random() < 0.03:
        text = rng.choice(["", "   ", "null", "[]", "1", '"x"', "[" * 100000, "{" * 5000, '{"a":' * 20000, "\xff"])
    if rng.random() < 0.03:
        # Raw bytes that are not UTF-8: a lone lead byte, a surrogate, an overlong form.
        data = text.encode("utf-8")
        i = rng.randint(0, len(data))
        return data[:i] + rng.choice([b"\xf0", b"\xed\xa0\x80", b"\xc0\x80", b"\xff", b"\xc3"]) + data[i:]
    return text


def junk_keys(rng, obj, canonical):
    if rng.random() < 0.75:
        return obj
    for _ in range(rng.randint(1, 3)):
        key = rng.choice(canonical + ["unknown", "", "DATECOLUMN", "Factors", "x" * 100])
        obj[key if rng.random() < 0.7 else key.upper()] = junk_value(rng)
    return obj


# ---------------------------------------------------------------- formulas

WINDOWS = ["0", "-1", "1", "2", "3", "5", "20", "2147483647", "-2147483648", "2147483648", "1e300", "NaN", "Inf", "-Inf",
           "2.5", "0.5", "1e-300", "99999999999999999999", "$a", "(1+1)"]
ROLLING = ["Ref", "Mean", "Sum", "Std", "Var", "Skew", "Kurt", "Max", "Min", "IdxMax", "IdxMin", "Med", "Mad", "Rank",
           "Count", "Delta", "Slope", "Rsquare", "Resi", "WMA", "EMA"]
PAIRS = ["Corr", "Cov"]
CROSS = ["CSRank", "CSMean", "CSStd", "CSZScore", "CSScale", "CSSkew", "CSKurt", "CSMedian"]
UNARY = ["Abs", "Log", "Sign", "Not"]
BINARY = ["Add", "Sub", "Mul", "Div", "Power", "Greater", "Less", "Gt", "Ge", "Lt", "Le", "Eq", "Ne", "And", "Or"]
INFIX = ["+", "-", "*", "/", ">", "<", ">=", "<=", "==", "!=", "&", "|", "&&", "||", "^", "**", "%"]
FREQS = ["D", "2D", "W", "W-SUN", "W-xyz", "W--MON", "M", "MS", "Q", "A", "Y", "T", "5T", "H", "0D", "-1D", "2147483647D",
         "99999999999D", "", " ", "-", "--", "D-", "\u0663D", "1X", "min", "3 hours", "W-FRI-"]
FUNCS = ["mean", "sum", "last", "first", "max", "min", "std", "var", "median", "prod", "count", "", " ", "ohlc", "MEAN"]


def formula(rng, depth=0):
    if depth > 4 or rng.random() < 0.4:
        return rng.choice(["$a", "$b", "$c", "$close", "$zz", "$$a", "Feature('a')", "PFeature('b')", "Feature('')",
                           "1", "-1", "0", "1e300", "-1e-300", "NaN", "Inf", "True", "False", "'text'", "1e999",
                           "$CLOSE", "$a_"])
    sub = lambda: formula(rng, depth + 1)  # noqa: E731
    kind = rng.randint(0, 11)
    if kind == 0:
        return f"{rng.choice(ROLLING)}({sub()}, {rng.choice(WINDOWS)})"
    if kind == 1:
        return f"{rng.choice(PAIRS)}({sub()}, {sub()}, {rng.choice(WINDOWS)})"
    if kind == 2:
        name = rng.choice(CROSS)
        return f"{name}({sub()}{', ' + rng.choice(WINDOWS) if name == 'CSScale' and rng.random() < 0.5 else ''})"
    if kind == 3:
        return f"{rng.choice(UNARY)}({sub()})"
    if kind == 4:
        return f"{rng.choice(BINARY)}({sub()}, {sub()})"
    if kind == 5:
        return f"({sub()} {rng.choice(INFIX)} {sub()})"
    if kind == 6:
        return f"If({sub()}, {sub()}, {sub()})"
    if kind == 7:
        return f"ChangeInstrument('{rng.choice(SYMBOLS + ['missing', '', 'S0 '])}', {sub()})"
    if kind == 8:
        return f"Mask({sub()}, '{rng.choice(SYMBOLS + ['missing', ''])}')"
    if kind == 9:
        return f"TResample({sub()}, '{rng.choice(FREQS)}', '{rng.choice(FUNCS)}')"
    if kind == 10:
        return f"Quantile({sub()}, {rng.choice(WINDOWS)}, {rng.choice(['0', '0.5', '1', '1.5', '-0.1', 'NaN', '$a'])})"
    return f"Rolling({sub()}, {rng.choice(WINDOWS)}, '{rng.choice(['mean', 'sum', 'std', 'bogus', '', 'MAX'])}')"


def deep_formula(rng):
    depth = rng.choice([50, 500, 5000, 50000])
    shape = rng.randint(0, 3)
    if shape == 0:
        return "(" * depth + "$a" + ")" * depth
    if shape == 1:
        return "Abs(" * depth + "$a" + ")" * depth
    if shape == 2:
        return "-" * depth + "$a"
    return " + ".join(["$a"] * depth)


def random_formula(rng):
    if rng.random() < 0.03:
        return deep_formula(rng)
    text = formula(rng)
    for _ in range(rng.choice([0] * 8 + [1, 2])):
        text = mutate_text(rng, text)
    return text


# ---------------------------------------------------------------- configs

def load_config(rng, fields):
    config = {}
    if rng.random() < 0.9:
        config["dateColumn"] = "dt" if rng.random() < 0.95 else junk_value(rng)
    if rng.random() < 0.9:
        config["instrumentColumn"] = "symbol" if rng.random() < 0.95 else junk_value(rng)
    if rng.random() < 0.3:
        config["alignmentMode"] = rng.choice(["union", " JAGGED ", "intersection", "", None, 3, True])
    if rng.random() < 0.3:
        config["assumeContract"] = rng.choice([True, True, False, "true", None])
    if rng.random() < 0.4:
        computed = {}
        for _ in range(rng.randint(1, 4)):
            name = rng.choice(["k1", "k2", "K1", "a", "close", "", " ", "k3"])
            computed[name] = rng.choice(["$k1 + 1", "$k2 * $k1", "$a + $b", "Mean($a, 3)", "CSRank($a)", "$k3", "", 5,
                                         "Ref($k2, -1)", "TResample($a, 'W', 'mean')", "ChangeInstrument('S1', $a)",
                                         random_formula(rng)])
        config[rng.choice(["computedFields", "calcFields", "COMPUTEDFIELDS"])] = computed if rng.random() < 0.9 else junk_value(rng)
    if rng.random() < 0.2:
        config[rng.choice(["aliasTemplates", "aliases"])] = rng.choice([
            {"Twice(x)": "$x * 2"}, {"Loop(x)": "Loop($x)"}, {"A(x)": "B($x)", "B(x)": "A($x)"}, {"(x)": "1"},
            {"F(x, x)": "$x"}, {"G()": "1"}, {"H(x)": ""}, junk_value(rng)])
        if rng.random() < 0.5:
            config.setdefault("computedFields", {})
            if isinstance(config["computedFields"], dict):
                config["computedFields"]["t1"] = rng.choice(["Twice($a)", "Loop($a)", "A($a)", "G()", "F($a, $b)"])
    if rng.random() < 0.2:
        config[rng.choice(["calcF32", "computedFieldsFloat32Arithmetic"])] = rng.choice([True, False, "yes", 0])
    return junk_keys(rng, config, ["dateColumn", "instrumentColumn", "computedFields", "aliasTemplates"])


def run_config(rng):
    config = {"factors": [random_formula(rng) for _ in range(rng.randint(1, 4))]}
    if rng.random() < 0.2:
        config["factorNames"] = [rng.choice(["x", "y", "x", " z ", ""]) for _ in config["factors"]]
        if rng.random() < 0.2:
            config["factorNames"].append("w")
    if rng.random() < 0.2:
        config["fillNaValue"] = rng.choice([0, -1.5, 1e300, None, 0, "0", 1e308])
    if rng.random() < 0.02:
        config["factors"] = junk_value(rng)
    return junk_keys(rng, config, ["factors", "factorNames", "fillNaValue"])


def segment_date(rng):
    return rng.choice([None, "2020-01-01", "2020-02-01", "2019-12-31 23:59:59", "", "2020-13-01", "not a date",
                       "0001-01-01", "9999-12-31", "2020-01-15T00:00:00", 20200101, True, ["2020-01-01"]])


def analysis_options(rng):
    options = {}
    pick = lambda p: rng.random() < p  # noqa: E731
    if pick(0.3):
        options["quantileGroups"] = rng.choice([0, 1, 2, 5, 10, 100, -1, 2147483647, -2147483648, 2147483648, 2.0, "5"])
    if pick(0.3):
        segments = {}
        for _ in range(rng.randint(0, 4)):
            name = rng.choice(["h1", "h2", "", "H1", "all"])
            shape = rng.random()
            segments[name] = [segment_date(rng), segment_date(rng)] if shape < 0.8 else rng.choice(
                [[], [None], [None, None, None], "2020", None, {"a": 1}])
        options["segments"] = segments if pick(0.9) else junk_value(rng)
    if pick(0.2):
        options["dropNa"] = rng.choice([True, False, 0])
    if pick(0.2):
        options["annualizationFactor"] = rng.choice([0, -1, 252, 1e300, 1e400, -1e400, "252"])
    if pick(0.2):
        options["parallelByDate"] = rng.choice([True, False])
    if pick(0.2):
        options["maxDegreeOfParallelism"] = rng.choice([0, 1, -1, 2, 2147483647, -2147483648, 1.5])
    if pick(0.2):
        options["winsorizeLimits"] = rng.choice([0, 0.01, 0.5, 0.49, 1, -0.1, 1e300, 1e400, math.nan])
    if pick(0.2):
        options["standardizeFactorByDate"] = rng.choice([True, False])
    if pick(0.2):
        options["factorNormalizeMethod"] = rng.choice(["none", "standard", " ROBUST ", "bogus", "", 1])
    if pick(0.2):
        options["factorNormalizeQ"] = rng.choice([0, 0.05, 0.5, 0.6, 1, -1, 1e300])
    if pick(0.1):
        options["segmentReturnAggregationMethod"] = rng.choice(["sum", "mean", "", 3])
    return options


def analyze_config(rng, columns):
    config = {"factorColumn": rng.choice(columns + ["", "missing", " a "]),
              "labelColumn": rng.choice(columns + ["", "missing"])}
    config.update(analysis_options(rng))
    return junk_keys(rng, config, ["factorColumn", "labelColumn", "quantileGroups", "segments"])


def compute_ic_config(rng):
    config = {"factor": random_formula(rng) if rng.random() < 0.7 else rng.choice(["$a", "Ref($a, -1)", ""]),
              "label": rng.choice(["Ref($close, -1) / $close - 1", "Ref($a, -2)", "$b", "", random_formula(rng)])}
    if rng.random() < 0.2:
        config["factorName"] = rng.choice(["f", "", " ", None, 1])
    if rng.random() < 0.2:
        config["labelName"] = rng.choice(["l", "", None])
    config.update(analysis_options(rng))
    return junk_keys(rng, config, ["factor", "label"])


# ---------------------------------------------------------------- tests

def test_random_loads_never_crash(flib):
    rng = random.Random(SEED * 100 + 1)
    handles = [flib.lf_create_engine() for _ in range(3)]
    try:
        for i in Budget():
            handle = rng.choice(handles)
            table = random_table(rng)
            config = json_text(rng, load_config(rng, FIELDS))
            kind = rng.random()
            if kind < 0.05:
                # A host stream that breaks: no schema, or an error after some batches.
                tracked = TrackedStream(table if isinstance(table, pa.Table) else table.read_all(), fail_schema=rng.random() < 0.3,
                                        fail_next_at=rng.randint(1, 3))
                status = flib.lf_load_data(handle, ctypes.byref(tracked.stream), as_bytes(config))
                tracked.host_release()
                assert tracked.releases == 1
            elif kind < 0.07:
                # A stream that was already released (all members null).
                status = flib.lf_load_data(handle, ctypes.byref(ArrowArrayStream()), as_bytes(config))
            else:
                status = load(flib, handle, table, config)
            check_status(flib, handle, status, {"step": i, "schema": str(table.schema), "config": config})
            if status == 0 or rng.random() < 0.2:
                run_request(flib, handle, "lf_compute_factors", json_text(rng, run_config(rng)), rng, {"step": i})
    finally:
        for handle in handles:
            assert flib.lf_dispose_engine(handle) == 0


def test_random_factor_requests_never_crash(flib):
    rng = random.Random(SEED * 100 + 2)
    engines = []
    for alignment, contract, symbols, n_dates in (("jagged", False, ("S0", "S1", "S2", "S3"), 40), ("union", True, ("S0", "S1"), 40),
                                                  ("jagged", True, ("S0",), 40), ("union", False, SYMBOLS, 300)):
        handle = flib.lf_create_engine()
        status = load(flib, handle, good_table(rng, n_dates=n_dates, symbols=symbols),
                      json.dumps({"alignmentMode": alignment, "assumeContract": contract,
                                  "computedFields": {"ret": "Ref($close, -1) / $close - 1"}}))
        assert status == 0, flib.lf_get_last_error(handle)
        engines.append(handle)
    try:
        for i in Budget(2):
            handle = rng.choice(engines)
            config = json_text(rng, run_config(rng))
            run_request(flib, handle, "lf_compute_factors", config, rng, {"step": i})
    finally:
        for handle in engines:
            assert flib.lf_dispose_engine(handle) == 0


def test_random_ic_requests_never_crash(flib):
    rng = random.Random(SEED * 100 + 3)
    engines = []
    for n_dates, symbols in ((40, ("S0", "S1", "S2", "S3", "S4", "S5")), (3, ("S0", "S1")), (1, ("S0",))):
        handle = flib.lf_create_engine()
        status = load(flib, handle, good_table(rng, n_dates=n_dates, symbols=symbols),
                      json.dumps({"computedFields": {"ret": "Ref($close, -1) / $close - 1", "cst": "$a * 0"}}))
        assert status == 0, flib.lf_get_last_error(handle)
        engines.append(handle)
    columns = FIELDS + ["ret", "cst"]
    try:
        for i in Budget(2):
            handle = rng.choice(engines)
            function = rng.choice(REQUESTS[1:])
            config = compute_ic_config(rng) if function == "lf_compute_ic_summary" else analyze_config(rng, columns)
            run_request(flib, handle, function, json_text(rng, config), rng, {"step": i})
    finally:
        for handle in engines:
            assert flib.lf_dispose_engine(handle) == 0


def test_requests_on_odd_handles_and_pointers(flib):
    rng = random.Random(SEED * 100 + 4)
    fresh = flib.lf_create_engine()
    disposed = flib.lf_create_engine()
    assert flib.lf_dispose_engine(disposed) == 0
    try:
        for i in Budget():
            handle = rng.choice([0, -1, 2 ** 63 - 1, fresh, disposed])
            function = rng.choice(REQUESTS)
            config = rng.choice([None, b"", b"  ", b"{}", b'{"factors": ["$a"]}', b'{"factorColumn": "a", "labelColumn": "b"}',
                                 as_bytes(json_text(rng, junk_value(rng)))])
            if rng.random() < 0.2:
                status = getattr(flib, function)(handle, config, None)
                assert status == 1
                continue
            out = ctypes.c_void_p()
            status = getattr(flib, function)(handle, config, ctypes.byref(out))
            assert status in STATUSES
            if handle == fresh:
                check_status(flib, handle, status, {"step": i, "config": config})
            if status == 0:
                consume(flib, out.value, rng)
            if rng.random() < 0.1:
                assert flib.lf_load_data(handle, None, config) in STATUSES
        flib.lf_release_array_stream(None)
    finally:
        assert flib.lf_dispose_engine(fresh) == 0


def test_engines_on_several_threads_never_interfere(flib):
    """One call at a time per engine, but any number of engines at once: loads, requests, creation and
    disposal run side by side on their own engines."""
    failures = []

    def worker(seed):
        rng = random.Random(SEED * 100 + seed)
        try:
            for i in Budget(watch=False):
                handle = flib.lf_create_engine()
                try:
                    table = good_table(rng, n_dates=rng.choice([2, 10, 30])) if rng.random() < 0.7 else random_table(rng)
                    status = load(flib, handle, table, json_text(rng, load_config(rng, FIELDS)))
                    check_status(flib, handle, status, {"thread": seed, "step": i})
                    for _ in range(rng.randint(1, 4)):
                        if rng.random() < 0.6:
                            run_request(flib, handle, "lf_compute_factors", json_text(rng, run_config(rng)), rng, {"step": i})
                        else:
                            run_request(flib, handle, "lf_compute_ic_summary", json_text(rng, compute_ic_config(rng)), rng,
                                        {"step": i})
                finally:
                    assert flib.lf_dispose_engine(handle) == 0
        except BaseException as error:  # noqa: BLE001 - reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=worker, args=(10 + k,)) for k in range(3)]
    arm_watchdog(HANG_SECONDS + SECONDS)
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert not failures, failures[0]


def test_result_streams_outlive_reloads_and_disposal(flib):
    """A result stream belongs to the host: it stays readable after its engine reloads or is disposed."""
    rng = random.Random(SEED * 100 + 5)
    held = []
    for i in Budget(scale=0.2):
        handle = flib.lf_create_engine()
        status = load(flib, handle, good_table(rng, n_dates=rng.choice([1, 5, 30])),
                      json.dumps({"computedFields": {"ret": "Ref($close, -1) / $close - 1"}}))
        assert status == 0, flib.lf_get_last_error(handle)
        for _ in range(3):
            function = rng.choice(REQUESTS)
            if rng.random() < 0.6:
                config = rng.choice([{"factors": ["$a", "Mean($b, 3)", "CSRank($c)"]}, {"factors": ["TResample($a, 'W', 'sum')"]},
                                     {"factors": ["ChangeInstrument('S1', $a) - $a"], "fillNaValue": 0},
                                     {"factorColumn": "a", "labelColumn": "ret", "segments": {"h": ["2020-01-05", None]}},
                                     {"factorColumn": "b", "labelColumn": "ret", "quantileGroups": 3},
                                     {"factor": "Mean($a, 3)", "label": "$ret", "dropNa": True}])
                function = REQUESTS[0] if "factors" in config else REQUESTS[3] if "factor" in config else rng.choice(REQUESTS[1:3])
            elif function == "lf_compute_factors":
                config = run_config(rng)
            elif function == "lf_compute_ic_summary":
                config = compute_ic_config(rng)
            else:
                config = analyze_config(rng, FIELDS + ["ret"])
            out = ctypes.c_void_p()
            status = getattr(flib, function)(handle, as_bytes(json.dumps(config)), ctypes.byref(out))
            check_status(flib, handle, status, {"step": i, "config": config})
            if status == 0:
                held.append(out.value)
        if rng.random() < 0.5:
            load(flib, handle, good_table(rng, n_dates=2), "{}")
        assert flib.lf_dispose_engine(handle) == 0
        while len(held) > 6 or (held and rng.random() < 0.3):
            consume(flib, held.pop(rng.randrange(len(held))), rng)
    for address in held:
        consume(flib, address, rng)
