"""Memory an engine keeps per distinct formula text: a cross-sectional formula computes a panel of
every row of the dataset and a cross-instrument one another instrument's series, but both belong
to the request and go with it, so what stays on the engine is the compiled text alone. Measured
with glibc's in-use heap counters in a process of its own, over one engine and many distinct
texts."""
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(bool(os.environ.get("LUMO_SANITIZE")),
                                reason="the sanitizers' allocators keep freed memory on purpose")

TEXTS = 150
# A compiled text costs about 1 kB; one panel of this dataset is 800 kB, one instrument's series 16 kB.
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

    texts = int(sys.argv[2])
    instruments, rows = 50, 2000
    rng = np.random.default_rng(11)
    symbols = [f"S{i:04d}" for i in range(instruments)]
    dates = np.datetime64("2000-01-01") + np.arange(rows)
    table = pa.table({
        "dt": pa.array(np.tile(dates, instruments).astype("datetime64[ms]")),
        "symbol": np.repeat(symbols, rows),
        "close": np.concatenate([50 * np.exp(np.cumsum(rng.normal(0, 0.02, rows))) for _ in symbols]),
    })
    sweeps = {
        "cross-sectional": [f"CSRank(Mean($close, {k}))" for k in range(2, texts + 2)],
        "cross-instrument": [f"$close - ChangeInstrument('S0007', Mean($close, {k}))" for k in range(2, texts + 2)],
    }

    lib = load_library()
    with Engine(lib) as engine:
        assert engine.load(table) == 0, engine.error
        # Warms the allocator and the library's one-time state before the first count.
        for formula in ["CSRank(Mean($close, 1))", "$close - ChangeInstrument('S0007', Mean($close, 1))"]:
            assert engine.compute(formula).num_rows == instruments * rows
        for name, formulas in sweeps.items():
            before = heap_in_use()
            for formula in formulas:
                assert engine.compute(formula).num_rows == instruments * rows
            print(name, (heap_in_use() - before) / len(formulas))
""")


def test_distinct_cross_sectional_and_cross_instrument_texts_keep_only_their_compiled_form():
    done = subprocess.run([sys.executable, "-c", _SWEEP, os.path.dirname(os.path.abspath(__file__)), str(TEXTS)],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 2, done.stdout
    for line in lines:
        name, per_text = line.rsplit(" ", 1)
        assert float(per_text) < LIMIT_BYTES_PER_TEXT, f"{name}: {float(per_text):.0f} bytes kept per text"
