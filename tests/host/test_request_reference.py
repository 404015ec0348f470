"""The request reference (docs/requests.md) against the library: every key it documents is one the
library reads (unknown keys are ignored, so a key read under another name would pass silently), and
the result columns it lists are the columns the IC requests return, in order."""
import datetime as dt
import json
import os
import re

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
