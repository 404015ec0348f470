"""Element-wise arithmetic and comparison nodes against numpy, bit for bit.

Double mode must equal numpy float64; single-precision mode must equal numpy
float32 arithmetic on the operands rounded to float32, widened back to float64.
"""
import os
import subprocess

import numpy as np
import pytest

from native_host import assert_bits_equal

PROBE = os.path.join(os.environ.get("LUMO_PROBE_DIR", ""), "elementwise_probe")

SPECIALS = np.array([0.0, -0.0, 1.0, -1.0, np.nan, np.inf, -np.inf, 0.1, 1e-310, -1e-310,
                     1.7976931348623157e308, 3.4e38, 3.5e38, 1e-45, 2.0, 0.5, 16777217.0, -2.5])


def operands():
    rng = np.random.default_rng(20240611)
    a = np.repeat(SPECIALS, SPECIALS.size)
    b = np.tile(SPECIALS, SPECIALS.size)
    ra = rng.normal(scale=1e3, size=4000)
    rb = rng.normal(scale=1e-2, size=4000)
    rb[::7] = ra[::7]  # equal pairs for the comparisons
    wild = np.ldexp(rng.uniform(-1, 1, 2000), rng.integers(-1074, 1020, 2000))
    return np.concatenate([a, ra, wild]), np.concatenate([b, rb, wild[::-1]])


def run(op, f32, layout, x, y):
    payload = np.concatenate([x, y]).astype("<f8").tobytes()
    done = subprocess.run([PROBE, op, "1" if f32 else "0", layout], input=payload, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    tag = done.stderr.decode().strip()
    if tag == "Bool":
        return np.frombuffer(done.stdout, dtype=np.uint8).astype(bool), tag
    return np.frombuffer(done.stdout, dtype="<f8"), tag


def signed_zero_extreme(x, y, pick_max):
    """Maximum/Minimum: NaN when either is NaN; of +0 and -0 the max is +0, the min -0."""
    with np.errstate(invalid="ignore"):
        out = np.maximum(x, y) if pick_max else np.minimum(x, y)
    zeros = (x == 0) & (y == 0)
    out = np.where(zeros, (np.zeros_like(out) if pick_max else -np.zeros_like(out)), out)
    both_negative = zeros & np.signbit(x) & np.signbit(y)
    both_positive = zeros & ~np.signbit(x) & ~np.signbit(y)
    out = np.where(both_negative, -np.zeros_like(out), out)
    return np.where(both_positive, np.zeros_like(out), out)


ARITHMETIC = {
    "add": np.add, "sub": np.subtract, "mul": np.multiply, "div": np.divide,
    "max": lambda a, b: signed_zero_extreme(a, b, True),
    "min": lambda a, b: signed_zero_extreme(a, b, False),
}
COMPARISONS = {"gt": np.greater, "ge": np.greater_equal, "lt": np.less, "le": np.less_equal,
               "eq": np.equal, "ne": np.not_equal}


def expected_for(op, f32, x, y):
    with np.errstate(all="ignore"):
        if f32:
            return ARITHMETIC[op](x.astype(np.float32), y.astype(np.float32)).astype(np.float64)
        return ARITHMETIC[op](x, y)


@pytest.mark.parametrize("f32", [False, True])
@pytest.mark.parametrize("op", sorted(ARITHMETIC))
def test_arithmetic_matches_numpy_bit_for_bit(op, f32):
    x, y = operands()
    actual, tag = run(op, f32, "aa", x, y)
    assert tag == ("Float32" if f32 else "Float64")
    assert_bits_equal(actual, expected_for(op, f32, x, y))


@pytest.mark.parametrize("layout", ["as", "sa"])
@pytest.mark.parametrize("f32", [False, True])
@pytest.mark.parametrize("op", ["add", "sub", "div", "max"])
def test_scalar_operand_is_the_literal_for_every_row(op, f32, layout):
    x, y = operands()
    for k in (0, 5, 300):
        # The probe takes the literal from the first value of its operand.
        xs, ys = x.copy(), y.copy()
        xs[0], ys[0] = x[k], y[k]
        left = np.full_like(x, x[k]) if layout == "sa" else xs
        right = np.full_like(y, y[k]) if layout == "as" else ys
        actual, _ = run(op, f32, layout, xs, ys)
        assert_bits_equal(actual, expected_for(op, f32, left, right))


@pytest.mark.parametrize("f32", [False, True])
@pytest.mark.parametrize("op", sorted(COMPARISONS))
def test_comparisons_match_numpy_on_the_unrounded_values(op, f32):
    x, y = operands()
    actual, tag = run(op, f32, "aa", x, y)
    assert tag == "Bool"
    # Comparisons never round, whatever the mode.
    assert np.array_equal(actual, COMPARISONS[op](x, y))


def test_single_precision_literal_rounds_while_the_field_does_not():
    x = np.array([1.1, 1.2, 1.100000023841858])
    y = np.array([1.1, 0.0, 0.0])
    actual, _ = run("lt", True, "as", x, y)
    assert actual.tolist() == [True, False, False]
    actual, _ = run("lt", False, "as", x, y)
    assert actual.tolist() == [False, False, False]
