"""TA-Lib functions with several outputs on one long series: a request of one output against a
request of all its sibling outputs.

One instrument of 5,000,000 minute bars (bench/long_series.py's data). For each multi-output
function (MACD, BBANDS, STOCH, AROON, MAMA) two requests run in turns, --repeat times each: its
first output alone, and every one of its outputs as separate expressions of one request, which a
long instrument runs side by side. The siblings share one TA-Lib run, so the request of all of
them should cost about the processor time of one output plus the copies of the extra columns.
Printed per function: the best wall and process CPU time (every thread counted) of each request,
the CPU ratio all / one, and a digest of the values of all outputs (to compare two builds bit for
bit).

    <venv>/bin/python bench/sibling_outputs.py --library build/liblumo_factor.so [--bars 5000000] [--repeat 7]
"""
import argparse
import gc
import hashlib
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import cpu_seconds  # noqa: E402
from long_series import LOAD, make_minute_bars  # noqa: E402
from lumo_host import Engine  # noqa: E402

FUNCTIONS = {
    "MACD": ["TSMacd($close)", "TSMacdSig($close)", "TSMacdHist($close)"],
    "BBANDS": ["TSBbUp($close)", "TSBbMid($close)", "TSBbLow($close)"],
    "STOCH": ["TSStochK($high, $low, $close)", "TSStochD($high, $low, $close)"],
    "AROON": ["TSAroonDown($high, $low)", "TSAroonUp($high, $low)"],
    "MAMA": ["TSMama($close)", "TSFama($close)"],
}


def run(engine, factors):
    """(wall seconds, CPU seconds, digest of the factor columns) of one request read in full."""
    gc.collect()
    wall, cpu = time.perf_counter(), cpu_seconds()
    table = engine.compute_factors(factors).read_all()
    wall, cpu = time.perf_counter() - wall, cpu_seconds() - cpu
    digest = hashlib.sha256()
    for column in table.columns[2:]:
        for chunk in column.chunks:
            digest.update(chunk.buffers()[1].to_pybytes())
    return wall, cpu, digest.hexdigest()[:12]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--bars", type=int, default=5_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    with Engine(args.library) as engine:
        engine.load(make_minute_bars(1, args.bars), LOAD)
        print(f"1 instrument x {args.bars:,} bars, best of {args.repeat}")
        print(f"{'function':8} {'one: wall':>10} {'cpu':>8} {'all: wall':>10} {'cpu':>8} {'cpu all/one':>12}  digest")
        for name, outputs in FUNCTIONS.items():
            best = {"one": None, "all": None}
            for _ in range(args.repeat):
                for label, factors in (("one", outputs[:1]), ("all", outputs)):
                    wall, cpu, digest = run(engine, factors)
                    previous = best[label]
                    best[label] = (min(wall, previous[0]) if previous else wall,
                                   min(cpu, previous[1]) if previous else cpu, digest)
            one, every = best["one"], best["all"]
            print(f"{name:8} {one[0] * 1e3:8.1f}ms {one[1] * 1e3:6.1f}ms {every[0] * 1e3:8.1f}ms "
                  f"{every[1] * 1e3:6.1f}ms {every[1] / one[1]:12.2f}  {every[2]}")


if __name__ == "__main__":
    main()
