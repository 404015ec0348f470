"""Results of a mid-sized research request on the thread pool, pinned bit for bit: the factor values,
their date and instrument texts and the IC summary hash to digests recorded from the sequential
layout, so that no change of scheduling, layout or load path can move a single bit."""
import hashlib

import numpy as np
import pyarrow as pa
import pytest

from lumo_host import Engine
from synthetic_panel import make_panel

FACTORS = [
    "$close / Ref($close, 20) - 1",
    "$close / Mean($close, 20) - 1",
    "Std($close / Ref($close, 1) - 1, 20)",
    "$volume / Mean($volume, 20)",
    "Mean(($high - $low) / $close, 10)",
    "$close / Max($high, 20)",
    "$close / Min($low, 20)",
    "Corr($close, $volume, 20)",
    "Delta($close, 5) / $close",
    "Sum($close / Ref($close, 1) - 1, 10)",
    "$close / EMA($close, 20) - 1",
    "CSRank($close / Ref($close, 20) - 1)",
    "CSZScore(Std($close / Ref($close, 1) - 1, 20))",
    "CSRank($volume / Mean($volume, 20))",
    "CSZScore(($close - $open) / $open)",
    "$close > $open",
]

# sha256 of the results below, recorded before the request's work was spread over the thread pool.
# The factor digest was taken again when correlations came to be held within [-1, 1]: the 155 Corr
# values that rounding had carried past +-1 became +-1, and nothing else moved.
FACTOR_DIGEST = "ae2174766cf979dc91e8310f897adcddf1337cff67bf7976229afd6ca7549656"
SUMMARY_DIGEST = "6444b777d822ad704f92a25efa0609804057d8990eff69ac68059607bab8538b"


def panel():
    """300 instruments x 520 days with late listings (about 146,000 rows: above the row count from
    which instruments run on the pool), NaN prices and shuffled rows, so the load sorts them."""
    table = make_panel(300, 520, seed=23, jagged=True)
    close = table.column("close").to_numpy().copy()
    close[::97] = np.nan
    table = table.set_column(table.schema.get_field_index("close"), "close", pa.array(close))
    order = np.random.default_rng(3).permutation(table.num_rows)
    return table.take(order)


def digest_table(table):
    digest = hashlib.sha256()
    for column in table.columns:
        for chunk in column.chunks:
            if pa.types.is_string(chunk.type):
                digest.update("\n".join(chunk.to_pylist()).encode())
            else:
                digest.update(chunk.to_numpy(zero_copy_only=False).astype("<f8").tobytes())
    return digest.hexdigest()


def digest_summary(table):
    text = repr([{key: value.hex() if isinstance(value, float) else value for key, value in row.items()}
                 for row in table.to_pylist()])
    return hashlib.sha256(text.encode()).hexdigest()


@pytest.fixture(scope="module")
def results(lib):
    with Engine(lib) as engine:
        engine.load(panel(), dateColumn="dt", instrumentColumn="symbol")
        values = engine.compute_factors(FACTORS).read_all()
        summary = engine.compute_ic_summary("$close / Ref($close, 20) - 1", "Ref($close, -5) / $close - 1",
                                            quantileGroups=5).read_all()
    return values, summary


def test_factor_values_and_texts_are_the_recorded_ones(results):
    values, _ = results
    assert values.num_rows > 100_000
    assert digest_table(values) == FACTOR_DIGEST


def test_ic_summary_is_the_recorded_one(results):
    _, summary = results
    assert digest_summary(summary) == SUMMARY_DIGEST
