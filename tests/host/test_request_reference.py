"""The request reference (docs/requests.md) against the library: every key it documents is one the
library reads (unknown keys are ignored, so a key read under another name would pass silently), the
result columns it lists are the columns the IC requests return, in order, each mistake of its table
gives the row's status and text, and its lines on the rank autocorrelation, segment names and the
single-precision operators (listed alike in docs/expressions.md) hold."""
import datetime as dt
import json
import os
import re

import numpy as np
import pyarrow as pa
import pytest

from native_host import Engine

REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "requests.md")

# A value of the wrong JSON kind for each documented type.
WRONG_VALUE = {"string": 5, "boolean": "yes", "integer": "5", "number": "5", "object": [], "array": "x"}

LOAD = "lf_load_data"
FACTORS = "lf_compute_factors"
ANALYZE = ("lf_analyze_ic_atomic", "lf_analyze_ic_summary")
COMPUTE = ("lf_compute_ic_summary",)

# Which requests read the keys of a section, and the valid keys a request needs besides the one tested.
SECTIONS = {
    "Loading data": ((LOAD,), {}),
    "Factor values": ((FACTORS,), {"factors": ["$close"]}),
    "Keys of `lf_analyze_ic_atomic`": (ANALYZE, {"factorColumn": "close", "labelColumn": "close"}),
    "Keys of `lf_compute_ic_summary`": (COMPUTE, {"factor": "$close", "label": "$close"}),
}
ANALYSIS_SECTION = "Analysis keys"


def sections():
    """Heading text -> the lines under it, up to the next heading."""
    found = {}
    heading = None
    with open(REFERENCE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                heading = line.lstrip("#").strip()
                found[heading] = []
            elif heading is not None:
                found[heading].append(line.rstrip("\n"))
    return found


def section(prefix):
    matches = [lines for heading, lines in sections().items() if heading.startswith(prefix)]
    assert len(matches) == 1, f"one section of docs/requests.md starts with {prefix!r}"
    return matches[0]


def table_rows(lines):
    """The cells of each body row of the section's tables (header and rule rows left out)."""
    rows = []
    for i, line in enumerate(lines):
        if not line.startswith("|") or set(line) <= set("|-: "):
            continue
        if i + 1 < len(lines) and set(lines[i + 1]) <= set("|-: ") and lines[i + 1].startswith("|"):
            continue  # a header row
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


def documented_keys(lines):
    """(key, type) of every key table row: a backticked key in the first cell and a JSON type in the second."""
    keys = []
    for cells in table_rows(lines):
        key = re.fullmatch(r"`(\w+)`", cells[0])
        kind = cells[1].split(" ")[0].rstrip(":") if len(cells) > 1 else ""
        if key and kind in WRONG_VALUE:
            keys.append((key.group(1), kind))
    return keys


def cases():
    result = []
    for prefix, (requests, base) in SECTIONS.items():
        for key, kind in documented_keys(section(prefix)):
            result.extend((request, key, kind, base) for request in requests)
    analysis = documented_keys(section(ANALYSIS_SECTION))
    for requests, base in (SECTIONS["Keys of `lf_analyze_ic_atomic`"], SECTIONS["Keys of `lf_compute_ic_summary`"]):
        result.extend((request, key, kind, base) for key, kind in analysis for request in requests)
    return result


def panel():
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(6)]
    rows = [(day, symbol, 10.0 + i + 0.5 * k) for k, symbol in enumerate("ABCDEF") for i, day in enumerate(days)]
    return pa.table({"dt": pa.array([r[0] for r in rows], pa.timestamp("s")), "symbol": [r[1] for r in rows],
                     "close": [r[2] for r in rows]})


def test_the_reference_documents_every_request():
    documented = {(request, key) for request, key, _, _ in cases()}
    for request in (LOAD, FACTORS) + ANALYZE + COMPUTE:
        assert any(r == request for r, _ in documented), request
    # The keys each request cannot do without are among them.
    for request, key in [(LOAD, "dateColumn"), (FACTORS, "factors"), (ANALYZE[0], "quantileGroups"),
                         (COMPUTE[0], "segments"), (COMPUTE[0], "label")]:
        assert (request, key) in documented


@pytest.mark.parametrize("request_name,key,kind,base",
                         [pytest.param(*case, id=f"{case[0]}-{case[1]}") for case in cases()])
def test_every_documented_key_is_read_with_its_documented_type(lib, request_name, key, kind, base):
    config = {k: v for k, v in base.items() if k.lower() != key.lower()}
    config[key] = WRONG_VALUE[kind]
    with Engine(lib) as engine:
        if request_name == LOAD:
            status = engine.load(panel(), json.dumps(config))
        else:
            assert engine.load(panel(), "{}") == 0
            status, _ = engine.request(request_name, json.dumps(config))
        assert status == 1
        assert engine.error.startswith(f"Property {key} must "), engine.error


def documented_columns(prefix, date_column, groups):
    """The column names a result table of the reference lists, group ranges expanded."""
    names = []
    for cells in table_rows(section(prefix)):
        cell = cells[1] if re.fullmatch(r"\d+\.*", cells[0]) else cells[0]
        ranged = re.fullmatch(r"`(\w+?)0` \.\. `\w+<G-1>`", cell)
        if ranged:
            names.extend(f"{ranged.group(1)}{g}" for g in range(groups))
        elif "`dateColumn`" in cell:
            names.append(date_column)
        else:
            names.append(re.fullmatch(r"`(\w+)`", cell).group(1))
    return names


@pytest.mark.parametrize("groups", [2, 5])
def test_result_columns_are_the_documented_ones_in_order(lib, groups):
    ic = {"quantileGroups": groups}
    with Engine(lib) as engine:
        assert engine.load(panel(), json.dumps({"dateColumn": "DT", "computedFields": {"fwd": "Ref($close, -1) / $close"}})) == 0
        status, atomic = engine.request("lf_analyze_ic_atomic", json.dumps({"factorColumn": "close", "labelColumn": "fwd", **ic}))
        assert status == 0 and atomic.num_rows > 0
        assert atomic.schema.names == documented_columns("`lf_analyze_ic_atomic` result", "DT", groups)
        summary_names = documented_columns("`lf_analyze_ic_summary` and `lf_compute_ic_summary` result", "DT", groups)
        assert len(summary_names) == 25 + groups
        status, summary = engine.request("lf_analyze_ic_summary", json.dumps({"factorColumn": "close", "labelColumn": "fwd", **ic}))
        assert status == 0 and summary.schema.names == summary_names
        status, computed = engine.request("lf_compute_ic_summary", json.dumps({"factor": "$close", "label": "$fwd", **ic}))
        assert status == 0 and computed.schema.names == summary_names


def mistake_rows():
    """First cell -> (status, backticked texts) of each row of the mistakes table."""
    rows = {}
    for cells in table_rows(section("Status codes and the last error")):
        if len(cells) == 3 and re.fullmatch(r"\d", cells[1]):
            rows[cells[0]] = (int(cells[1]), re.findall(r"`([^`]+)`", cells[2]))
    return rows


def documents(text, error):
    """Whether a documented text is the error, a <placeholder> or "..." standing for any text."""
    pattern = ".+".join(".*".join(map(re.escape, part.split("..."))) for part in re.split(r"<\w+>", text))
    return re.fullmatch(pattern, error) is not None


def stream(**columns):
    return pa.table(columns)


DATES = pa.array([dt.datetime(2024, 1, d) for d in (1, 2)], pa.timestamp("s"))
# (first cell of the documented row, the load's table, the load request, the request after the load or None).
MISTAKES = [
    ("request before a successful load", None, None, ("lf_compute_factors", {"factors": ["$close"]})),
    ("request text that is not JSON", panel(), {}, ("lf_compute_factors", "{factors")),
    ("JSON whose root is not an object", panel(), {}, ("lf_compute_factors", "[1]")),
    ("a key with a value of the wrong JSON kind", panel(), {}, ("lf_analyze_ic_atomic", {"factorColumn": 5, "labelColumn": "close"})),
    ("a required key missing", panel(), {}, ("lf_compute_factors", {"factorNames": ["a"]})),
    ("a required key missing", panel(), {}, ("lf_analyze_ic_summary", {"labelColumn": "close"})),
    ("an analysis option out of range", panel(), {}, ("lf_analyze_ic_atomic", {"factorColumn": "close", "labelColumn": "close", "quantileGroups": 1})),
    ("`factorNames` with more", panel(), {}, ("lf_compute_factors", {"factors": ["$close", " ", "$close"], "factorNames": ["a"]})),
    ("`factorNames` with more", panel(), {}, ("lf_compute_factors", {"factors": ["$close", " "], "factorNames": ["a", "b"]})),
    ("an alias template with", panel(), {"aliasTemplates": {"Ret(x": "x"}}, None),
    ("an alias template with", panel(), {"aliasTemplates": {"Ret(x)": " "}}, None),
    ("an alias template with", panel(), {"aliasTemplates": {"Ret(x)": "x", "Ret(y)": "y"}}, None),
    ("an alias template with", panel(), {"aliasTemplates": {"Ret(1x)": "x"}}, None),
    ("an alias template with", panel(), {"aliasTemplates": {"Ret(x, x)": "x"}}, None),
    ("an alias template with", panel(), {"aliasTemplates": {"Ret(x, )": "x"}}, None),
    ("an alias template whose name is not an identifier", panel(), {"aliasTemplates": {"1Ret(x)": "x"}}, None),
    ("an alias template whose name is not an identifier", panel(), {"aliasTemplates": {"Re-t(x)": "x"}}, None),
    ("an alias template or computed field whose name is empty", panel(), {"aliasTemplates": {"": "1"}}, None),
    ("an alias template or computed field whose name is empty", panel(), {"aliasTemplates": {" ": "1"}}, None),
    ("an alias template or computed field whose name is empty", panel(), {"computedFields": {"": "$close"}}, None),
    ("an alias template or computed field whose name is empty", panel(), {"aliasTemplates": {"F(x)": "x", "f(x)": "x"}}, None),
    ("a formula argument of the right kind", panel(), {}, ("lf_compute_factors", {"factors": ["Mean($close, 2.5)"]})),
    ("a formula argument of the right kind", panel(), {}, ("lf_compute_factors", {"factors": ["TSRsi($close, 0)"]})),
    ("a column named in the request missing", panel(), {"dateColumn": "date"}, None),
    ("a column of an unsupported Arrow type", stream(dt=DATES, symbol=pa.array(["A", "B"], pa.large_string()), close=[1.0, 2.0]), {}, None),
    ("no column besides the date and instrument columns", stream(dt=DATES, symbol=["A", "B"]), {}, None),
    ("a stream without rows", panel().slice(0, 0), {}, None),
    ("a date text that does not parse", stream(dt=["2024-01-01", "not a date"], symbol=["A", "B"], close=[1.0, 2.0]), {}, None),
    ("a formula that does not parse", panel(), {}, ("lf_compute_factors", {"factors": ["Foo($close)"]})),
    ("a formula that does not parse", panel(), {}, ("lf_compute_factors", {"factors": ["Mean($close, 2 * 10)"]})),
    ("a field that an instrument does not have", panel(), {}, ("lf_compute_factors", {"factors": ["$nope"]})),
    ("a computed field that reads itself", panel(), {"computedFields": {"a": "$a + 1"}}, None),
]


@pytest.mark.parametrize("row,data,load,request_config",
                         [pytest.param(*case, id=f"{k}-{case[0][:30]}") for k, case in enumerate(MISTAKES)])
def test_a_mistake_gives_the_status_and_text_of_its_row(lib, row, data, load, request_config):
    rows = [(status, texts) for cell, (status, texts) in mistake_rows().items() if cell.startswith(row)]
    assert len(rows) == 1, f"one row of the mistakes table starts with {row!r}"
    documented_status, texts = rows[0]
    with Engine(lib) as engine:
        status = engine.load(data, json.dumps(load)) if data is not None else 0
        if request_config is not None:
            assert status == 0, engine.error
            function, config = request_config
            status, _ = engine.request(function, config if isinstance(config, str) else json.dumps(config))
        assert status == documented_status, engine.error
        assert any(documents(text, engine.error) for text in texts), engine.error


def summary(lib, table, config):
    with Engine(lib) as engine:
        assert engine.load(table, "{}") == 0, engine.error
        status, result = engine.request("lf_analyze_ic_summary", json.dumps({"factorColumn": "f", "labelColumn": "y", **config}))
        assert status == 0, engine.error
        return result.to_pydict()


def factor_panel(factor, label):
    """Instrument -> per-date factor and label values, as a loaded table."""
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(len(next(iter(factor.values()))))]
    rows = [(day, s, factor[s][i], label[s][i]) for s in factor for i, day in enumerate(days)]
    return pa.table({"dt": pa.array([r[0] for r in rows], pa.timestamp("s")), "symbol": [r[1] for r in rows],
                     "f": [float(r[2]) for r in rows], "y": [float(r[3]) for r in rows]})


@pytest.mark.parametrize("factor,label,expected", [
    # Dates 1 and 2 rank alike (1); date 3 is flat, so dates 2 and 3 count 0, not skipped: the mean is 0.5.
    ({"A": [1, 1, 5], "B": [2, 2, 5], "C": [3, 3, 5]}, {"A": [1, 2, 3], "B": [2, 3, 4], "C": [3, 4, 5]}, 0.5),
    # C has no label on date 2, so it is not present on both: A and B alone rank alike.
    ({"A": [1, 1], "B": [2, 3], "C": [3, 2]}, {"A": [1, 1], "B": [2, 3], "C": [3, float("nan")]}, 1.0),
    # With C on both dates the ranks differ: Spearman of (1, 2, 3) and (1, 3, 2).
    ({"A": [1, 1], "B": [2, 3], "C": [3, 2]}, {"A": [1, 1], "B": [2, 3], "C": [3, 1]}, 0.5),
])
def test_factor_rank_autocorrelation_is_the_documented_mean(lib, factor, label, expected):
    assert summary(lib, factor_panel(factor, label), {})["factor_rank_autocorr"] == [pytest.approx(expected)]


def test_segment_names_are_compared_with_their_letter_case(lib):
    table = factor_panel({"A": [1, 2], "B": [2, 1]}, {"A": [1, 2], "B": [2, 1]})
    assert summary(lib, table, {"segments": {"a": [None, None], "A": [None, "2024-01-02"]}})["segment"] == ["a", "A"]
    with Engine(lib) as engine:
        assert engine.load(table, "{}") == 0
        config = {"factorColumn": "f", "labelColumn": "y", "segments": {"a": [None, None], " a ": [None, None]}}
        status, _ = engine.request("lf_analyze_ic_summary", json.dumps(config))
        assert (status, engine.error) == (1, "Segments contains duplicate segment name: a (Parameter 'Segments')")


def single_precision_names(path):
    """The operators a page lists as computing in single precision: the backticked names of the
    paragraph that speaks of computedFieldsFloat32Arithmetic's single precision."""
    with open(path, encoding="utf-8") as f:
        paragraphs = f.read().split("\n\n")
    found = [p for p in paragraphs if "computedFieldsFloat32Arithmetic" in p and "compute in single" in p]
    assert len(found) == 1, path
    return set(re.findall(r"`([A-Z]\w*|[-+*/ ]+)`", found[0]))


def test_both_pages_list_the_same_single_precision_operators(lib):
    expressions = os.path.join(os.path.dirname(REFERENCE), "expressions.md")
    names = single_precision_names(REFERENCE)
    assert names == single_precision_names(expressions)
    assert names == {"+ - * / **", "Greater", "Less", "Abs", "Log", "Delta"}
    # Each computes in single precision over a field (Delta's first row is 0 either way); another
    # operator (Mean) does not.
    fields = {"add": "$c + 0", "sub": "$c - 0", "mul": "$c * 1", "div": "$c / 1", "pow": "$c ** 1",
              "Greater": "Greater($c, 0)", "Less": "Less($c, 1)", "Abs": "Abs($c)", "negation": "--$c",
              "Log": "Log($c + 1)", "Delta": "Delta($c, 0)", "Mean": "Mean($c, 1)"}
    table = pa.table({"dt": DATES, "symbol": ["A", "A"], "c": [0.1, 0.7]})
    with Engine(lib) as engine:
        assert engine.load(table, json.dumps({"computedFieldsFloat32Arithmetic": True, "computedFields": fields})) == 0, engine.error
        values = engine.compute(*(f"${name}" for name in fields)).to_pydict()
    for k, name in enumerate(fields):
        column = values[f"factor_{k + 1}"]
        single = [float(np.float32(v)) == v for v in column]
        assert single == [name != "Mean"] * 2, (name, column)
