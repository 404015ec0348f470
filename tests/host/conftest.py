"""Fixtures for the tests that drive the built library through its C interface."""
import glob
import os
import shutil
import sys
import tempfile

import pytest

# The example host's ctypes binding (examples/lumo_host.py) declares the eleven functions once.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))

from native_host import load_library  # noqa: E402

# Where the processes a test starts write their ThreadSanitizer reports (None outside that build).
_child_reports = None


def pytest_configure(config):
    # A report goes to the stderr of the process it ends, and a test that starts a process often keeps
    # that process's stderr to itself, or shows only the exit status. The processes started from here on
    # write their reports to files instead, which fail the test that started them (this process read its
    # own options when it started: its reports still go to its stderr, which CTest keeps).
    global _child_reports
    if "thread" in os.environ.get("LUMO_SANITIZE", "").split(","):
        _child_reports = tempfile.mkdtemp(prefix="lumo-tsan-")
        os.environ["TSAN_OPTIONS"] = os.environ.get("TSAN_OPTIONS", "") + f":log_path={_child_reports}/report"


def pytest_unconfigure(config):
    if _child_reports is not None:
        shutil.rmtree(_child_reports, ignore_errors=True)


@pytest.fixture(autouse=True)
def reports_of_started_processes():
    yield
    if _child_reports is None:
        return
    reports = []
    for path in sorted(glob.glob(os.path.join(_child_reports, "report.*"))):
        with open(path, encoding="utf-8", errors="replace") as report:
            reports.append(report.read())
        os.remove(path)
    if reports:
        pytest.fail("ThreadSanitizer reports of processes this test started:\n" + "\n".join(reports), pytrace=False)


@pytest.fixture(scope="session")
def lib():
    if not os.environ.get("LUMO_FACTOR_LIBRARY"):
        pytest.exit("LUMO_FACTOR_LIBRARY is not set: run the host tests through ctest", returncode=2)
    return load_library()
