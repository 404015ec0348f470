"""The C interface's handles, argument checks, status codes, last-error texts and input-stream ownership."""
import ctypes
import datetime as dt
import json
import os
import subprocess
import sys
import textwrap
import threading

import pyarrow as pa
import pytest

from native_host import Engine, TrackedStream, exported, is_released


def sample(values=(1.0, 2.0)):
    n = len(values)
    return pa.table({"dt": pa.array([dt.datetime(2024, 1, 1 + i) for i in range(n)], pa.timestamp("s")),
                     "symbol": ["A"] * n, "close": list(values)})


def load_tracked(lib, handle, tracked, config):
    return lib.lf_load_data(handle, ctypes.addressof(tracked.stream), config)


def test_handles_are_issued_in_order_and_never_reused(lib):
    first = lib.lf_create_engine()
    second = lib.lf_create_engine()
    assert second == first + 1
    assert lib.lf_get_last_error(first) == b""
    assert lib.lf_dispose_engine(first) == 0
    assert lib.lf_dispose_engine(first) == 1
    assert lib.lf_dispose_engine(0) == 1
    assert lib.lf_get_last_error(first) is None
    assert lib.lf_get_last_error(0) is None
    assert lib.lf_get_last_error(second + 1000) is None
    assert lib.lf_create_engine() == second + 1
    assert lib.lf_dispose_engine(second) == 0


def test_the_first_engine_of_a_process_is_handle_one():
    script = textwrap.dedent("""
        import sys
        sys.path.insert(0, sys.argv[1])
        from native_host import load_library
        lib = load_library()
        first = lib.lf_create_engine()
        assert lib.lf_dispose_engine(first) == 0
        print(first, lib.lf_create_engine())
    """)
    out = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], check=True,
                         capture_output=True, text=True).stdout
    assert out.split() == ["1", "2"]


def test_a_request_without_out_leaves_the_text_alone(lib):
    with Engine(lib) as engine:
        assert engine.request("lf_compute_factors", '{"factors": ["$close"]}') == (1, None)
        for export in ("lf_compute_factors", "lf_analyze_ic_atomic", "lf_analyze_ic_summary", "lf_compute_ic_summary"):
            assert getattr(lib, export)(engine.handle, b"", None) == 1
            assert engine.error == "No dataset loaded. Call lf_load_data first."


def test_requests_check_their_arguments_in_order(lib):
    with Engine(lib) as engine:
        out = ctypes.c_void_p(12345)
        assert engine.lib.lf_compute_factors(engine.handle, b'{"factors": ["$close"]}', None) == 1
        assert engine.error == ""
        for config in (None, b"", b"  \t\n"):
            out.value = 12345
            assert lib.lf_compute_factors(engine.handle, config, ctypes.byref(out)) == 1
            assert out.value is None
            assert engine.error == "Config JSON cannot be empty."
        assert engine.request("lf_compute_factors", '{"factors": ["$close"]}') == (1, None)
        assert engine.error == "No dataset loaded. Call lf_load_data first."
        assert engine.request("lf_analyze_ic_atomic", '{"factorColumn": "a", "labelColumn": "b"}') == (1, None)
        assert engine.error == "No dataset loaded. Call lf_load_data first."
        assert engine.load(sample()) == 0
        assert engine.request("lf_compute_factors", '{"factors": ["$close +"]}')[0] == 5
        assert engine.compute("$close").column("factor_1").to_pylist() == [1.0, 2.0]
        assert engine.error == ""
    # Disposed: status 1 and no text at all.
    out = ctypes.c_void_p(12345)
    assert lib.lf_compute_factors(engine.handle, b'{"factors": ["$close"]}', ctypes.byref(out)) == 1
    assert out.value is None
    assert lib.lf_get_last_error(engine.handle) is None


def test_release_array_stream_accepts_null_and_released_streams(lib):
    lib.lf_release_array_stream(None)
    with Engine(lib) as engine:
        assert engine.load(sample()) == 0
        out = ctypes.c_void_p()
        assert lib.lf_compute_factors(engine.handle, b'{"factors": ["$close"]}', ctypes.byref(out)) == 0
        # The host released it itself: the library only frees the structure.
        table = pa.RecordBatchReader._import_from_c(out.value).read_all()
        lib.lf_release_array_stream(out.value)
        assert table.num_rows == 2


GOOD = sample()
NO_ROWS = GOOD.slice(0, 0)
BAD_INPUTS = [
    # (configuration, table, status, text)
    ("{", GOOD, 1, None),
    ('{"dateColumn": "dt"', GOOD, 1, None),
    ("[1, 2]", GOOD, 1, "Config JSON root must be an object. (Parameter 'json')"),
    ('"dt"', GOOD, 1, "Config JSON root must be an object. (Parameter 'json')"),
    ('{"dateColumn": 5}', GOOD, 1, "Property dateColumn must be a string."),
    ('{"INSTRUMENTCOLUMN": ["symbol"]}', GOOD, 1, "Property instrumentColumn must be a string."),
    ('{"assumeContract": "yes"}', GOOD, 1, "Property assumeContract must be a boolean."),
    ('{"alignmentMode": "outer"}', GOOD, 1, "Property alignmentMode must be one of: jagged, union."),
    ('{"alignmentMode": 1}', GOOD, 1, "Property alignmentMode must be a string."),
    ('{"computedFields": []}', GOOD, 1, "Property computedFields must be an object."),
    ('{"computedFields": {"a": 1}}', GOOD, 1, "Property computedFields.a must be a string."),
    ('{"calcFields": {" a ": "  "}}', GOOD, 1, "Property calcFields.a cannot be empty."),
    ('{"aliases": {" ": "1"}}', GOOD, 1, "Property aliases contains an empty key."),
    ('{"aliasTemplates": {"F(x)": "x", "f(x)": "x"}}', GOOD, 1, "Property aliasTemplates contains duplicate key: f(x)"),
    ('{"calcF32": "1", "computedFieldsFloat32Arithmetic": true}', GOOD, 1, "Property calcF32 must be a boolean."),
    ('{"dateColumn": "when"}', GOOD, 3, "Arrow column when not found."),
    ('{"instrumentColumn": "code"}', GOOD, 3, "Arrow column code not found."),
    ("{}", GOOD.drop(["close"]), 3, "Input Arrow stream must contain at least one numeric field besides index columns."),
    ("{}", NO_ROWS, 3, "Input Arrow stream did not contain any rows."),
    ("{}", NO_ROWS.drop(["close"]), 3, "Input Arrow stream did not contain any rows."),
    ("{}", pa.RecordBatchReader.from_batches(GOOD.schema, []), 3, "Input Arrow stream did not contain any rows."),
    # Columns are located even in an empty batch.
    ("{}", [pa.record_batch([pa.array([], pa.timestamp("s")), pa.array([], pa.string())], names=["dt", "symbol"])],
     3, "Input Arrow stream must contain at least one numeric field besides index columns."),
    ('{"dateColumn": "x"}', NO_ROWS.to_batches() or [pa.RecordBatch.from_pylist([], schema=NO_ROWS.schema)], 3,
     "Arrow column x not found."),
    ("{}", GOOD.append_column("flag", pa.array([True, False])), 3, "Column flag expects numeric, got bool"),
    ("{}", GOOD.append_column("i8", pa.array([1, 2], pa.int8())), 3, "Column i8 expects numeric, got int8"),
    ("{}", GOOD.set_column(1, "symbol", pa.array([1, 2])), 3, "Column symbol expects string, got int64"),
    ("{}", GOOD.set_column(1, "symbol", pa.array(["A", "B"], pa.large_string())), 3,
     "Column symbol expects string, got large_string"),
    ('{"assumeContract": true}', GOOD.set_column(1, "symbol", pa.array(["A", "B"], pa.large_string())), 3,
     "Column symbol expects string, got large_string"),
    ("{}", GOOD.set_column(0, "dt", pa.array([1, 2])), 3, "Column dt expects datetime-like values, got int64"),
    ('{"instrumentColumn": "SYMBOL"}', GOOD.set_column(1, "symbol", pa.array(["A", " "])), 3,
     "Column SYMBOL contains empty symbol."),
    ("{}", GOOD.set_column(1, "symbol", pa.array(["A", None])), 3, "Column symbol contains empty symbol."),
]


@pytest.mark.parametrize("config,table,status,text", BAD_INPUTS)
def test_bad_inputs_give_their_status_and_text(lib, config, table, status, text):
    with Engine(lib) as engine:
        assert engine.load(sample((5.0,))) == 0
        assert engine.load(table, config) == status
        if text is None:
            assert engine.error and engine.error != ""
        else:
            assert engine.error == text
        # The previous dataset stays loaded.
        assert engine.compute("$close").column("factor_1").to_pylist() == [5.0]


def test_json_keys_match_ignoring_case_first_match_wins(lib):
    table = GOOD.rename_columns(["when", "code", "close"])
    with Engine(lib) as engine:
        config = '{"DATECOLUMN": "when", "dateColumn": "nope", "instrumentcolumn": " code ", "other": 1, "ALIGNMENTMODE": null}'
        assert engine.load(table, config) == 0, engine.error
        assert engine.compute("$close").column_names == ["when", "code", "factor_1"]


# Well-formed numbers the JSON parser cannot store on its own, where no reader reads them.
WIDE = ('"note": 123456789012345678901234567890, "n": [1e400, -1E+400], '
        '"deep": {"x": -99999999999999999999999, "y": [18446744073709551616]}')


@pytest.mark.parametrize("export, config, status, text", [
    ("lf_compute_factors", '{"factors": ["$close"], %s}' % WIDE, 0, ""),
    ("lf_compute_factors", '{"factors": ["$close"], "fillNaValue": 1e400}', 1,
     "Property fillNaValue must be a finite number. (Parameter 'json')"),
    ("lf_compute_factors", '{"factors": ["$close"], "fillNaValue": -123456789012345678901234567890e300}', 1,
     "Property fillNaValue must be a finite number. (Parameter 'json')"),
    ("lf_compute_factors", '{"factors": [123456789012345678901234567890]}', 1, "Property factors must contain strings only."),
    ("lf_analyze_ic_summary", '{"factorColumn": "close", "labelColumn": "close", %s}' % WIDE, 0, ""),
    ("lf_analyze_ic_summary", '{"factorColumn": "close", "labelColumn": "close", "annualizationFactor": 99999999999999999999999}',
     0, ""),
    ("lf_analyze_ic_atomic", '{"factorColumn": "close", "labelColumn": "close", %s}' % WIDE, 0, ""),
    ("lf_analyze_ic_atomic", '{"factorColumn": "close", "labelColumn": "close", "annualizationFactor": 1e400}', 1,
     "AnnualizationFactor must be > 0. (Parameter 'options')"),
    ("lf_analyze_ic_atomic", '{"factorColumn": "close", "labelColumn": "close", "QUANTILEGROUPS": 18446744073709551616}',
     1, "Property quantileGroups must be an integer."),
    ("lf_compute_ic_summary", '{"factor": "$close", "label": "$close", %s}' % WIDE, 0, ""),
    ("lf_compute_ic_summary", '{"factor": 1e400, "label": "$close"}', 1, "Property factor must be a string."),
])
def test_numbers_beyond_the_parser_are_judged_where_read(lib, export, config, status, text):
    with Engine(lib) as engine:
        assert engine.load(sample([1.0, 2.0, 3.0]), '{"alignmentMode": "union", %s}' % WIDE) == 0, engine.error
        assert engine.request(export, config)[0] == status
        assert engine.error == text


def test_a_wide_fill_value_is_its_nearest_double(lib):
    with Engine(lib) as engine:
        assert engine.load(sample([1.0, float("nan")])) == 0
        status, table = engine.request("lf_compute_factors", '{"factors": ["$close"], "fillNaValue": 18446744073709551617}')
        assert status == 0 and table.column("factor_1").to_pylist() == [1.0, 18446744073709551616.0]
        status, table = engine.request("lf_compute_factors", '{"factors": ["$close"], "fillNaValue": 1e-400}')
        assert status == 0 and table.column("factor_1").to_pylist() == [1.0, 0.0]


_LONG_CHAIN_SCRIPT = textwrap.dedent("""
    import json, os, sys, threading
    import pyarrow as pa
    sys.path.insert(0, sys.argv[1])
    from native_host import Engine, load_library
    lib = load_library()
    # Short terms: with templates, a text expands to at most 1,000,000 characters.
    term = ["T($a)", "$b/3", "Mean($a,2)"]
    config = json.dumps({"aliasTemplates": {"T(x)": "x*0.1"}})

    def written(terms, piece=500):
        # the chain of terms, and the same sum in pieces of 500 terms, each a level deeper
        chain = term[0]
        pieces = "(" * (terms // piece - 1) + term[0]
        for i in range(1, terms):
            op = "+" if i % 2 == 0 else "-"
            chain += op + term[i % 3]
            pieces += (")" if i % piece == 0 else "") + op + term[i % 3]
        return chain, pieces

    chain, pieces = written(100_000)
    # A cross section over a tall subtree evaluates it for the other instruments as well.
    half, half_pieces = written(50_000)
    chain_cs, pieces_cs = f"{half} - CSRank({half})", f"{half_pieces} - CSRank({half_pieces})"
    table = pa.table({"dt": pa.array([20240101, 20240102, 20240103] * 2, pa.int64()).cast(pa.string()),
                      "symbol": ["X"] * 3 + ["Y"] * 3, "a": [1.5, -2.0, 3.25, 0.5, 7.0, -1.0],
                      "b": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]})
    out = {}

    def run():
        with Engine(lib) as engine:
            assert engine.load(table, config) == 0, engine.error
            values = lambda *texts: engine.compute(*texts).to_pydict()
            out["chain"] = values(chain, chain_cs)
            # A reload clears the compilation cache on this thread.
            assert engine.load(table, config) == 0, engine.error
            out["again"] = values(chain, chain_cs)
            out["pieces"] = values(pieces, pieces_cs)
            out["ic"] = engine.request("lf_compute_ic_summary", json.dumps({"factor": chain, "label": "$a"}))[0]
        # disposing the engine released the cache on this thread

    # A sanitizer's frames are several times larger: the parser's nesting needs more room there.
    threading.stack_size((4 if os.environ.get("LUMO_SANITIZE") else 1) << 20)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(json.dumps(out))
""")


@pytest.mark.skipif("thread" in os.environ.get("LUMO_SANITIZE", ""),
                    reason="ThreadSanitizer's shadow call stack has a fixed size, which a walk 100,000 levels deep overflows")
def test_a_flat_chain_of_100000_terms_runs_on_a_host_thread_of_1_mb():
    done = subprocess.run([sys.executable, "-c", _LONG_CHAIN_SCRIPT, os.path.dirname(__file__)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr[-2000:]
    out = json.loads(done.stdout)
    assert out["chain"] == out["again"] == out["pieces"]
    assert all(len(out["chain"][f]) == 6 and all(v == v for v in out["chain"][f]) for f in ("factor_1", "factor_2"))
    assert out["ic"] == 0


def test_a_control_character_in_a_formula_is_reported_escaped(lib):
    with Engine(lib) as engine:
        assert engine.load(sample()) == 0
        status, _ = engine.request("lf_compute_factors", '{"factors": ["$close\\u0000 + 1"]}')
        assert status == 5
        assert engine.error == "Unexpected character '\\u0000'."
        status, _ = engine.request("lf_compute_factors", '{"factors": ["$close \\u001f"]}')
        assert engine.error == "Unexpected character '\\u001F'."


def test_load_argument_checks_come_before_the_stream_is_taken(lib):
    tracked = TrackedStream(GOOD)
    with Engine(lib) as engine:
        assert lib.lf_load_data(0, ctypes.addressof(tracked.stream), b"{}") == 1
        assert lib.lf_load_data(engine.handle + 10**9, ctypes.addressof(tracked.stream), b"{}") == 1
        assert engine.error == ""
        assert lib.lf_load_data(engine.handle, None, b"") == 1
        assert engine.error == "Input ArrowArrayStream pointer cannot be null."
        for config in (None, b"", b" "):
            assert load_tracked(lib, engine.handle, tracked, config) == 1
            assert engine.error == "Config JSON cannot be empty."
        assert load_tracked(lib, engine.handle, tracked, b"{nope}") == 1
        assert load_tracked(lib, engine.handle, tracked, b'{"aliasTemplates": {"Bad": "1"}}') == 1
        assert engine.error == "Invalid alias template signature: Bad"
    assert tracked.releases == 0 and not is_released(tracked.stream)
    tracked.host_release()
    assert tracked.releases == 1


def test_a_stream_whose_schema_cannot_be_read_stays_with_the_host(lib):
    tracked = TrackedStream(GOOD, fail_schema=True, message=b"schema is on strike")
    with Engine(lib) as engine:
        assert load_tracked(lib, engine.handle, tracked, b"{}") == 5
        assert engine.error == "schema is on strike"
    assert tracked.releases == 0 and not is_released(tracked.stream)
    tracked.host_release()


def test_a_released_stream_is_refused(lib):
    stream = exported(GOOD)
    stream.release(ctypes.byref(stream))
    with Engine(lib) as engine:
        assert lib.lf_load_data(engine.handle, ctypes.addressof(stream), b"{}") == 1
        assert engine.error.startswith("Cannot import released ArrowArrayStream.")


@pytest.mark.parametrize("table,config,fail_next_at,status", [
    (GOOD, b"{}", None, 0),
    (GOOD, b'{"dateColumn": "x"}', None, 3),
    (GOOD, b"{}", 1, 5),
    (pa.concat_tables([GOOD, GOOD]).combine_chunks().to_batches(max_chunksize=1), b"{}", 2, 5),
    (GOOD.set_column(0, "dt", pa.array(["2024-01-01", "junk"])), b"{}", None, 5),
    (GOOD, b'{"computedFields": {"x": "$x"}}', None, 5),
])
def test_a_taken_stream_is_released_exactly_once(lib, table, config, fail_next_at, status):
    tracked = TrackedStream(table if isinstance(table, pa.Table) else pa.Table.from_batches(table),
                            fail_next_at=fail_next_at, message=b"next batch lost")
    with Engine(lib) as engine:
        assert load_tracked(lib, engine.handle, tracked, config) == status
        if fail_next_at is not None:
            assert engine.error == "next batch lost"
    assert tracked.releases == 1 and is_released(tracked.stream)


def test_a_column_shorter_than_its_batch_is_refused(lib):
    def shorten_close(batch):
        batch.children[2].contents.length = 1

    tracked = TrackedStream(GOOD, tamper=shorten_close)
    with Engine(lib) as engine:
        assert engine.load(sample((5.0,))) == 0
        assert load_tracked(lib, engine.handle, tracked, b"{}") == 5
        assert "column 2" in engine.error
        assert engine.compute("$close").column("factor_1").to_pylist() == [5.0]
    assert tracked.releases == 1 and is_released(tracked.stream)


def test_a_text_column_whose_offsets_leave_its_data_is_refused(lib):
    # Offsets that run backwards: the data buffer's size comes from the last offset (1),
    # while the first cell claims a gigabyte.
    offsets = (ctypes.c_int32 * 3)(0, 1 << 30, 1)

    def corrupt_symbol_offsets(batch):
        batch.children[1].contents.buffers[1] = ctypes.addressof(offsets)

    tracked = TrackedStream(GOOD, tamper=corrupt_symbol_offsets)
    with Engine(lib) as engine:
        assert engine.load(sample((5.0,))) == 0
        assert load_tracked(lib, engine.handle, tracked, b"{}") == 5
        assert "offset" in engine.error.lower()
        assert engine.compute("$close").column("factor_1").to_pylist() == [5.0]
    assert tracked.releases == 1 and is_released(tracked.stream)


def test_an_engine_disposed_while_loading_fails_the_load_without_text(lib):
    engine = Engine(lib)
    tracked = TrackedStream(GOOD)
    original = tracked._get_next

    def dispose_then_next(stream, out):
        lib.lf_dispose_engine(engine.handle)
        return original(stream, out)

    tracked._callbacks = tracked._callbacks[:1] + (type(tracked.stream.get_next)(dispose_then_next),) + \
        tracked._callbacks[2:]
    tracked.stream.get_next = tracked._callbacks[1]
    assert load_tracked(lib, engine.handle, tracked, b"{}") == 1
    assert lib.lf_get_last_error(engine.handle) is None
    assert tracked.releases == 1


def test_a_failed_load_keeps_the_dataset_and_the_templates_it_installed(lib):
    with Engine(lib) as engine:
        assert engine.load(sample((1.0, 2.0))) == 0
        templates = {"Twice(x)": "(x) * 2"}
        assert engine.load(sample((7.0,)), dateColumn="missing", aliasTemplates=templates) == 3
        assert engine.compute("Twice($close)").column("factor_1").to_pylist() == [2.0, 4.0]
        # A malformed template leaves the installed ones in place, and so does repeating it.
        for _ in range(2):
            assert engine.load(sample((7.0,)), aliasTemplates={"Bad": "1"}) == 1
            assert engine.error == "Invalid alias template signature: Bad"
            assert engine.compute("Twice($close)").column("factor_1").to_pylist() == [2.0, 4.0]
        # Signatures equal ignoring case keep the engine; a load without templates removes them.
        assert engine.load(sample((3.0,)), aliases={"TWICE(x)": "(x) * 2"}) == 0
        assert engine.compute("Twice($close)").column("factor_1").to_pylist() == [6.0]
        assert engine.load(sample((3.0,))) == 0
        assert engine.request("lf_compute_factors", '{"factors": ["Twice($close)"]}')[0] == 5


def test_one_engine_misused_from_two_threads_stays_sound(lib):
    # Not a supported use: the library must still neither crash nor corrupt its state.
    with Engine(lib) as engine:
        assert engine.load(sample()) == 0
        errors = []

        def worker(index):
            try:
                for i in range(30):
                    if index == 0:
                        engine.load(sample((float(i), float(i))))
                    else:
                        engine.request("lf_compute_factors", '{"factors": ["$close * 2", "$nothing"]}')
                        lib.lf_get_last_error(engine.handle)
            except Exception as exc:  # noqa: BLE001 - reported below
                errors.append(exc)

        threads = [threading.Thread(target=worker, args=(i,)) for i in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert errors == []
        assert engine.load(sample((4.0, 5.0))) == 0
        assert engine.compute("$close").column("factor_1").to_pylist() == [4.0, 5.0]
