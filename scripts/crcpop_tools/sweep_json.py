# SPDX-License-Identifier: BSD-3-Clause
"""Reading crcpop-sweep's JSON, which takes Google Benchmark's layout: a "context" object for
the run, and in "benchmarks" per cell (kernel, size, offset) its entries (run_type
"iteration": one per repetition, or with a single repetition one per sample) and then its
aggregates over them (run_type "aggregate": mean, median, stddev, cv, min, max), each entry
naming kernel, op, owner, size and offset and holding ticks_per_byte, cycles_per_byte and
result."""
import json
from collections.abc import Iterator
from typing import Any

# A JSON object as json.load gives it: its values are whatever the document holds.
Json = dict[str, Any]
# A cell of a run: (kernel, size).
Cell = tuple[str, int]


def load(path: str) -> Json:
    with open(path) as f:
        doc: Json = json.load(f)
    return doc


def context(doc: Json) -> Json:
    ctx: Json = doc.get("context", {})
    return ctx


def aggregates(doc: Json, name: str | None = None, offset: int | None = 0) -> Iterator[Json]:
    """The aggregate entries named `name` (every aggregate when None) at `offset` (every offset
    when None), in the run's order."""
    for b in doc.get("benchmarks", []):
        if b.get("run_type") != "aggregate":
            continue
        if name is not None and b.get("aggregate_name") != name:
            continue
        if offset is not None and b.get("offset", 0) != offset:
            continue
        yield b


def iterations(doc: Json, offset: int | None = 0) -> Iterator[Json]:
    """The entries of run_type "iteration" at `offset` (every offset when None), in the run's
    order."""
    for b in doc.get("benchmarks", []):
        if b.get("run_type") == "iteration" and (offset is None or b.get("offset", 0) == offset):
            yield b


def cell(entry: Json) -> Cell:
    """(kernel, size) of an entry."""
    return str(entry["kernel"]), int(entry["size"])


def ticks_per_call(entry: Json) -> float:
    return float(entry["ticks_per_byte"]) * int(entry["size"])


def repetition_cells(path: str) -> tuple[list[dict[Cell, float]], Json]:
    """Per repetition, {(kernel, size): ticks per call} at offset 0, in repetition order, and the
    run's context; a run of one repetition gives its medians. A repetition below the counter's
    resolution is left out of its cells."""
    doc = load(path)
    ctx = context(doc)
    n = int(ctx.get("repetitions", 1))
    if n <= 1:
        return [medians(doc)], ctx
    out: list[dict[Cell, float]] = [{} for _ in range(n)]
    for b in iterations(doc):
        if not b.get("below_resolution"):
            out[int(b["repetition_index"])][cell(b)] = ticks_per_call(b)
    return out, ctx


def medians(doc: Json) -> dict[Cell, float]:
    """{(kernel, size): median ticks per call} at offset 0."""
    return {cell(b): ticks_per_call(b) for b in aggregates(doc, "median")}


def above_empty(doc: Json, offset: int = 0) -> dict[Cell, Json]:
    """{(kernel, size): entry} of a run with --empty: each kernel's median ticks and cycles per
    call above the empty call of its form ("empty" names it), at `offset`."""
    return {cell(e): e for e in doc.get("above_empty", []) if e.get("offset", 0) == offset}


def pairs_against(doc: Json, baseline: str, offset: int = 0) -> dict[Cell, Json]:
    """{(kernel, size): pair} of a paired run: each kernel's ratio of ticks to `baseline`'s,
    samples side by side (ratio, ratio_p10, ratio_p90), at `offset`."""
    return {cell(p): p for p in doc.get("pairs", [])
            if p["against"] == baseline and p.get("offset", 0) == offset}
