"""What an engine keeps between requests, measured with glibc's in-use heap counters (what malloc has
handed out and not got back) and Arrow's memory pool, in this process alone.

Two parts:
- texts: one engine, a loaded panel, and for each family of formula texts as many distinct texts
  as asked (each computed and read once); the bytes kept per text are the growth of the heap over
  the family divided by its texts. A family that names instruments has one text per instrument.
- dataset: on a fresh engine, in each alignment mode, the growth of the heap at each first use of
  something built once per loaded dataset (the load itself, the result texts, the instruments'
  metadata, the jagged cross-section layout, the IC summary's scratch), per row of the loaded
  dataset, and what stays after the engine is disposed.

    <venv>/bin/python bench/engine_memory.py --library build/liblumo_factor.so
"""
import argparse
import gc
import os
import sys
import time

import pyarrow as pa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from lumo_host import Engine, LumoError, open_library  # noqa: E402
from synthetic_panel import make_panel  # noqa: E402

import glibc_heap  # noqa: E402

LOAD = {"dateColumn": "dt", "instrumentColumn": "symbol"}
LABEL = "Ref($close, -5) / $close - 1"


def in_use():
    """Bytes in use: glibc's heap (the library's own allocations) plus Arrow's pool."""
    gc.collect()
    info = glibc_heap.mallinfo2()
    return info.uordblks + info.hblkhd + pa.total_allocated_bytes()


def families(texts, names):
    """(family, texts) in the order they run; the named families one text per name, each naming
    instruments that no text before it named."""
    return [
        ("16-character text that fails to parse", [f"$close + ({k:06d}" for k in range(texts)]),
        ("$close * k", [f"$close * {k}" for k in range(1, texts + 1)]),
        ("$close * k + Mean($volume, 5)", [f"$close * {k} + Mean($volume, 5)" for k in range(1, texts + 1)]),
        ("$close * 7 + Mean($volume, 5) + k", [f"$close * 7 + Mean($volume, 5) + {k}" for k in range(1, texts + 1)]),
        ("CSRank(Corr($close / Ref($close, a) - 1, $volume, 20)) - Std($close, b)",
         [f"CSRank(Corr($close / Ref($close, {k % 100 + 1}) - 1, $volume, 20)) - Std($close, {k // 100 + 2})"
          for k in range(texts)]),
        ("CSRank(Mean($close, k))", [f"CSRank(Mean($close, {k}))" for k in range(2, texts + 2)]),
        ("$close - ChangeInstrument('S0007', Mean($close, k))",
         [f"$close - ChangeInstrument('S0007', Mean($close, {k}))" for k in range(2, texts + 2)]),
        ("$close - ChangeInstrument(name, $close), one text per instrument of the first half",
         [f"$close - ChangeInstrument('{name}', $close)" for name in names[:len(names) // 2]]),
        ("$close - Mask($close, name), one text per instrument of the second half",
         [f"$close - Mask($close, '{name}')" for name in names[len(names) // 2:]]),
    ]


def compute(engine, formula):
    try:
        engine.compute_factors([formula]).read_all()
    except LumoError as error:
        if error.status != 5:
            raise


def measure_texts(lib, args):
    panel = make_panel(args.text_instruments, args.text_days)
    names = [f"S{i:04d}" for i in range(args.text_instruments)]
    cases = families(args.texts, names)
    print(f"texts: a jagged panel of {panel.num_rows} rows ({args.text_instruments} instruments x "
          f"{args.text_days} days), one engine")
    print(f"{'texts':>7} {'bytes/text':>11}  family")
    with Engine(lib) as engine:
        engine.load(panel, **LOAD)
        # Warms the allocator and what the dataset builds once, so that a family counts its texts only.
        for formula in ["$close * 0.5 + Mean($volume, 5)", "CSRank($close)", "ChangeInstrument('S0007', $close)",
                        "$close + (", "Mask($close, 'S0007')"]:
            compute(engine, formula)
        for family, formulas in cases:
            before = in_use()
            for formula in formulas:
                compute(engine, formula)
            print(f"{len(formulas):>7} {(in_use() - before) / len(formulas):>11.0f}  {family}", flush=True)


def measure_dataset(lib, args, alignment):
    panel = make_panel(args.instruments, args.days)
    engine = Engine(lib)
    steps = []

    def step(what, action):
        before = in_use()
        action()
        steps.append((what, in_use() - before))

    step("load (the dataset itself)", lambda: engine.load(panel, **LOAD, alignmentMode=alignment))
    rows = []
    step("first factor request (the result's date and instrument texts)",
         lambda: rows.append(engine.compute_factors(["$close * 2"]).read_all().num_rows))
    step("a second factor request", lambda: engine.compute_factors(["$close * 3"]).read_all())
    step("first cross-instrument request (jagged: the instruments' metadata)",
         lambda: engine.compute_factors(["ChangeInstrument('S0007', $close)"]).read_all())
    step("first cross-sectional request (jagged: the cross-section layout; union: the instruments' metadata)",
         lambda: engine.compute_factors(["CSRank($close)"]).read_all())
    step("a second cross-sectional request", lambda: engine.compute_factors(["CSRank($open)"]).read_all())
    ic = {"maxDegreeOfParallelism": args.ic_degree}
    step("first IC summary (the scratch of the threads that ran it)",
         lambda: engine.compute_ic_summary("$close / Ref($close, 10) - 1", LABEL, **ic).read_all())
    step(f"{args.ic_requests} more IC summaries",
         lambda: [engine.compute_ic_summary(f"$close / Ref($close, {11 + k}) - 1", LABEL, **ic).read_all()
                  for k in range(args.ic_requests)])
    step("dispose the engine", engine.dispose)

    print(f"dataset, {alignment}: {rows[0]} rows ({args.instruments} instruments, {args.days} days, "
          f"{panel.num_columns - 2} number columns, 5-byte names), a fresh engine")
    print(f"{'bytes':>12} {'bytes/row':>10}  first use")
    for what, grown in steps:
        print(f"{grown:>12} {grown / rows[0]:>10.2f}  {what}", flush=True)

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True, help="path to liblumo_factor.so")
    parser.add_argument("--part", choices=("texts", "dataset", "both"), default="both")
    parser.add_argument("--texts", type=int, default=20000, help="texts per family")
    parser.add_argument("--text-instruments", type=int, default=200)
    parser.add_argument("--text-days", type=int, default=250)
    parser.add_argument("--instruments", type=int, default=3000)
    parser.add_argument("--days", type=int, default=2000)
    parser.add_argument("--ic-requests", type=int, default=16)
    parser.add_argument("--ic-degree", type=int, default=0,
                        help="maxDegreeOfParallelism of the IC summaries (0: one thread per core)")
    parser.add_argument("--alignments", default="jagged,union")
    args = parser.parse_args()

    lib = open_library(args.library)
    start = time.perf_counter()
    if args.part in ("texts", "both"):
        measure_texts(lib, args)
    if args.part in ("dataset", "both"):
        for alignment in args.alignments.split(","):
            measure_dataset(lib, args, alignment)
    print(f"({time.perf_counter() - start:.0f} s)")


if __name__ == "__main__":
    main()
