"""Memory an engine keeps per distinct formula text: a cross-sectional formula computes a panel of
every row of the dataset, and a cross-instrument one another instrument's series and, on a jagged
panel, a row map from that instrument's dates to every other instrument's (4 bytes a row of the
dataset for each instrument a formula names). All of it belongs to the request and goes with it, so
what stays on the engine is the compiled text alone. Measured with glibc's in-use heap counters in
a process of its own, over one engine and many distinct texts."""
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(bool(os.environ.get("LUMO_SANITIZE")),
                                reason="the sanitizers' allocators keep freed memory on purpose")

TEXTS = 150
NAMED = 60
# A compiled text costs about 1 kB; on this dataset one panel is 1.5 MB, one instrument's series
# 13 kB and the row maps of one named instrument 770 kB.
LIMIT_BYTES_PER_TEXT = 4096

_SWEEP = textwrap.dedent("""
    import ctypes
    import gc
    import sys
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    import pyarrow as pa
    from native_host import Engine, load_library

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                     "fordblks", "keepcost")]

    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2

    def heap_in_use():
        gc.collect()
        info = libc.mallinfo2()
        return info.uordblks + info.hblkhd

    texts, named = int(sys.argv[2]), int(sys.argv[3])
    # Jagged: every instrument keeps its own 80 % of the calendar, so no two share their dates and
    # a named instrument's series is matched to each other instrument's rows by a row map.
    instruments, calendar = 2 * named + 1, 2000
    rng = np.random.default_rng(11)
    symbols = [f"S{i:04d}" for i in range(instruments)]
    days = [np.sort(rng.choice(calendar, size=calendar * 4 // 5, replace=False)) for _ in symbols]
    rows = sum(len(d) for d in days)
    table = pa.table({
        "dt": pa.array(np.concatenate([np.datetime64("2000-01-01") + d for d in days]).astype("datetime64[ms]")),
        "symbol": np.repeat(symbols, [len(d) for d in days]),
        "close": np.concatenate([50 * np.exp(np.cumsum(rng.normal(0, 0.02, len(d)))) for d in days]),
    })
    # Each named-instrument form names instruments no formula before it named.
    sweeps = {
        "cross-sectional": [f"CSRank(Mean($close, {k}))" for k in range(2, texts + 2)],
        "cross-instrument": [f"$close - ChangeInstrument('S0000', Mean($close, {k}))" for k in range(2, texts + 2)],
        "ChangeInstrument per named instrument":
            [f"$close - ChangeInstrument('{name}', $close)" for name in symbols[1:named + 1]],
        "Mask per named instrument": [f"$close - Mask($close, '{name}')" for name in symbols[named + 1:]],
    }

    lib = load_library()
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        # Warms the allocator and the library's one-time state before the first count.
        for formula in ["CSRank(Mean($close, 1))", "$close - ChangeInstrument('S0000', Mean($close, 1))"]:
            assert engine.compute(formula).num_rows == rows
        for name, formulas in sweeps.items():
            before = heap_in_use()
            for formula in formulas:
                assert engine.compute(formula).num_rows == rows
            print(name, (heap_in_use() - before) / len(formulas))
""")


def test_distinct_cross_sectional_and_cross_instrument_texts_keep_only_their_compiled_form():
    done = subprocess.run([sys.executable, "-c", _SWEEP, os.path.dirname(os.path.abspath(__file__)), str(TEXTS),
                           str(NAMED)], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 4, done.stdout
    kept = {name: float(per_text) for name, per_text in (line.rsplit(" ", 1) for line in lines)}
    assert all(per_text < LIMIT_BYTES_PER_TEXT for per_text in kept.values()), \
        "bytes kept per text: " + ", ".join(f"{name} {per_text:.0f}" for name, per_text in kept.items())
