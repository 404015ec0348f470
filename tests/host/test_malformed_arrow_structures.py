"""Malformed Arrow C structures handed to lf_load_data by a host that builds them by hand.

Each case runs in its own process (this file run as a script with the case's name), so a crash
fails its case instead of the run. A malformed schema or batch must be refused with status 5 and a
text naming the fault, with the stream, its schema and every batch released exactly once; nothing
may be read outside the host's buffers.
"""
import ctypes
import json
import os
import struct
import subprocess
import sys

import pyarrow as pa
import pytest

from native_host import (GET_LAST_ERROR, GET_NEXT, GET_SCHEMA, RELEASE, ArrowArray, ArrowArrayStream, is_released,
                         load_library)


class ArrowSchema(ctypes.Structure):
    pass


ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p),
    ("name", ctypes.c_char_p),
    ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))),
    ("dictionary", ctypes.POINTER(ArrowSchema)),
    ("release", ctypes.c_void_p),
    ("private_data", ctypes.c_void_p),
]

RELEASE_SCHEMA = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))
RELEASE_ARRAY = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))

ROWS = 4
CLOSE = [10.5, 11.25, 20.0, 21.5]


class RawHost:
    """A struct<dt: timestamp[s], symbol: utf8, close: float64> batch of four rows built from ctypes
    structures, behind a stream that hands out the schema and the one batch and counts releases."""

    def __init__(self):
        self.keep = []
        self.releases = {"stream": 0, "schema": 0, "batch": 0}
        self._release_schema = RELEASE_SCHEMA(self._on_schema_release)
        self._release_array = RELEASE_ARRAY(self._on_array_release)
        self._release_child_schema = RELEASE_SCHEMA(lambda s: setattr(s.contents, "release", None))
        self._release_child_array = RELEASE_ARRAY(lambda a: setattr(a.contents, "release", None))
        dates = (ctypes.c_int64 * ROWS)(1704067200, 1704067200, 1704153600, 1704153600)
        offsets = (ctypes.c_int32 * (ROWS + 1))(0, 1, 2, 3, 4)
        text = ctypes.create_string_buffer(b"ABAB", 4)
        close = (ctypes.c_double * ROWS)(*CLOSE)
        self.fields = [self._schema(b"tss:", b"dt"), self._schema(b"u", b"symbol"), self._schema(b"g", b"close")]
        self.columns = [self._array([None, dates]), self._array([None, offsets, text]), self._array([None, close])]
        self.schema = self._schema(b"+s", b"", children=self.fields)
        self.schema.release = ctypes.cast(self._release_schema, ctypes.c_void_p).value
        self.batch = self._array([None], children=self.columns)
        self.batch.release = ctypes.cast(self._release_array, ctypes.c_void_p).value
        self.batches_left = 1
        self._callbacks = (GET_SCHEMA(self._get_schema), GET_NEXT(self._get_next),
                           GET_LAST_ERROR(lambda _: None), RELEASE(self._on_stream_release))
        self.stream = ArrowArrayStream(*self._callbacks, None)

    def _pointers(self, struct_type, items):
        pointers = (ctypes.POINTER(struct_type) * len(items))(*[ctypes.pointer(i) for i in items])
        self.keep.append(pointers)
        return pointers

    def _schema(self, format_, name, children=()):
        schema = ArrowSchema(format=format_, name=name, flags=2, n_children=len(children),
                             release=ctypes.cast(self._release_child_schema, ctypes.c_void_p).value)
        if children:
            schema.children = self._pointers(ArrowSchema, children)
        return schema

    def _array(self, buffers, children=()):
        pointers = (ctypes.c_void_p * len(buffers))(*[None if b is None else ctypes.addressof(b) for b in buffers])
        self.keep.extend([pointers, *buffers])
        array = ArrowArray(length=ROWS, null_count=0, offset=0, n_buffers=len(buffers), n_children=len(children),
                           buffers=ctypes.cast(pointers, ctypes.POINTER(ctypes.c_void_p)),
                           release=ctypes.cast(self._release_child_array, ctypes.c_void_p).value)
        if children:
            array.children = self._pointers(ArrowArray, children)
        return array

    def _get_schema(self, _, out):
        ctypes.memmove(out, ctypes.addressof(self.schema), ctypes.sizeof(ArrowSchema))
        return 0

    def _get_next(self, _, out):
        if self.batches_left == 0:
            ctypes.memset(out, 0, ctypes.sizeof(ArrowArray))
            return 0
        self.batches_left -= 1
        ctypes.memmove(out, ctypes.addressof(self.batch), ctypes.sizeof(ArrowArray))
        return 0

    def _on_schema_release(self, schema):
        self.releases["schema"] += 1
        schema.contents.release = None

    def _on_array_release(self, array):
        self.releases["batch"] += 1
        array.contents.release = None

    def _on_stream_release(self, stream):
        self.releases["stream"] += 1
        stream.contents.release = RELEASE()


def _null_children(node, struct_type):
    node.children = ctypes.POINTER(ctypes.POINTER(struct_type))()


def _null_first_child(node, struct_type):
    node.children[0] = ctypes.POINTER(struct_type)()


def _cycle(host):
    # A field that contains itself: only a depth bound ends the walk.
    host.fields[2].format = b"+s"
    host.fields[2].n_children = 1
    host.fields[2].children = host._pointers(ArrowSchema, [host.fields[2]])


def _view_sizes_null(host):
    # The symbols as a utf8 view column with one data buffer whose size the host leaves out.
    views = (ctypes.c_uint8 * (16 * ROWS))()
    for row, symbol in enumerate(b"ABAB"):
        views[16 * row] = 1
        views[16 * row + 4] = symbol
    data = ctypes.create_string_buffer(b"unused", 6)
    host.fields[1].format = b"vu"
    host.columns[1] = host._array([None, views, data, None])
    host.batch.children[1] = ctypes.pointer(host.columns[1])


def _extension_view_sizes_null(host):
    # The same column declared as a JSON extension type stored as utf8 view.
    _view_sizes_null(host)
    key, value = b"ARROW:extension:name", b"arrow.json"
    metadata = struct.pack(f"<ii{len(key)}si{len(value)}s", 1, len(key), key, len(value), value)
    host.keep.append(metadata)
    host.fields[1].metadata = metadata


def _null_dictionary_format(host):
    host.fields[2].dictionary = ctypes.pointer(ArrowSchema(format=None, name=b"values"))
    host.keep.append(host.fields[2].dictionary)


# name: (how the host breaks its structures, the fault the text must name)
CASES = {
    "close offset -3": (lambda h: setattr(h.columns[2], "offset", -3),
                        "Malformed ArrowArray at array.children[2]: offset is negative (-3)."),
    "close offset -1": (lambda h: setattr(h.columns[2], "offset", -1),
                        "Malformed ArrowArray at array.children[2]: offset is negative (-1)."),
    "close length -1": (lambda h: setattr(h.columns[2], "length", -1),
                        "Malformed ArrowArray at array.children[2]: length is negative (-1)."),
    "close offset + length overflows": (lambda h: setattr(h.columns[2], "offset", 2 ** 63 - 2),
                                        "Malformed ArrowArray at array.children[2]: offset + length overflows."),
    "close null_count -2": (lambda h: setattr(h.columns[2], "null_count", -2),
                            "Malformed ArrowArray at array.children[2]: null_count is below -1 (-2)."),
    "schema child format null": (lambda h: setattr(h.fields[1], "format", None),
                                 "Malformed ArrowSchema at schema.children[1]: format is null."),
    "schema n_children 3, children null": (lambda h: _null_children(h.schema, ArrowSchema),
                                           "Malformed ArrowSchema at schema: children is null with n_children 3."),
    "array n_children 3, children null": (lambda h: _null_children(h.batch, ArrowArray),
                                          "Malformed ArrowArray at array: children is null with n_children 3."),
    "schema child entry null": (lambda h: _null_first_child(h.schema, ArrowSchema),
                                "Malformed ArrowSchema at schema.children[0]: the child is null."),
    "array child entry null": (lambda h: _null_first_child(h.batch, ArrowArray),
                               "Malformed ArrowArray at array.children[0]: the child is null."),
    "struct buffers null": (lambda h: setattr(h.batch, "buffers", None),
                            "Malformed ArrowArray at array: buffers is null with n_buffers 1."),
    "double child buffers null": (lambda h: setattr(h.columns[2], "buffers", None),
                                  "Malformed ArrowArray at array.children[2]: buffers is null with n_buffers 2."),
    "close n_buffers -1": (lambda h: setattr(h.columns[2], "n_buffers", -1),
                           "Malformed ArrowArray at array.children[2]: n_buffers is negative (-1)."),
    "schema n_children -1": (lambda h: setattr(h.schema, "n_children", -1),
                             "Malformed ArrowSchema at schema: n_children is negative (-1)."),
    "array n_children -1": (lambda h: setattr(h.batch, "n_children", -1),
                            "Malformed ArrowArray at array: n_children is negative (-1)."),
    "view data buffer sizes null": (_view_sizes_null,
                                    "Malformed ArrowArray at array.children[1]: the buffer of data buffer sizes is null."),
    "extension view data buffer sizes null": (
        _extension_view_sizes_null,
        "Malformed ArrowArray at array.children[1]: the buffer of data buffer sizes is null."),
    "dictionary format null": (_null_dictionary_format,
                               "Malformed ArrowSchema at schema.children[2].dictionary: format is null."),
    "field nested in itself": (_cycle, "Malformed ArrowSchema at schema.children[2]" + ".children[0]" * 64 +
                               ": nesting deeper than 64 levels."),
}


def run_case(name):
    """Runs one case in this process and prints what the library answered."""
    lib = load_library()
    host = RawHost()
    if name != "sound":
        CASES[name][0](host)
    handle = lib.lf_create_engine()
    status = lib.lf_load_data(handle, ctypes.addressof(host.stream), b"{}")
    result = {"status": status, "error": lib.lf_get_last_error(handle).decode(), "releases": host.releases,
              "stream_taken": is_released(host.stream)}
    if status == 0:
        out = ctypes.c_void_p()
        assert lib.lf_compute_factors(handle, b'{"factors": ["$close"]}', ctypes.byref(out)) == 0
        try:
            result["close"] = pa.RecordBatchReader._import_from_c(out.value).read_all().column(-1).to_pylist()
        finally:
            lib.lf_release_array_stream(out.value)
    lib.lf_dispose_engine(handle)
    print(json.dumps(result))


def run_in_subprocess(name):
    done = subprocess.run([sys.executable, os.path.abspath(__file__), name], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, f"{name}: exit {done.returncode}\n{done.stderr[-4000:]}"
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_the_hand_built_host_loads_when_sound():
    result = run_in_subprocess("sound")
    assert result["status"] == 0, result["error"]
    assert sorted(result["close"]) == sorted(CLOSE)
    assert result["releases"] == {"stream": 1, "schema": 1, "batch": 1}


@pytest.mark.parametrize("name", list(CASES))
def test_malformed_structures_fail_with_a_text_and_release_everything_once(name):
    result = run_in_subprocess(name)
    assert result["status"] == 5
    assert result["error"] == CASES[name][1]
    assert result["stream_taken"]
    schema_broken = CASES[name][1].startswith("Malformed ArrowSchema")
    assert result["releases"] == {"stream": 1, "schema": 1, "batch": 0 if schema_broken else 1}


if __name__ == "__main__":
    run_case(sys.argv[1])
