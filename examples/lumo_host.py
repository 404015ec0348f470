"""A small Python host for liblumo_factor.so: ctypes for the C interface, pyarrow for the tables.

    with Engine(library_path) as engine:
        engine.load(table, dateColumn="dt", instrumentColumn="symbol")
        values = engine.compute_factors(["Mean($close, 5)"]).read_all()

Every request raises LumoError (with the status code and the engine's last error text) when it
fails; a successful request returns a pyarrow.RecordBatchReader that owns the result stream.
"""
import ctypes
import json

import pyarrow as pa

ARROW_STREAM_SIZE = 40  # five pointers: get_schema, get_next, get_last_error, release, private_data

_REQUESTS = ("lf_compute_factors", "lf_analyze_ic_atomic", "lf_analyze_ic_summary", "lf_compute_ic_summary")


class LumoError(RuntimeError):
    def __init__(self, status, message):
        super().__init__(f"status {status}: {message}")
        self.status = status
        self.message = message


def open_library(path):
    """Loads the library and declares the eleven functions."""
    lib = ctypes.CDLL(path)
    lib.lf_get_abi_version.restype = ctypes.c_int32
    lib.lf_get_abi_version.argtypes = []
    lib.lf_get_build_info.restype = ctypes.c_char_p
    lib.lf_get_build_info.argtypes = []
    lib.lf_create_engine.restype = ctypes.c_int64
    lib.lf_create_engine.argtypes = []
    lib.lf_dispose_engine.restype = ctypes.c_int32
    lib.lf_dispose_engine.argtypes = [ctypes.c_int64]
    lib.lf_get_last_error.restype = ctypes.c_char_p
    lib.lf_get_last_error.argtypes = [ctypes.c_int64]
    lib.lf_load_data.restype = ctypes.c_int32
    lib.lf_load_data.argtypes = [ctypes.c_int64, ctypes.c_void_p, ctypes.c_char_p]
    for name in _REQUESTS:
        fn = getattr(lib, name)
        fn.restype = ctypes.c_int32
        fn.argtypes = [ctypes.c_int64, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.lf_release_array_stream.restype = None
    lib.lf_release_array_stream.argtypes = [ctypes.c_void_p]
    return lib


def _exported_type(arrow_type):
    """The type a column crosses with: the library reads text as utf8 (or utf8 view), so
    large_string and dictionary-encoded columns (pandas 3 writes text as large_string, categoricals
    as dictionaries) are converted; every other type goes as it is."""
    if pa.types.is_dictionary(arrow_type):
        arrow_type = arrow_type.value_type
    if pa.types.is_large_string(arrow_type):
        return pa.string()
    return arrow_type


def exportable(data):
    """A RecordBatchReader over a Table or reader, with its columns in the types the library reads."""
    reader = data.to_reader() if isinstance(data, pa.Table) else data
    schema = pa.schema([field.with_type(_exported_type(field.type)) for field in reader.schema],
                       metadata=reader.schema.metadata)
    return reader if schema.equals(reader.schema) else reader.cast(schema)


def _config_text(config):
    if config is None:
        return None
    if isinstance(config, (bytes, str)):
        return config.encode() if isinstance(config, str) else config
    return json.dumps(config).encode()


class Engine:
    """One engine of the library; dispose() (or the with block) frees it."""

    def __init__(self, library):
        self.lib = open_library(library) if isinstance(library, str) else library
        self.handle = self.lib.lf_create_engine()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.dispose()

    def dispose(self):
        if self.handle:
            self.lib.lf_dispose_engine(self.handle)
            self.handle = 0

    @property
    def last_error(self):
        text = self.lib.lf_get_last_error(self.handle)
        return None if text is None else text.decode()

    def load(self, data, config=None, **keys):
        """Loads a pyarrow Table or RecordBatchReader (a Parquet file read with pyarrow.parquet.read_table, say);
        config is a dict or JSON text (keys merge into a dict)."""
        if keys:
            config = {**(config or {}), **keys}
        reader = exportable(data)
        stream = ctypes.create_string_buffer(ARROW_STREAM_SIZE)
        reader._export_to_c(ctypes.addressof(stream))
        status = self.lib.lf_load_data(self.handle, ctypes.addressof(stream), _config_text(config or {}))
        release = ctypes.cast(ctypes.addressof(stream) + 24, ctypes.POINTER(ctypes.c_void_p)).contents
        if release.value:
            # The library refused the stream before taking it over: it is still ours to release.
            ctypes.CFUNCTYPE(None, ctypes.c_void_p)(release.value)(ctypes.addressof(stream))
        if status != 0:
            raise LumoError(status, self.last_error)

    def request(self, function, config):
        """Runs one of the four requests; returns a RecordBatchReader over the result stream."""
        out = ctypes.c_void_p()
        status = getattr(self.lib, function)(self.handle, _config_text(config), ctypes.byref(out))
        if status != 0:
            raise LumoError(status, self.last_error)
        return import_stream(self.lib, out.value)

    def compute_factors(self, factors, names=None, fill_na=None):
        config = {"factors": list(factors)}
        if names is not None:
            config["factorNames"] = list(names)
        if fill_na is not None:
            config["fillNaValue"] = fill_na
        return self.request("lf_compute_factors", config)

    def analyze_ic_atomic(self, factor_column, label_column, **options):
        return self.request("lf_analyze_ic_atomic", {"factorColumn": factor_column, "labelColumn": label_column, **options})

    def analyze_ic_summary(self, factor_column, label_column, **options):
        return self.request("lf_analyze_ic_summary", {"factorColumn": factor_column, "labelColumn": label_column, **options})

    def compute_ic_summary(self, factor, label, **options):
        return self.request("lf_compute_ic_summary", {"factor": factor, "label": label, **options})


def import_stream(lib, address):
    """Moves a result stream into a pyarrow reader and frees the library's structure."""
    try:
        return pa.RecordBatchReader._import_from_c(address)
    finally:
        # The import moved the stream out (its release is now null); this frees the 40 bytes.
        lib.lf_release_array_stream(address)
