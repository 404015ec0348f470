"""Soak run: many engine life cycles in one process, with the resident set printed as it goes.

Serial mode repeats create / load / factors (one of them cross-sectional) / read / IC summary / dispose.
Threaded mode (--threads N) repeats three rounds: N engines on N threads, one engine shared by N
threads, and one thread reloading an engine while the others read from it. Every result is checked
against the one computed alone before the run: equal bit for bit, and a read racing a reload equals
one of the two datasets' results. The resident set should stay flat once the first cycles have warmed
the allocator; the heap column (what glibc's malloc has handed out and not got back) and the Arrow
column (what Arrow's memory pool holds) tell a leak from pages that freed memory leaves resident. Not a timed test: it measures memory over time, and stops at the first wrong result.

    <venv>/bin/python bench/soak.py --library build/liblumo_factor.so --cycles 20000 --every 2000
    <venv>/bin/python bench/soak.py --library build/liblumo_factor.so --threads 8 --cycles 500 --every 50
"""
import argparse
import hashlib
import os
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pyarrow as pa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from lumo_host import Engine, open_library  # noqa: E402
from synthetic_panel import make_panel  # noqa: E402

import glibc_heap  # noqa: E402

FACTORS = [
    "$close / Ref($close, 20) - 1",
    "Std($close / Ref($close, 1) - 1, 20)",
    "Corr($close, $volume, 10)",
    "CSRank($close / Ref($close, 5) - 1)",
]
IC_FACTOR = "$close / Ref($close, 10) - 1"
IC_LABEL = "Ref($close, -5) / $close - 1"
LOAD = {"dateColumn": "dt", "instrumentColumn": "symbol"}


def resident_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmRSS in /proc/self/status")


def heap_in_use_mib():
    """Bytes that glibc's malloc has handed out and not got back: the library's allocations and
    Python's larger objects, without the pages a freed block leaves resident."""
    info = glibc_heap.mallinfo2()
    return (info.uordblks + info.hblkhd) / (1024.0 * 1024.0)


def arrow_in_use_mib():
    """Bytes held in Arrow's default memory pool, which the library's result columns come from too."""
    return pa.total_allocated_bytes() / (1024.0 * 1024.0)


def digest(table):
    """A hash of the names, the exact bits of every floating column and the values of the others."""
    h = hashlib.sha256()
    for name, column in zip(table.column_names, table.columns):
        h.update(name.encode())
        if pa.types.is_floating(column.type):
            values = np.ascontiguousarray(column.to_numpy(), dtype="<f8")
            h.update(values.view(np.uint64).tobytes())
            h.update(column.is_null().to_numpy(zero_copy_only=False).tobytes())
        else:
            h.update(repr(column.to_pylist()).encode())
    return h.hexdigest()


def read_factors(engine):
    return digest(engine.compute_factors(FACTORS).read_all())


def read_ic(engine):
    return digest(engine.compute_ic_summary(IC_FACTOR, IC_LABEL).read_all())


def cycle(lib, panel):
    """One engine's whole life; returns the digests of its two results."""
    with Engine(lib) as engine:
        engine.load(panel, **LOAD)
        return read_factors(engine), read_ic(engine)


def expect(actual, expected, what):
    if actual != expected:
        raise SystemExit(f"wrong result: {what} differs from the single-thread run")


def on_threads(count, target):
    """Runs target(k) for k in 0..count-1, all at once on their own threads; re-raises the first failure."""
    with ThreadPoolExecutor(max_workers=count) as pool:
        for future in [pool.submit(target, k) for k in range(count)]:
            future.result()


def threaded_round(lib, panels, expected, shared, threads):
    # Engines on threads.
    on_threads(threads, lambda k: expect(cycle(lib, panels[0]), expected[0], "an engine on a thread"))
    # One engine shared by every thread.
    shared.load(panels[0], **LOAD)
    on_threads(threads, lambda k: expect((read_factors(shared), read_ic(shared)), expected[0], "the shared engine"))
    # One thread reloads while the others read; each read sees one whole dataset.
    factor_digests = {expected[0][0], expected[1][0]}
    done = threading.Event()

    def reload_or_read(k):
        if k == 0:
            try:
                for index in (1, 0, 1, 0):
                    shared.load(panels[index], **LOAD)
            finally:
                done.set()
        else:
            while not done.is_set():
                if read_factors(shared) not in factor_digests:
                    raise SystemExit("wrong result: a read during a reload mixes the two datasets")

    on_threads(max(threads, 2), reload_or_read)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True, help="path to liblumo_factor.so")
    parser.add_argument("--cycles", type=int, default=2000, help="cycles (threaded mode: rounds)")
    parser.add_argument("--every", type=int, default=200, help="print the resident set every N cycles")
    parser.add_argument("--threads", type=int, default=0, help="threaded mode with this many threads")
    parser.add_argument("--instruments", type=int, default=50)
    parser.add_argument("--days", type=int, default=250)
    args = parser.parse_args()

    lib = open_library(args.library)
    panels = [make_panel(args.instruments, args.days, seed=seed) for seed in (7, 8)]
    expected = [cycle(lib, panel) for panel in panels]
    mode = f"threaded, {args.threads} threads" if args.threads else "serial"
    print(f"soak ({mode}): {args.cycles} cycles, panel of {panels[0].num_rows} rows "
          f"({args.instruments} instruments x {args.days} days)")
    print(f"{'cycles':>8} {'RSS MiB':>9} {'heap MiB':>9} {'Arrow MiB':>9} {'seconds':>8}")
    print(f"{0:>8} {resident_mib():>9.1f} {heap_in_use_mib():>9.1f} {arrow_in_use_mib():>9.1f} {0.0:>8.1f}")
    shared = Engine(lib) if args.threads else None
    start = time.perf_counter()
    for done in range(1, args.cycles + 1):
        if args.threads:
            threaded_round(lib, panels, expected, shared, args.threads)
        else:
            expect(cycle(lib, panels[done % 2]), expected[done % 2], "a cycle")
        if done % args.every == 0 or done == args.cycles:
            print(f"{done:>8} {resident_mib():>9.1f} {heap_in_use_mib():>9.1f} {arrow_in_use_mib():>9.1f} "
                  f"{time.perf_counter() - start:>8.1f}", flush=True)
    if shared is not None:
        shared.dispose()


if __name__ == "__main__":
    main()
