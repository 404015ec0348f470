"""Deliberate data races (tests/sanitizer) raised from a host test, run by CTest's sanitizer checks in
the ThreadSanitizer build only (its name keeps it out of the host tests): the report must reach the log
with its stacks whether it ends the test's own process or a process the test starts, and a race on
memory that Arrow reads for the host must be reported, not suppressed as Arrow's own."""
import ctypes
import os
import subprocess
import sys

import pyarrow as pa

READ = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int)


def racy_library():
    return ctypes.CDLL(os.environ["LUMO_DATA_RACE_LIBRARY"])


def race():
    racy_library().lumo_test_data_race()


def test_a_race_in_this_process():
    race()


def test_a_race_on_memory_that_arrow_copies():
    def read(address, size):
        # Arrow's own code (not pyarrow's) copies the bytes while the library's thread writes them.
        values = pa.Array.from_buffers(pa.uint8(), size, [None, pa.foreign_buffer(address, size)])
        pa.concat_arrays([values, values])

    racy_library().lumo_test_race_on_exported_memory(READ(read))


def test_a_race_in_a_process_the_test_started():
    # Its output and status ignored, as a careless test would: the report still fails the test.
    subprocess.run([sys.executable, __file__], capture_output=True, check=False)


if __name__ == "__main__":
    race()
