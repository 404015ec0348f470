"""Runs the in-house TA-Lib indicators through the talib_compat_probe program."""
import os
import subprocess

import numpy as np


def probe(function, columns, first=0.0, second=0.0):
    """function's result over the columns (equal lengths, in the indicator's input order)."""
    args = [os.path.join(os.environ["LUMO_PROBE_DIR"], "talib_compat_probe"), function, repr(float(first)),
            repr(float(second))]
    data = np.concatenate([np.asarray(c, dtype="<f8") for c in columns]).tobytes()
    done = subprocess.run(args, input=data, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.decode())
    return np.frombuffer(done.stdout, dtype="<f8")
