# SPDX-License-Identifier: BSD-3-Clause
"""A figure over repeated samples as the generated documents give it: its median with the lowest
and highest beside it."""
import statistics
from typing import Iterable


def spread(values: Iterable[float]) -> tuple[float, float, float]:
    """(median, lowest, highest) of the samples."""
    values = list(values)
    return statistics.median(values), min(values), max(values)
