"""A deliberate data race (tests/sanitizer) raised from a host test, run by CTest's sanitizer checks in
the ThreadSanitizer build only (its name keeps it out of the host tests): the report must reach the log
with its stacks whether it ends the test's own process or a process the test starts."""
import ctypes
import os
import subprocess
import sys


def racy_library():
    return ctypes.CDLL(os.environ["LUMO_DATA_RACE_LIBRARY"])


def race():
    racy_library().lumo_test_data_race()


def test_a_race_in_this_process():
    race()


def test_a_race_in_a_process_the_test_started():
    # Its output and status ignored, as a careless test would: the report still fails the test.
    subprocess.run([sys.executable, __file__], capture_output=True, check=False)


if __name__ == "__main__":
    race()
