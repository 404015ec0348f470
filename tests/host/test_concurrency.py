"""Concurrency through the C interface: engines on threads, one engine shared by threads, reloads during
reads, disposal during computation. Every result that comes back equals, bit for bit, what one thread
computes alone, and a read racing a reload returns one whole dataset's result, never a mix. The panel is
large enough for the parallel loops (instruments of a request, cross-sectional evaluation, IC by date) to
run, so that a ThreadSanitizer build checks them with these calls.
"""
import json
import threading

import numpy as np
import pyarrow as pa
import pytest

from native_host import Engine
from synthetic_panel import make_panel

FACTORS = [
    "$close / Ref($close, 20) - 1",
    "Std($close / Ref($close, 1) - 1, 20)",
    "Corr($close, $volume, 10)",
    "CSRank($close / Ref($close, 5) - 1)",
    "CSZScore(Mean($volume, 10))",
]
IC = {"factor": "$close / Ref($close, 10) - 1", "label": "Ref($close, -5) / $close - 1", "quantileGroups": 5}
LOAD = {"dateColumn": "dt", "instrumentColumn": "symbol"}
THREADS = 4


@pytest.fixture(scope="module")
def panels():
    # 30 instruments x 9,000 days: above the row count and the cross-section size that go parallel.
    return make_panel(30, 9000, seed=7, jagged=True), make_panel(30, 9000, seed=8, jagged=True)


def fingerprint(table):
    """Column names, types, validity and the exact bits of every floating value."""
    columns = []
    for name, column in zip(table.column_names, table.columns):
        array = column.combine_chunks()
        if pa.types.is_floating(array.type):
            valid = array.is_valid().to_numpy(zero_copy_only=False)
            values = array.fill_null(0.0).to_numpy(zero_copy_only=False).astype("<f8")
            columns.append((name, str(array.type), valid.tobytes(), values.view(np.uint64).tobytes()))
        else:
            columns.append((name, str(array.type), tuple(array.to_pylist())))
    return tuple(columns)


def factors(engine):
    return fingerprint(engine.compute(*FACTORS))


def ic_summary(engine):
    status, table = engine.request("lf_compute_ic_summary", json.dumps(IC))
    assert status == 0, engine.error
    return fingerprint(table)


def reference(lib, panel):
    with Engine(lib) as engine:
        assert engine.load(panel, **LOAD) == 0
        return factors(engine), ic_summary(engine)


def run_threads(targets):
    """Starts one thread per target, joins them all and raises the first failure."""
    failures = []

    def guarded(target):
        try:
            target()
        except BaseException as error:  # noqa: BLE001 - reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=guarded, args=(target,)) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


def test_engines_on_threads_equal_one_thread(lib, panels):
    expected = reference(lib, panels[0])

    def worker():
        for _ in range(2):
            with Engine(lib) as engine:
                assert engine.load(panels[0], **LOAD) == 0
                assert (factors(engine), ic_summary(engine)) == expected

    run_threads([worker] * THREADS)


def test_one_engine_shared_by_threads_equals_one_thread(lib, panels):
    expected = reference(lib, panels[0])
    with Engine(lib) as engine:
        assert engine.load(panels[0], **LOAD) == 0

        def worker():
            for _ in range(2):
                assert (factors(engine), ic_summary(engine)) == expected

        run_threads([worker] * THREADS)


def test_reads_during_reloads_see_one_whole_dataset(lib, panels):
    expected = {reference(lib, panel)[0]: index for index, panel in enumerate(panels)}
    seen = set()
    with Engine(lib) as engine:
        assert engine.load(panels[0], **LOAD) == 0
        reloading = threading.Event()
        reloading.set()
        # The reloads start once a read has finished: on a busy machine the six of them could
        # otherwise be over before any reader ran.
        first_read = threading.Event()

        def reloader():
            try:
                first_read.wait(timeout=60)
                for round_ in range(6):
                    assert engine.load(panels[(round_ + 1) % 2], **LOAD) == 0
            finally:
                reloading.clear()

        def reader():
            try:
                while True:
                    result = factors(engine)
                    assert result in expected, "a result mixes the two datasets"
                    seen.add(expected[result])
                    first_read.set()
                    if not reloading.is_set():
                        return
            finally:
                first_read.set()

        run_threads([reloader] + [reader] * (THREADS - 1))
    assert seen, "no read ran"


def test_disposal_during_computation_ends_cleanly(lib, panels):
    # The loader replaces the dataset while reads run, so a read sees either whole dataset.
    expected = {reference(lib, panel)[0] for panel in panels[:2]}
    engine = Engine(lib)
    assert engine.load(panels[0], **LOAD) == 0
    first_result = threading.Event()
    statuses = []

    def reader():
        try:
            while True:
                status, table = engine.request("lf_compute_factors", json.dumps({"factors": FACTORS}))
                statuses.append(status)
                if status != 0:
                    return
                assert fingerprint(table) in expected, "a result mixes two datasets"
                first_result.set()
        finally:
            # A reader that fails early still lets the loader and the disposer run.
            first_result.set()

    def loader():
        first_result.wait()
        statuses.append(engine.load(panels[1], **LOAD))

    def disposer():
        first_result.wait()
        assert lib.lf_dispose_engine(engine.handle) == 0

    run_threads([reader] * (THREADS - 2) + [loader, disposer])
    # After the disposal every call on the handle is an invalid request; a call in flight finished normally.
    assert set(statuses) <= {0, 1}
    assert statuses.count(1) >= THREADS - 2
    assert lib.lf_dispose_engine(engine.handle) == 1
