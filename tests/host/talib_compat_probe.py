"""Runs the in-house TA-Lib indicators through the talib_compat_probe program."""
import numpy as np

from native_host import run_probe


def probe(function, columns, first=0.0, second=0.0):
    """function's result over the columns (equal lengths, in the indicator's input order)."""
    values = np.concatenate([np.asarray(c, dtype="<f8") for c in columns])
    return run_probe("talib_compat_probe", [function, repr(float(first)), repr(float(second))], values)
