"""Memory of the TA-Lib multi-output names over many requests: a parameter sweep in which every
request asks for one output of a distinct parameterisation (so no sibling ever takes the shared
result) must return what it held, like a sweep of a single-output name does. Each sweep runs in a
process of its own, over engines created and disposed every few hundred requests, and reports the
process's resident memory after the last engine is gone."""
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(bool(os.environ.get("LUMO_SANITIZE")),
                                reason="the sanitizers' allocators keep freed memory on purpose")

REQUESTS = 2000
ENGINE_LIFETIME = 250
LIMIT_MB = 20

_SWEEP = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    import pyarrow as pa
    from native_host import Engine, load_library

    kind, requests, lifetime = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if kind == "multi":
        pairs = [(fast, slow) for fast in range(2, 42) for slow in range(fast + 1, fast + 26)]
        formulas = [f"TSMacd($close, {fast}, {slow}, 9)" for fast, slow in pairs[:requests // 2]]
        formulas += [f"TSBbUp($close, 5, {1 + k / 1000})" for k in range(requests - len(formulas))]
    else:
        formulas = [f"TSRsi($close, {period})" for period in range(2, requests + 2)]
    assert len(set(formulas)) == requests

    rng = np.random.default_rng(7)
    rows = 5000
    symbols = ["AAA", "BBB", "CCC", "DDD"]
    dates = np.datetime64("2000-01-01") + np.arange(rows)
    table = pa.table({
        "dt": pa.array(np.tile(dates, len(symbols)).astype("datetime64[ms]")),
        "symbol": np.repeat(symbols, rows),
        "close": np.concatenate([50 * np.exp(np.cumsum(rng.normal(0, 0.02, rows))) for _ in symbols]),
    })

    def rss_mb():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) / 1024

    lib = load_library()
    engine = None
    for i, formula in enumerate(formulas):
        if i % lifetime == 0:
            if engine is not None:
                engine.__exit__()
            engine = Engine(lib)
            assert engine.load(table) == 0, engine.error
        assert engine.compute(formula).num_rows == rows * len(symbols)
    engine.__exit__()
    print(rss_mb())
""")


def _sweep_rss(kind):
    done = subprocess.run([sys.executable, "-c", _SWEEP, os.path.dirname(os.path.abspath(__file__)), kind,
                           str(REQUESTS), str(ENGINE_LIFETIME)], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return float(done.stdout.split()[-1])


def test_a_sweep_of_multi_output_parameterisations_returns_its_memory():
    control = _sweep_rss("single")
    multi = _sweep_rss("multi")
    assert multi - control < LIMIT_MB, f"multi-output sweep {multi:.1f} MB, single-output control {control:.1f} MB"
