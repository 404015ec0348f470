"""A process whose address space runs short: every call ends with a status (5 for the memory it could not
get) and the process goes on, whether the cap comes before the first engine (its workers may not all
start) or between the first engine and the first load and requests (they have started).
Once the cap is lifted, a new engine loads and computes again, bit for bit as an unconstrained
process does. Each cap runs in a process of its own: an abort there fails its case, not the run."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(bool(os.environ.get("LUMO_SANITIZE")),
                                reason="the sanitizers' runtimes end the process when their own memory runs out")

PANEL = (200, 1500)
FACTORS = ["Mean($close, 5)", "CSRank($close / Ref($close, 1) - 1)", "Corr($close, $volume, 10)"]
REQUESTS = [
    ("lf_compute_factors", {"factors": FACTORS}),
    ("lf_analyze_ic_atomic", {"factorColumn": "close", "labelColumn": "volume"}),
    ("lf_analyze_ic_summary", {"factorColumn": "close", "labelColumn": "volume"}),
    ("lf_compute_ic_summary", {"factor": "$close / Ref($close, 5) - 1", "label": "Ref($close, -5) / $close - 1"}),
]
# Room left above the process's size when the cap is set, in MiB: from none, past what the workers'
# stacks take (4 MiB each, one worker for each core but one), to enough for every request.
HEADROOM_MIB = [0, 8, 16, 24, 32, 64, 256]

_CHILD = textwrap.dedent("""
    import ctypes
    import hashlib
    import json
    import resource
    import sys
    sys.path[:0] = sys.argv[1:3]
    import pyarrow as pa
    from native_host import Engine, exported, is_released, load_library
    from synthetic_panel import make_panel

    headroom, when = sys.argv[3], sys.argv[4]
    panel, requests, factors = make_panel(*json.loads(sys.argv[5])), json.loads(sys.argv[6]), json.loads(sys.argv[7])
    lib = load_library()

    def load(handle):
        stream = exported(panel)
        status = lib.lf_load_data(handle, ctypes.addressof(stream), b"{}")
        if not is_released(stream):
            stream.release(ctypes.byref(stream))
        return status

    def request(handle, function, config):
        out = ctypes.c_void_p()
        status = getattr(lib, function)(handle, json.dumps(config).encode(), ctypes.byref(out))
        if out.value:
            try:
                pa.RecordBatchReader._import_from_c(out.value).read_all()
            except MemoryError:
                pass  # the host's share of reading a result
            finally:
                lib.lf_release_array_stream(out.value)
        return status

    def outcome(call):
        try:
            return call()
        except MemoryError:
            return "host"  # pyarrow could not export the input

    def cap():
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (size + (int(headroom) << 20), hard))

    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    handle = 0 if when == "before-engine" else lib.lf_create_engine()
    if when != "uncapped":
        cap()
    if when == "before-engine":
        handle = lib.lf_create_engine()
    outcomes = [("engine", "handle" if handle > 0 else handle)]
    if handle > 0:
        outcomes.append(("load", outcome(lambda: load(handle))))
        # Twice: a call after one that ran short meets whatever the failure left behind (a worker's
        # scratch grown half way).
        outcomes += [(function, outcome(lambda: request(handle, function, config)))
                     for _ in range(2) for function, config in requests]
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))

    with Engine(lib) as engine:
        assert engine.load(panel) == 0, engine.error
        table = engine.compute(*factors)
    values = b"".join(column.combine_chunks().to_numpy(zero_copy_only=False).tobytes() for column in table.columns[2:])
    print(json.dumps({"outcomes": outcomes, "digest": hashlib.sha256(values).hexdigest()}))
""")


def run_child(when, headroom_mib=0, arenas=None):
    here = os.path.dirname(os.path.abspath(__file__))
    examples = os.path.join(here, "..", "..", "examples")
    environment = dict(os.environ)
    if arenas is not None:
        environment["MALLOC_ARENA_MAX"] = str(arenas)
    done = subprocess.run([sys.executable, "-c", _CHILD, here, examples, str(headroom_mib), when, json.dumps(PANEL),
                           json.dumps(REQUESTS), json.dumps(FACTORS)],
                          env=environment, capture_output=True, text=True, check=False, timeout=300)
    ended = f"signal {-done.returncode}" if done.returncode < 0 else f"status {done.returncode}"
    assert done.returncode == 0, f"the process ended with {ended}: {done.stderr}"
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def digest():
    """The factors' bits in a process that never ran short, where every call succeeds."""
    result = run_child("uncapped")
    assert all(status in ("handle", 0) for _, status in result["outcomes"]), result["outcomes"]
    return result["digest"]


# glibc's malloc as hosts have it, and with one arena: each thread's arena reserves its heap up front,
# so that under the default a cap set later may never bite; with one, the room left is the cap's.
@pytest.mark.parametrize("arenas", [None, 1], ids=["arenas-default", "arenas-1"])
@pytest.mark.parametrize("headroom_mib", HEADROOM_MIB)
@pytest.mark.parametrize("when", ["before-engine", "before-load"])
def test_calls_under_a_capped_address_space_end_with_a_status(digest, when, headroom_mib, arenas):
    result = run_child(when, headroom_mib, arenas)
    engine, *calls = result["outcomes"]
    # A new engine's one failure is a 0; on a started engine a load gives 0 or 5, and so do the requests
    # after a load (1 after a failed one: no dataset). "host": pyarrow itself ran short.
    assert engine[1] in (("handle",) if when == "before-load" else ("handle", 0)), result
    statuses = [status for _, status in calls]
    if statuses:
        assert statuses[0] in (0, 5, "host"), result
        assert set(statuses[1:]) <= ({0, 5, "host"} if statuses[0] == 0 else {1, "host"}), result
    if when == "before-load" and headroom_mib == 0 and arenas == 1:
        assert 5 in statuses, f"with no room left a call must fail, or the cap did not bite: {result}"
    assert result["digest"] == digest
