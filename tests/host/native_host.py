"""A small host for the C interface: engines, loads and factor requests through ctypes + pyarrow,
plus a controllable input stream for the ownership tests, the runner of the probe programs
and the bit-for-bit comparison the oracle tests share."""
import ctypes
import errno
import json
import os
import subprocess
import sys

import numpy as np
import pyarrow as pa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from lumo_host import open_library  # noqa: E402


class ArrowArrayStream(ctypes.Structure):
    pass


class ArrowArray(ctypes.Structure):
    pass


ArrowArray._fields_ = [
    ("length", ctypes.c_int64),
    ("null_count", ctypes.c_int64),
    ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("buffers", ctypes.POINTER(ctypes.c_void_p)),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))),
    ("dictionary", ctypes.POINTER(ArrowArray)),
    ("release", ctypes.c_void_p),
    ("private_data", ctypes.c_void_p),
]

GET_SCHEMA = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.c_void_p)
GET_NEXT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.c_void_p)
GET_LAST_ERROR = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.POINTER(ArrowArrayStream))
RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArrayStream))

ArrowArrayStream._fields_ = [
    ("get_schema", GET_SCHEMA),
    ("get_next", GET_NEXT),
    ("get_last_error", GET_LAST_ERROR),
    ("release", RELEASE),
    ("private_data", ctypes.c_void_p),
]


def load_library(path=None):
    return open_library(path or os.environ["LUMO_FACTOR_LIBRARY"])


def is_released(stream):
    return ctypes.cast(stream.release, ctypes.c_void_p).value is None


def exported(data):
    """A host-owned C stream over a table, record batches or a reader."""
    if isinstance(data, pa.Table):
        reader = data.to_reader()
    elif isinstance(data, pa.RecordBatchReader):
        reader = data
    else:
        batches = list(data)
        reader = pa.RecordBatchReader.from_batches(batches[0].schema, batches)
    stream = ArrowArrayStream()
    reader._export_to_c(ctypes.addressof(stream))
    return stream


class TrackedStream:
    """Wraps a pyarrow stream: counts releases, fails get_schema or the n-th get_next on demand, and
    lets a test corrupt each batch (tamper receives the batch's ArrowArray) before the library sees it."""

    def __init__(self, table, fail_schema=False, fail_next_at=None, message=b"host stream broke", tamper=None):
        self.inner = exported(table)
        self.tamper = tamper
        self.releases = 0
        self.calls = 0
        self.fail_schema = fail_schema
        self.fail_next_at = fail_next_at
        self.message = ctypes.create_string_buffer(message)
        self._callbacks = (GET_SCHEMA(self._get_schema), GET_NEXT(self._get_next),
                           GET_LAST_ERROR(self._get_last_error), RELEASE(self._release))
        self.stream = ArrowArrayStream(*self._callbacks, None)

    def _get_schema(self, _, out):
        if self.fail_schema:
            return errno.EIO
        return self.inner.get_schema(ctypes.byref(self.inner), out)

    def _get_next(self, _, out):
        self.calls += 1
        if self.fail_next_at is not None and self.calls >= self.fail_next_at:
            return errno.EIO
        code = self.inner.get_next(ctypes.byref(self.inner), out)
        batch = ctypes.cast(out, ctypes.POINTER(ArrowArray)).contents
        if code == 0 and self.tamper is not None and batch.release:
            self.tamper(batch)
        return code

    def _get_last_error(self, _):
        return ctypes.addressof(self.message)

    def _release(self, stream):
        self.releases += 1
        self.inner.release(ctypes.byref(self.inner))
        stream.contents.release = RELEASE()

    def host_release(self):
        """What a host does with a stream that the library left to it."""
        if not is_released(self.stream):
            self.stream.release(ctypes.byref(self.stream))


class Engine:
    def __init__(self, lib):
        self.lib = lib
        self.handle = lib.lf_create_engine()
        assert self.handle > 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.lib.lf_dispose_engine(self.handle)

    @property
    def error(self):
        text = self.lib.lf_get_last_error(self.handle)
        return None if text is None else text.decode()

    def load(self, data, config=None, **keys):
        """Loads a table (or record batches); returns the status. Keys become the JSON configuration."""
        if config is None:
            config = json.dumps(keys)
        stream = exported(data)
        status = self.lib.lf_load_data(self.handle, ctypes.addressof(stream), _text(config))
        if not is_released(stream):
            stream.release(ctypes.byref(stream))
        return status

    def request(self, export, config):
        out = ctypes.c_void_p()
        status = getattr(self.lib, export)(self.handle, _text(config), ctypes.byref(out))
        if status != 0:
            assert out.value is None
            return status, None
        try:
            table = pa.RecordBatchReader._import_from_c(out.value).read_all()
        finally:
            self.lib.lf_release_array_stream(out.value)
        return status, table

    def compute(self, *factors, **keys):
        """The factor table (status 0 expected) for expressions, or raises with the engine's text."""
        status, table = self.request("lf_compute_factors", json.dumps({"factors": list(factors), **keys}))
        if status != 0:
            raise AssertionError(f"status {status}: {self.error}")
        return table


def _text(config):
    if config is None:
        return None
    return config.encode() if isinstance(config, str) else config


def arrow(frame):
    """A pandas frame of (dt, symbol, fields...) as the Arrow table a host loads (symbol as utf8)."""
    table = pa.Table.from_pandas(frame, preserve_index=False)
    return table.cast(table.schema.set(1, pa.field("symbol", pa.utf8())))


def compute(lib, frame, formulas):
    """The factor table of formulas over a frame loaded into a fresh engine, as pandas."""
    with Engine(lib) as engine:
        assert engine.load(arrow(frame)) == 0, engine.error
        return engine.compute(*formulas).to_pandas()


def compute_error(lib, frame, formula):
    """The engine's error text for a formula that must fail over a frame (status not 0)."""
    with Engine(lib) as engine:
        assert engine.load(arrow(frame)) == 0, engine.error
        status, _ = engine.request("lf_compute_factors", json.dumps({"factors": [formula]}))
        assert status != 0
        return engine.error


def per_symbol(frame, function):
    """function(instrument frame) -> values, concatenated in the library's instrument order."""
    parts = [np.asarray(function(group.reset_index(drop=True)), dtype=float)
             for _, group in sorted(frame.groupby("symbol"), key=lambda kv: kv[0])]
    return np.concatenate(parts)


def run_probe(program, arguments, values):
    """The float64 results of a probe program of tests/tools given the arguments and the values
    (little-endian float64 on stdin); RuntimeError with its stderr when it fails."""
    args = [os.path.join(os.environ["LUMO_PROBE_DIR"], program), *arguments]
    done = subprocess.run(args, input=np.ascontiguousarray(values, dtype="<f8").tobytes(), capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.decode())
    return np.frombuffer(done.stdout, dtype="<f8")


def assert_bits_equal(actual, expected, label=""):
    """NaN exactly where expected has NaN, every other value equal to the bit (signed zeros apart)."""
    expected = np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape, label
    nan = np.isnan(expected)
    assert np.array_equal(np.isnan(actual), nan), f"{label}: NaN rows differ"
    differ = np.flatnonzero(actual[~nan].view(np.uint64) != expected[~nan].view(np.uint64))
    assert differ.size == 0, f"{label}: rows {np.flatnonzero(~nan)[differ[:5]]}: {actual[~nan][differ[:5]]!r} " \
                             f"vs {expected[~nan][differ[:5]]!r}"
