"""Lines of the expression reference against the library. The error tables: a formula that fails
gives the status of the row that documents its message (docs/expressions.md for the built-in
language, docs/operators.md for the extension operators), and every row of those tables is met by a
formula here (the mistakes table of docs/requests.md is held in test_request_reference.py). The
windows: a window of at least the row count is the expanding window of 0, except for Ref and Delta;
each example of the table of what a NaN row does in a rolling operator gives the values it shows;
Std is 0 (and Corr and Rsquare NaN) below the share of the level the Accuracy section names.
The syntax: white space may stand between a name and its "("; alias template names may hold
letters of any script. The TA-Lib set and missing values: one NaN keeps the in-house running sums
NaN to the end and TSRsi 0, the remedies the pages write as formulas give values, and replacing an
extreme value gives the series with the previous value in its place."""
import datetime as dt
import json
import os
import re

import numpy as np
import pyarrow as pa
import pytest

from native_host import Engine

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")

TEMPLATES = {"aliasTemplates": {"Loop(x)": "Loop(x)"}}

# (page, formula, load request): every formula fails.
CASES = [
    ("expressions.md", formula, load) for formula, load in [
        ("close", {}), ("'close'", {}), ("1 +", {}), ("Mean($close, 5,)", {}), ("(1", {}), ("1 2", {}),
        ("1 % 2", {}), ("$close = 1", {}), ("!$close", {}), ("$ x", {}), ("1e", {}), ("1e+", {}), ("\u0661", {}),
        ("(" * 300 + "1" + ")" * 300, {}), ("Foo($close)", {}), ("Mean($close)", {}), ("CSScale($close, 1, 2)", {}),
        ("Mean($close, 2 * 10)", {}), ("Feature($close)", {}), ("Mean($close, 'a')", {}),
        ("Mean($close, 2.5)", {}), ("Mean($close, NaN)", {}), ("Mean($close, Inf)", {}), ("Skew($close, 2)", {}),
        ("Kurt($close, 3)", {}), ("Sum($close, -1)", {}), ("Quantile($close, 3, 2)", {}), ("EMA($close, -1)", {}),
        ("EMA($close, NaN)", {}), ("Rolling($close, 20, 'avg')", {}), ("TResample($close, '5X', 'sum')", {}),
        ("TResample($close, '0D', 'sum')", {}), ("TResample($close, 'W-XYZ', 'sum')", {}),
        ("TResample($close, 'D', 'foo')", {}), ("$close & $close", {}), ("~$close", {}),
        ("ChangeInstrument('X', $close)", {}), ("$x", {}), ("Loop($close)", TEMPLATES),
        ("Mean($close, 2", TEMPLATES), ("Feature('close)", TEMPLATES),
    ]
] + [
    ("operators.md", formula, {}) for formula in [
        "TSRsi($close, $n)", "TSSum($close, NaN)", "TSRsi($close, 2.5)", "TSRsi($close, 0)",
        "TSAd($close, $close, $close)", "TSSum($close, 'a')", "TSRsi($close, 1)",
    ]
]


def error_rows(page):
    """(message texts, status) of each row of the page's tables that have a message and a status column."""
    rows = []
    columns = None
    with open(os.path.join(DOCS, page), encoding="utf-8") as f:
        for line in f:
            if not line.startswith("|"):
                columns = None
                continue
            cells = [cell.strip() for cell in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if columns is None:
                columns = cells
            elif not set("".join(cells)) <= set("-: ") and {"message", "status"} <= set(columns):
                row = dict(zip(columns, cells))
                rows.append((re.findall(r'"([^"]*)"', row["message"]), int(row["status"])))
    return rows


def documents(text, error):
    """Whether a documented message is the error: equal, with "..." standing for any text, or the
    message without the parameter name the error ends in."""
    pattern = ".*".join(map(re.escape, text.split("...")))
    return re.fullmatch(pattern + r"( \(Parameter '\w+'\))?", error) is not None


def panel():
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(6)]
    return pa.table({"dt": pa.array(days * 2, pa.timestamp("s")), "symbol": ["A"] * 6 + ["B"] * 6,
                     "close": [10.0 + k for k in range(12)]})


def failure(lib, formula, load):
    with Engine(lib) as engine:
        assert engine.load(panel(), json.dumps(load)) == 0, engine.error
        status, _ = engine.request("lf_compute_factors", json.dumps({"factors": [formula]}))
        assert status != 0, formula
        return status, engine.error


@pytest.mark.parametrize("page,formula,load", [pytest.param(*case, id=f"{case[0]}-{case[1][:40]}") for case in CASES])
def test_a_failing_formula_gives_the_status_of_its_documented_message(lib, page, formula, load):
    status, error = failure(lib, formula, load)
    rows = [row_status for texts, row_status in error_rows(page) if any(documents(t, error) for t in texts)]
    assert rows, f"docs/{page} has no row for {error!r}"
    assert rows == [status] * len(rows), f"{error!r}: status {status}, documented {rows}"


@pytest.mark.parametrize("page", ["expressions.md", "operators.md"])
def test_every_row_of_an_error_table_is_met(lib, page):
    errors = [failure(lib, formula, load)[1] for p, formula, load in CASES if p == page]
    rows = error_rows(page)
    assert rows, f"docs/{page} has no table with a message and a status column"
    unmet = [texts for texts, _ in rows if not any(documents(t, e) for t in texts for e in errors)]
    assert unmet == []


def test_a_documented_message_matches_only_its_own_error():
    assert documents("Operator 'Foo' is not supported.", "Operator 'Foo' is not supported.")
    assert documents("Invalid number literal: '...'.", "Invalid number literal: '\u0661'.")
    assert documents("timeperiod must be > 0.", "timeperiod must be > 0. (Parameter 'timeperiod')")
    assert not documents("timeperiod must be > 0.", "timeperiod must be > 0. Or not.")
    assert not documents("Mean expects 2 arguments, got 1.", "Mean expects 2 arguments, got 3.")


def rolling_calls():
    """The call forms of the rolling operators' table of docs/expressions.md that take a window n."""
    with open(os.path.join(DOCS, "expressions.md"), encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("## Rolling (time-series) operators"):text.index("## Cross-sectional operators")]
    return [call for call in re.findall(r"^\| `(\w+\([^`]*\))`", table, re.M) if re.search(r"\bn\b", call)]


def series_panel(rows):
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(rows)]
    x = [1.0, 3.0, float("nan"), 2.0, 7.0, 5.0, 4.0, 6.0][:rows]
    y = [2.0, 1.0, 4.0, 4.0, 3.0, 9.0, 8.0, 1.0][:rows]
    return pa.table({"dt": pa.array(days, pa.timestamp("s")), "symbol": ["A"] * rows, "x": x, "y": y})


def values(lib, data, *formulas):
    with Engine(lib) as engine:
        assert engine.load(data, "{}") == 0, engine.error
        table = engine.compute(*formulas)
    return [table.column(2 + k).to_numpy() for k in range(len(formulas))]


def test_the_rolling_table_lists_the_windowed_operators():
    names = {call.split("(")[0] for call in rolling_calls()}
    assert {"Ref", "Delta", "Mean", "Corr", "Quantile", "Resi"} <= names


@pytest.mark.parametrize("call", rolling_calls())
def test_a_window_of_at_least_the_row_count(lib, call):
    rows = 6
    arguments = {"x": "$x", "y": "$y", "q": "0.3", "n": "{n}"}
    formula = re.sub(r"\b[xyqn]\b", lambda m: arguments[m.group(0)], call)
    expanding, *long = values(lib, series_panel(rows), *(formula.format(n=n) for n in (0, rows, 100, "1e12")))
    for result in long:
        if call.startswith(("Ref(", "Delta(")):
            # No row lies that far back.
            assert np.isnan(result).all()
        else:
            # The expanding window; the regression's expanding form rounds its own way.
            np.testing.assert_allclose(result, expanding, rtol=1e-12, atol=1e-12)
    if call.startswith("Ref("):
        assert (expanding == 1.0).all()


@pytest.mark.parametrize("spaced,plain", [("Mean ($x, 2)", "Mean($x, 2)"), ("CSRank (\t$x )", "CSRank($x)"),
                                          ("Ext.Max\n($x, 3)", "Max($x, 3)"), ("If ($x > 2, 1, 0)", "If($x > 2, 1, 0)")])
def test_white_space_may_stand_between_a_name_and_its_parenthesis(lib, spaced, plain):
    a, b = values(lib, series_panel(8), spaced, plain)
    np.testing.assert_array_equal(a, b)


def nan_examples():
    """The series of the rolling section's NaN table and (formula, documented values) of each of its
    examples ("`IdxMax($x, 3)` gives 1, 2, 3, ...")."""
    with open(os.path.join(DOCS, "expressions.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Rolling (time-series) operators"):text.index("## Cross-sectional operators")]
    header = re.search(r"^\| operator \| what a NaN row does \| on `\$x` = ([^|]+) \|$", section, re.M)
    assert header, "docs/expressions.md has no NaN table in its rolling section"
    table = section[header.start():section.index("\n\n", header.start())]
    number = r"(?:-?\d+(?:\.\d+)?|NaN)"
    examples = re.findall(rf"`(\w+\(\$x[^`]*\))` gives ({number}(?:, {number})*)", table)
    return [float(v) for v in header.group(1).split(",")], [(f, v.split(", ")) for f, v in examples]


def test_the_nan_table_shows_what_each_operator_gives(lib):
    series, examples = nan_examples()
    assert {"Mean($x, 3)", "IdxMax($x, 3)", "IdxMin($x, 3)", "EMA($x, 0)", "EMA($x, 2)"} <= {f for f, _ in examples}
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(len(series))]
    data = pa.table({"dt": pa.array(days, pa.timestamp("s")), "symbol": ["A"] * len(series), "x": series})
    results = values(lib, data, *(formula for formula, _ in examples))
    wrong = []
    for (formula, documented), result in zip(examples, results):
        for text, value in zip(documented, result, strict=True):
            # A documented value is the result rounded to the decimals it shows.
            decimals = len(text.partition(".")[2])
            same = np.isnan(value) if text == "NaN" else abs(value - float(text)) <= 0.5 * 10.0 ** -decimals + 1e-12
            if not same:
                wrong.append((formula, documented, list(result)))
                break
    assert wrong == []


def documented_snap_share():
    """The share of its level below which a window's Std is 0, as the Accuracy section states it."""
    with open(os.path.join(DOCS, "expressions.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Accuracy"):text.index("## Traps")]
    return float(re.search(r"at most about \*\*([0-9.e-]+) times its level\*\*", section).group(1))


@pytest.mark.parametrize("level", [30.0, 30_000.0, 1e6])
def test_std_is_zero_below_the_documented_share_of_the_level_and_corr_nan(lib, level):
    share, window, rows = documented_snap_share(), 20, 40
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(rows)]
    last = {}
    for factor in (0.97, 1.03):
        # Rows alternating level + d and level - d: a full window's deviation is d * sqrt(n / (n - 1)).
        d = factor * share * level * np.sqrt((window - 1) / window)
        x = level + d * np.where(np.arange(rows) % 2 == 0, 1.0, -1.0)
        data = pa.table({"dt": pa.array(days, pa.timestamp("s")), "symbol": ["A"] * rows, "x": x,
                         "y": np.arange(rows, dtype=float)})
        last[factor] = [v[-1] for v in values(lib, data, f"Std($x, {window})", f"Corr($x, $y, {window})",
                                              f"Rsquare($x, {window})")]
    std, corr, rsquare = last[0.97]
    assert std == 0.0 and np.isnan(corr) and np.isnan(rsquare)
    assert last[1.03][0] > 0.0


def page_section(page, start, end):
    """The page's text from start up to the first end after it."""
    with open(os.path.join(DOCS, page), encoding="utf-8") as f:
        text = f.read()
    begin = text.index(start)
    return text[begin:text.index(end, begin)]


def test_alias_template_names_may_hold_letters_of_any_script(lib):
    line = next(line for line in page_section("expressions.md", "## Alias templates", "## Windows").splitlines()
                if line.startswith("- Template names and parameter names"))
    signatures = re.findall(r"`(\w+)\((\w+)\)`", line)
    assert signatures and all(not name.isascii() or not parameter.isascii() for name, parameter in signatures)
    for name, parameter in signatures:
        with Engine(lib) as engine:
            assert engine.load(panel(), json.dumps({"aliasTemplates": {f"{name}({parameter})": f"{parameter} * 2"}})) == 0, engine.error
            table = engine.compute(f"{name}($close)", "$close")
        np.testing.assert_array_equal(table.column(2).to_numpy(), 2 * table.column(3).to_numpy())


def price_panel(rows=80, **holes):
    """Instrument A: prices a, b and close (random walks near 100), each field with NaN (or another
    value) at the rows given as {field: {row: value}}."""
    rng = np.random.default_rng(38)
    days = [dt.datetime(2024, 1, 1) + dt.timedelta(days=d) for d in range(rows)]
    fields = {name: 100 * np.exp(np.cumsum(0.01 * rng.standard_normal(rows))) for name in ("a", "b", "close")}
    for name, values_at in holes.items():
        for row, value in values_at.items():
            fields[name][row] = value
    return pa.table({"dt": pa.array(days, pa.timestamp("s")), "symbol": ["A"] * rows, **fields})


IN_HOUSE_SUMS = ["TSStdDev($a, 5)", "TSTaVar($a, 5)", "TSCorrel($a, $b, 5)", "TSCorrel($b, $a, 5)",
                 "TSBeta($a, $b, 5)", "TSBeta($b, $a, 5)"]


@pytest.mark.parametrize("hole", [float("nan"), float("inf")], ids=["NaN", "inf"])
def test_one_missing_value_keeps_the_in_house_talib_sums_nan_to_the_end(lib, hole):
    at = 40
    results = values(lib, price_panel(a={at: hole}), *IN_HOUSE_SUMS)
    for formula, result in zip(IN_HOUSE_SUMS, results):
        assert np.isfinite(result[10:at]).all(), formula
        assert np.isnan(result[at:]).all(), formula


def remedy_formulas():
    """The formulas the pages write with CSFillNa or If to keep a TA-Lib-set operator off NaN:
    the Accuracy section and the extreme values' remedy (expressions.md), the TSCorrel row
    (operators.md)."""
    texts = [page_section("expressions.md", "**The remedy**", "## Traps"),
             page_section("operators.md", "| `TSCorrel(x0, x1", "### Price range")]
    found = {f for text in texts for f in re.findall(r"`(TS\w+\([^`]*\$[^`]*\))`", text)}
    return sorted(f for f in found if "CSFillNa(" in f or "If(" in f)


def test_the_remedy_formulas_are_found():
    formulas = remedy_formulas()
    assert any(f.startswith("TSStdDev(CSFillNa(") for f in formulas)
    assert any(f.startswith("TSCorrel(100 * CSFillNa(") for f in formulas)
    assert any(f.startswith("TSTrima(If(") for f in formulas)
    assert any(f.startswith("TSCorrel(CSFillNa(") for f in formulas)


@pytest.mark.parametrize("formula", remedy_formulas())
def test_a_remedy_formula_of_the_pages_gives_values(lib, formula):
    # The largest window among them is TSCorrel's default 30.
    result, = values(lib, price_panel(), formula)
    assert np.isfinite(result[30:]).all(), formula


def test_the_returns_written_plainly_are_nan_on_every_row_of_the_in_house_sums(lib):
    formulas = ["TSStdDev($close / Ref($close, 1) - 1, 20)",
                "TSCorrel($a / Ref($a, 1) - 1, $b / Ref($b, 1) - 1, 20)"]
    for formula, result in zip(formulas, values(lib, price_panel(), *formulas)):
        assert np.isnan(result).all(), formula


@pytest.mark.parametrize("hole", [float("nan"), float("inf")], ids=["NaN", "inf"])
def test_tsrsi_is_zero_from_a_missing_value_to_the_end(lib, hole):
    at = 40
    rsi, filled = values(lib, price_panel(close={at: hole}), "TSRsi($close)", "TSRsi(CSFillNa($close, Ref($close, 1)))")
    assert ((rsi[14:at] > 0) & (rsi[14:at] < 100)).all()
    assert (rsi[at:] == 0).all()
    if np.isnan(hole):
        # An isolated gap filled with the previous close keeps the index a number.
        assert ((filled[14:] > 0) & (filled[14:] < 100)).all()


def test_filling_with_the_previous_row_fills_an_isolated_gap_only(lib):
    nan = float("nan")
    filled, = values(lib, price_panel(close={20: nan, 40: nan, 41: nan}), "CSFillNa($close, Ref($close, 1))")
    close = price_panel().column("close").to_numpy()
    assert filled[20] == close[19] and filled[40] == close[39]
    assert np.isnan(filled[41])


def test_replacing_an_extreme_value_gives_the_series_with_the_previous_value(lib):
    at = 40
    replaced, masked, mask_only = values(
        lib, price_panel(close={at: 1e12}), "TSTrima(If(Abs($close) > 1e6, Ref($close, 1), $close), 10)",
        "TSTrima(CSFillNa(If(Abs($close) > 1e6, NaN, $close), Ref($close, 1)), 10)",
        "TSTrima(If(Abs($close) > 1e6, NaN, $close), 10)")
    close = price_panel().column("close").to_numpy()
    expected, = values(lib, price_panel(close={at: close[at - 1]}), "TSTrima($close, 10)")
    np.testing.assert_array_equal(replaced, expected)
    np.testing.assert_array_equal(masked, expected)
    # A mask alone leaves NaN in TA-Lib's sums for the rest of the series.
    assert np.isnan(mask_only[at:]).all()
