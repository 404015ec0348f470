"""Every example of the user documentation runs as written: the README's Python example after the
README's command that writes its bars.parquet, in a folder holding only what a fresh clone holds
(the examples folder) and the built library, and again on bars.parquet files of each date type; and
every JSON request of README.md and docs/*.md through the C function its keys belong to, after the
load request of its own page."""
import datetime as dt
import glob
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from native_host import Engine

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PAGES = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))

# The keys of a load request (compared ignoring case, as the library reads them).
LOAD_KEYS = {"datecolumn", "instrumentcolumn", "alignmentmode", "assumecontract", "computedfields", "calcfields",
             "aliastemplates", "aliases", "computedfieldsfloat32arithmetic", "calcf32"}


def fenced_blocks(path, language):
    """(first line number, text) of every fenced block of the language in a page."""
    blocks = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```" + language:
            end = next(j for j in range(i + 1, len(lines)) if lines[j].strip() == "```")
            blocks.append((i + 2, "\n".join(lines[i + 1:end])))
            i = end
        i += 1
    return blocks


def json_examples(path):
    """(line, request) of every JSON object of the page's json blocks, in page order; a block may hold
    several objects one after the other. A fragment that is no whole object fails here."""
    decoder = json.JSONDecoder()
    examples = []
    for line, text in fenced_blocks(path, "json"):
        position = 0
        while text[position:].strip():
            position += len(text[position:]) - len(text[position:].lstrip())
            request, end = decoder.raw_decode(text, position)
            assert isinstance(request, dict), f"{path}:{line}: a JSON example is not a whole request object"
            examples.append((line + text.count("\n", 0, position), request))
            position = end
    return examples


def functions(request):
    """The C functions that read a request, told by its keys."""
    keys = {key.lower() for key in request}
    if "factors" in keys:
        return ["lf_compute_factors"]
    if "factorcolumn" in keys:
        return ["lf_analyze_ic_atomic", "lf_analyze_ic_summary"]
    if "factor" in keys:
        return ["lf_compute_ic_summary"]
    if keys <= LOAD_KEYS:
        return ["lf_load_data"]
    raise AssertionError(f"no function reads a request with the keys {sorted(request)}")


def bars(date_type=pa.timestamp("ms")):
    """Daily bars of eight instruments over two and a half years: dt, symbol, open, high, low, close, volume."""
    rng = np.random.default_rng(7)
    days = [d for d in (dt.date(2020, 1, 1) + dt.timedelta(days=k) for k in range(912)) if d.weekday() < 5]
    columns = {name: [] for name in ("dt", "symbol", "open", "high", "low", "close", "volume")}
    for s in range(8):
        close = 20.0 * np.exp(np.cumsum(rng.normal(0.0003, 0.02, len(days))))
        open_ = close * (1 + rng.normal(0, 0.005, len(days)))
        columns["dt"] += days
        columns["symbol"] += [f"S{s}"] * len(days)
        columns["open"] += list(open_)
        columns["high"] += list(np.maximum(open_, close) * (1 + rng.uniform(0, 0.01, len(days))))
        columns["low"] += list(np.minimum(open_, close) * (1 - rng.uniform(0, 0.01, len(days))))
        columns["close"] += list(close)
        columns["volume"] += list(rng.uniform(1e5, 1e6, len(days)))
    dates = pa.array(columns.pop("dt"), pa.date32())
    if pa.types.is_string(date_type):
        dates = pa.array([d.isoformat() for d in dates.to_pylist()], pa.string())
    else:
        dates = dates.cast(date_type)
    return pa.table({"dt": dates, **columns})


def all_examples():
    return [(os.path.relpath(path, ROOT), line, request) for path in PAGES for line, request in json_examples(path)]


def test_the_examples_are_found_on_the_pages_that_show_requests():
    pages = {page for page, _, _ in all_examples()}
    assert {"README.md", os.path.join("docs", "requests.md"), os.path.join("docs", "expressions.md")} <= pages
    found = {function for _, _, request in all_examples() for function in functions(request)}
    assert found == {"lf_load_data", "lf_compute_factors", "lf_analyze_ic_atomic", "lf_analyze_ic_summary",
                     "lf_compute_ic_summary"}


def page_load(page, line):
    """The load request a request of a page runs after: the page's last load example above it, else
    its first one, else the empty load."""
    loads = [(at, request) for p, at, request in all_examples() if p == page and functions(request) == ["lf_load_data"]]
    above = [request for at, request in loads if at < line]
    return above[-1] if above else loads[0][1] if loads else {}


@pytest.mark.parametrize("page,line,request_config",
                         [pytest.param(*example, id=f"{example[0]}:{example[1]}") for example in all_examples()])
def test_every_json_example_succeeds_through_its_function(lib, page, line, request_config):
    data = bars()
    for function in functions(request_config):
        with Engine(lib) as engine:
            if function == "lf_load_data":
                assert engine.load(data, json.dumps(request_config)) == 0, engine.error
                continue
            assert engine.load(data, json.dumps(page_load(page, line))) == 0, engine.error
            status, table = engine.request(function, json.dumps(request_config))
            assert status == 0, f"{function}: {engine.error}"
            if function == "lf_compute_factors":
                assert table.num_rows == data.num_rows
            assert table.num_rows > 0


def readme_python_example():
    blocks = fenced_blocks(os.path.join(ROOT, "README.md"), "python")
    assert len(blocks) == 1, "the README shows one Python example"
    return blocks[0][1]


@pytest.mark.parametrize("date_type", [pa.timestamp("ms"), pa.date32(), pa.string()], ids=str)
def test_the_readme_python_example_runs_and_joins_the_factors_to_the_bars(tmp_path, date_type):
    # The example names the binding and the library by paths relative to the clone's root.
    os.symlink(os.path.join(ROOT, "examples"), tmp_path / "examples")
    os.symlink(os.path.dirname(os.path.abspath(os.environ["LUMO_FACTOR_LIBRARY"])), tmp_path / "build")
    data = bars(date_type)
    pq.write_table(data, tmp_path / "bars.parquet")
    # After the example's own lines: the join matched every bar, and the factors are where the bars are.
    check = ('\nassert len(frame) == %d and frame["mom_20"].notna().sum() == %d\n'
             'print("joined", frame["vol_rank"].notna().sum())\n') % (data.num_rows, data.num_rows - 8 * 20)
    (tmp_path / "my_script.py").write_text(readme_python_example() + check, encoding="utf-8")
    done = subprocess.run([sys.executable, "my_script.py"], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "since_2021" in done.stdout and "joined" in done.stdout


def readme_example_commands():
    """The ./dev python commands of the README's short example, in order, without their comments."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("## A short example"):]
    section = section[:section.index("\n## ", 1)]
    shell = fenced_blocks_of(section, "sh")
    assert len(shell) == 1, "the short example shows one block of commands"
    commands = [line.split("#")[0].split() for line in shell[0].split("\n") if line.strip()]
    assert all(command[:2] == ["./dev", "python"] for command in commands), commands
    return [command[2:] for command in commands]


def fenced_blocks_of(text, language):
    lines = text.split("\n")
    starts = [i for i, line in enumerate(lines) if line.strip() == "```" + language]
    return ["\n".join(lines[i + 1:next(j for j in range(i + 1, len(lines)) if lines[j].strip() == "```")])
            for i in starts]


def clone_files(folder):
    """The files of a folder of the repository that a fresh clone has: the ones git tracks (all of
    them when the tree is no git checkout)."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", folder], capture_output=True)
    if listed.returncode == 0:
        return [name for name in listed.stdout.decode().split("\0") if name]
    return [os.path.relpath(os.path.join(top, name), ROOT) for top, dirs, names in os.walk(os.path.join(ROOT, folder))
            if "__pycache__" not in top for name in names]


def test_the_readme_python_example_runs_as_written_from_a_fresh_clone(tmp_path):
    for name in clone_files("examples"):
        os.makedirs(tmp_path / os.path.dirname(name), exist_ok=True)
        shutil.copy(os.path.join(ROOT, name), tmp_path / name)
    os.symlink(os.path.dirname(os.path.abspath(os.environ["LUMO_FACTOR_LIBRARY"])), tmp_path / "build")
    (tmp_path / "my_script.py").write_text(readme_python_example(), encoding="utf-8")
    commands = readme_example_commands()
    assert commands[-1] == ["my_script.py"] and len(commands) > 1, "the README makes bars.parquet before it runs the script"
    # ./dev python runs its arguments from the current folder with the project's interpreter.
    for command in commands:
        done = subprocess.run([sys.executable, *command], cwd=tmp_path, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, f"{command}: {done.stderr}"
    assert "since_2021" in done.stdout and "vol_rank" in done.stdout
    # The joined bars printed last (a header and three rows; pandas may add a line of dimensions)
    # carry their factors: the last rows of an instrument have both.
    lines = [line for line in done.stdout.split("\n") if line.strip() and not line.startswith("[")]
    joined = lines[-4:]
    assert "mom_20" in joined[0] and "vol_rank" in joined[0] and not any("NaN" in line for line in joined), joined
