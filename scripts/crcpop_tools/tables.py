# SPDX-License-Identifier: BSD-3-Clause
"""Markdown tables as the generated documents write them, and the sections they fill."""
import os
from collections.abc import Iterable, Sequence


def markdown_table(header: Sequence[str], rows: Iterable[Sequence[str]],
                   text_columns: int | Iterable[int] = 1, centred_columns: Iterable[int] = ()) -> str:
    """A table whose text columns are left-aligned, its centred ones centred (a mark such as
    yes or no) and every other one (numbers) right-aligned. text_columns is how many leading
    columns are text, or the indices of the text columns; centred_columns the indices of those."""
    text = set(range(text_columns)) if isinstance(text_columns, int) else set(text_columns)
    centred = set(centred_columns)
    rule = [":---:" if i in centred else "---" if i in text else "---:" for i in range(len(header))]
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(rule) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def write_section(doc_path: str, section: str, begin: str, end: str, before: str | None = None) -> None:
    """Puts section (which opens with the line begin and closes with end) in place of the one
    between those marks in doc_path, or where it has none (or does not exist) before the first
    occurrence of `before`, or at its end."""
    text = ""
    if os.path.exists(doc_path):
        with open(doc_path) as f:
            text = f.read()
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        text = head + section.rstrip("\n") + rest.split(end, 1)[1]
    elif before is not None and before in text:
        head, rest = text.split(before, 1)
        text = head.rstrip("\n") + "\n\n" + section + "\n" + before.lstrip("\n") + rest
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + section
    with open(doc_path, "w") as f:
        f.write(text)
