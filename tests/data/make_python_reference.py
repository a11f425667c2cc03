#!/usr/bin/python3
"""Writes python_reference.json beside this script: what Python, numpy and pandas answer for the
rules that the core helpers must reproduce exactly: reading numbers as float() and
pandas.to_numeric do, repr(), "%g" and round() of floats, the modulo, str.format on message
texts, the Windows-1252 codec, quantiles, gap interpolation, numpy's interp, unwrap, gradient,
arange and linspace, and centred rolling windows. The core tests compare against the committed file; neither the build
nor the tests run this script.

Re-run by hand on Debian 12 after changing a case (the committed file came from Python 3.11,
numpy 1.24 and pandas 1.5):

    sudo apt-get install python3-numpy python3-pandas
    /usr/bin/python3 tests/data/make_python_reference.py

An optional argument names another output file. NaN and the infinities are written as the strings
"nan", "inf" and "-inf", since JSON has no such numbers.
"""
import json
import math
import pathlib
import sys

import numpy as np
import pandas as pd

NAN = float("nan")


def num(x):
    """A JSON-safe number: numpy scalars to Python ones, NaN and infinities to strings."""
    if isinstance(x, np.integer):
        return int(x)
    if isinstance(x, (float, np.floating)):
        x = float(x)
        if math.isnan(x):
            return "nan"
        if math.isinf(x):
            return "inf" if x > 0 else "-inf"
    return x


def nums(values):
    return [num(x) for x in values]


def python_float(text):
    try:
        return num(float(text))
    except ValueError:
        return None


def pandas_number(text):
    series = pd.Series([text], dtype=object)
    return num(pd.to_numeric(series, errors="coerce").iloc[0])


def format_or_unchanged(text, values):
    # The program's texts fill all placeholders or none.
    try:
        return text.format(**values)
    except (KeyError, IndexError, ValueError):
        return text


def cp1252_upper_control_range():
    table = {}
    for byte in range(0x80, 0xA0):
        try:
            table[hex(byte)] = bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            table[hex(byte)] = None
    return table


def rolling_cases():
    values = [1.0, 2.0, NAN, 4.0, 10.0, 6.0, 7.0, NAN, NAN, 10.0, 11.0]
    cases = []
    for window in (3, 5, 7, 11):
        rolling = pd.Series(values).rolling(window, center=True, min_periods=1)
        cases.append({"values": nums(values), "window": window,
                      "mean": nums(rolling.mean()), "median": nums(rolling.median())})
    for window in (4, 6):
        rolling = pd.Series(values).rolling(window, center=True, min_periods=1)
        cases.append({"values": nums(values), "window": window, "note": "even window: pandas' own rule",
                      "mean": nums(rolling.mean())})
    return cases


def build():
    ref = {"generated_with": {"python": sys.version.split()[0], "numpy": np.__version__,
                              "pandas": pd.__version__}}

    shortest = [1.0, 0.1 + 0.2, 1e-05, 0.0001, 1e16, 1e15, 123456789.0, -0.0, 2.5, 1 / 3, 1e-320,
                5e-324, 1.7976931348623157e308, 100.0, 0.5]
    ref["repr"] = [{"x": x, "repr": repr(x)} for x in shortest]

    rounding = [(0.125, 2), (2.675, 2), (0.5, 0), (1.5, 0), (2.5, 0), (-0.5, 0), (0.25, 1), (0.35, 1),
                (1.005, 2), (123.4567, 3), (-2.675, 2), (0.0005, 3), (1e-7, 4)]
    ref["round"] = [{"x": x, "n": n, "round": round(x, n)} for x, n in rounding]

    general = [0.0, 1.0, 0.5, 123456.0, 1234567.0, 1e-05, 0.0001234567, 3.14159265, -2.5e-7, 1e100,
               99999.95, 999999.5]
    ref["format_g"] = [{"x": x, "g": "%g" % x, "6g": format(x, ".6g")} for x in general]

    ref["thousands"] = [{"n": n, "text": f"{n:,}"} for n in (0, 999, 1000, 1234567, -1234567)]

    ref["floor_mod_360"] = [{"x": x, "mod": num(x % 360.0)}
                            for x in (-90.0, 450.0, -1e-20, 359.9999999999, -360.0, 720.0)]

    texts = ["12", " 12 ", "+3", "-4.5", "1.", ".5", "1e5", "1E-3", "1,5", "nan", "NaN", "inf", "-inf",
             "1_000", "0x10", "", " ", "\u0661\u0662", "1.2.3", "1e", "e5", "+.5"]
    ref["python_float"] = [{"text": t, "float": python_float(t)} for t in texts]
    ref["pandas_to_numeric"] = [{"text": t, "value": pandas_number(t)} for t in texts]

    ref["cp1252_0x80_0x9f"] = cp1252_upper_control_range()

    formats = [("{a} and {b}", {"a": 1, "b": 2}), ("{a} and {b}", {"a": 1}), ("{a} {", {"a": 1}),
               ("{{a}} {a}", {"a": 3}), ("{a}", {"a": 2.0}), ("{a}", {"a": 0.1 + 0.2})]
    ref["str_format_all_or_nothing"] = [{"text": t, "values": v, "result": format_or_unchanged(t, v)}
                                        for t, v in formats]

    series = [[3.0, 1.0, 2.0], [1.0, 2.0, 3.0, 4.0], [5.0, NAN, 1.0, 9.0, 7.0, 2.0, 8.0, 3.0, 6.0, 4.0]]
    quantiles = [0.0, 0.05, 0.1, 0.35, 0.5, 0.7, 0.8, 0.85, 0.95, 1.0]
    ref["quantile_linear"] = [{"values": nums(s), "q": q, "value": num(pd.Series(s).quantile(q))}
                              for s in series for q in quantiles]

    ref["rolling_center_min_periods_1"] = rolling_cases()

    gaps = [NAN, NAN, 2.0, NAN, NAN, 8.0, NAN, NAN]
    ref["interpolate_linear_both"] = {"values": nums(gaps),
                                      "result": nums(pd.Series(gaps).interpolate(limit_direction="both"))}
    ref["ffill"] = {"values": nums(gaps), "result": nums(pd.Series(gaps).ffill())}

    xp, fp = [0.0, 1.0, 3.0, 7.0], [10.0, 20.0, 0.0, 40.0]
    xs = [-1.0, 0.0, 0.5, 2.0, 3.0, 6.0, 7.0, 9.0]
    ref["np_interp"] = {"xp": xp, "fp": fp, "x": xs, "held_ends": nums(np.interp(xs, xp, fp)),
                        "zero_outside": nums(np.interp(xs, xp, fp, left=0.0, right=0.0))}

    t = [0.0, 0.5, 1.5, 1.75, 3.0, 4.5]
    squares = [v * v for v in t]
    ref["np_gradient_uneven"] = {"t": t, "y": squares, "gradient": nums(np.gradient(squares, t))}
    uniform = [1.0, 4.0, 9.0, 16.0, 25.0]
    ref["np_gradient_uniform"] = {"y": uniform, "gradient": nums(np.gradient(uniform))}

    headings = [350.0, 355.0, 359.0, 1.0, 5.0, 180.0, 0.0, 270.0, 90.0]
    ref["np_unwrap_degrees"] = {"values": headings,
                                "unwrapped": nums(np.degrees(np.unwrap(np.radians(headings))))}
    half_turns = [0.0, math.pi, 0.0, -math.pi]
    ref["np_unwrap_exact_half_turn_radians"] = {"values": half_turns, "unwrapped": nums(np.unwrap(half_turns))}

    ranges = [(0.0, 100.0, 1.0), (0.0, 0.3, 1.0), (0.0, 1.0, 0.1), (0.0, 3000.0, 3.0), (0.5, 10.0, 0.8),
              (0.0, 822.4, 1.0)]
    ref["np_arange"] = [{"start": a, "stop": b, "step": s, "len": len(np.arange(a, b, s)),
                         "last": num(np.arange(a, b, s)[-1])} for a, b, s in ranges]

    spaces = [(0.0, 100.0, 4000), (0.0, 1.0, 5)]
    ref["np_linspace"] = [{"start": a, "stop": b, "num": n, "second": num(np.linspace(a, b, n)[1]),
                           "last": num(np.linspace(a, b, n)[-1])} for a, b, n in spaces]

    ref["py_round_half_even_int"] = [{"x": x, "round": int(round(x))}
                                     for x in (0.5, 1.5, 2.5, -0.5, 0.85 * 10, 0.95 * 10, 2.675 * 100)]
    return ref


def main():
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name(
        "python_reference.json")
    with open(target, "w", encoding="utf-8") as out:
        json.dump(build(), out, indent=1, ensure_ascii=False)
        out.write("\n")


if __name__ == "__main__":
    main()
