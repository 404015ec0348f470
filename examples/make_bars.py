"""Writes bars.parquet, the input of the README's Python example: synthetic daily bars (dt, symbol,
open, high, low, close, volume) of 50 instruments from 2020-01-02 to 2022-11-24, 30% of them listing
later (examples/synthetic_panel.py makes them).

    ./dev python examples/make_bars.py [PATH]     (PATH: bars.parquet in the current folder by default)
"""
import os
import sys

import pyarrow.parquet as pq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from synthetic_panel import make_panel  # noqa: E402


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "bars.parquet"
    bars = make_panel(instruments=50, days=756)
    pq.write_table(bars, path)
    dates = bars["dt"].to_pandas()
    print(f"{path}: {bars.num_rows:,} daily bars of 50 instruments, {dates.min():%Y-%m-%d} to {dates.max():%Y-%m-%d}")


if __name__ == "__main__":
    main()
