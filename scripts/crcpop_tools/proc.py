# SPDX-License-Identifier: BSD-3-Clause
"""Running the project's programs and tools, with standard input empty, their output captured
and a time limit; and an exit status as a message gives it."""
import subprocess
import sys
from collections.abc import Mapping, Sequence
from typing import overload


class RunFailed(Exception):
    """A program that could not be started, did not finish in time, or (for output) did not
    exit with status 0."""


def exit_text(code: int) -> str:
    """'status N' for an exit status; 'signal N' for a process a signal ended, which subprocess
    gives as the negative signal number."""
    return "signal %d" % -code if code < 0 else "status %d" % code


def run(cmd: Sequence[str], env: Mapping[str, str] | None = None, timeout: float | None = None,
        input: bytes | None = None) -> subprocess.CompletedProcess[bytes]:
    """The subprocess.CompletedProcess of cmd (output and errors as bytes), whatever its exit
    status. input (bytes) is its standard input, else it reads an empty one. Raises RunFailed
    when it cannot be started or outlives timeout seconds (then it is killed)."""
    try:
        return subprocess.run(cmd, input=input, stdin=subprocess.DEVNULL if input is None else None,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RunFailed("%s did not finish in %d s" % (" ".join(cmd), timeout or 0)) from None
    except OSError as e:
        raise RunFailed("cannot run %s: %s" % (cmd[0], e.strerror or e)) from None


@overload
def output(cmd: Sequence[str], env: Mapping[str, str] | None = None, timeout: float | None = None,
           input: bytes | None = None, encoding: str = "utf-8") -> str: ...


@overload
def output(cmd: Sequence[str], env: Mapping[str, str] | None = None, timeout: float | None = None,
           input: bytes | None = None, *, encoding: None) -> bytes: ...


def output(cmd: Sequence[str], env: Mapping[str, str] | None = None, timeout: float | None = None,
           input: bytes | None = None, encoding: str | None = "utf-8") -> str | bytes:
    """cmd's standard output, decoded (strictly) with encoding, or as bytes when encoding is
    None. Raises RunFailed, with its exit status and the end of its standard error, unless it
    exits with status 0."""
    done = run(cmd, env=env, timeout=timeout, input=input)
    if done.returncode != 0:
        errors = done.stderr.decode(errors="replace")[-2000:].rstrip()
        raise RunFailed("%s exited with %s: %s" % (" ".join(cmd), exit_text(done.returncode), errors))
    return done.stdout if encoding is None else done.stdout.decode(encoding)


def output_or_exit(cmd: Sequence[str]) -> str:
    """output(cmd), or the process exits with RunFailed's message: for scripts that cannot go
    on without it."""
    try:
        return output(cmd)
    except RunFailed as e:
        sys.exit(str(e))
