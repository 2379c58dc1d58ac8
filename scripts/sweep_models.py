#!/usr/bin/env python3
"""crcpop-sweep under QEMU processor models (and natively).

Under each model: --list --format json marks as runnable exactly the kernels whose needs the
model's own CPUID words (read by WORDS under the same model, decoded here) allow;
--verify --sizes 1..64K passes; a small timed run uses rdtscp where the model has RDTSCP and
otherwise says so and uses lfence. Any signal (SIGILL above all) fails.

Usage: sweep_models.py QEMU WORDS SWEEP MODEL...
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys

# Where CPUID reports each extension, as crcpop names it: (word, bit).
BITS = {
    "SSE2": ("leaf1_edx", 26), "SSE3": ("leaf1_ecx", 0), "SSSE3": ("leaf1_ecx", 9),
    "SSE4.1": ("leaf1_ecx", 19), "SSE4.2": ("leaf1_ecx", 20), "POPCNT": ("leaf1_ecx", 23),
    "PCLMULQDQ": ("leaf1_ecx", 1), "AVX": ("leaf1_ecx", 28), "AVX2": ("leaf7_ebx", 5),
    "BMI1": ("leaf7_ebx", 3), "BMI2": ("leaf7_ebx", 8), "LZCNT": ("ext1_ecx", 5),
    "VPCLMULQDQ": ("leaf7_ecx", 10), "AVX-512F": ("leaf7_ebx", 16), "AVX-512BW": ("leaf7_ebx", 30),
    "AVX-512VL": ("leaf7_ebx", 31), "AVX-512VPOPCNTDQ": ("leaf7_ecx", 14),
}
# Extensions with register state the OS must enable (XCR0, readable only when OSXSAVE is set).
YMM = {"AVX", "AVX2", "VPCLMULQDQ"}
ZMM = {"AVX-512F", "AVX-512BW", "AVX-512VL", "AVX-512VPOPCNTDQ"}


class Failed(Exception):
    pass


def run(cmd, check=True):
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1200)
    if proc.returncode < 0:
        raise Failed("%s: killed by signal %d%s" % (" ".join(cmd), -proc.returncode,
                                                    " (SIGILL)" if proc.returncode == -4 else ""))
    if check and proc.returncode != 0:
        raise Failed("%s: exit status %d: %s" % (" ".join(cmd), proc.returncode, proc.stderr[-2000:]))
    return proc


def usable_extensions(words):
    reported = {name for name, (word, bit) in BITS.items() if words[word] >> bit & 1}
    osxsave = words["leaf1_ecx"] >> 27 & 1
    xcr0 = words["xcr0"] if osxsave else 0
    usable = set(reported)
    if xcr0 & 0x6 != 0x6:
        usable -= YMM | ZMM
    if xcr0 & 0xE6 != 0xE6:
        usable -= ZMM
    return reported, usable


def check_model(qemu, model, words_probe, sweep):
    prefix = [] if model is None else [qemu, "-cpu", model]
    line = run(prefix + [words_probe]).stdout
    words = {k: int(v, 16) for k, v in re.findall(r"(\w+) ([0-9a-f]+)", line)}
    reported, usable = usable_extensions(words)
    rdtscp = bool(words["ext1_edx"] >> 27 & 1)

    catalogue = json.loads(run(prefix + [sweep, "--list", "--format", "json"]).stdout)
    runnable = []
    for k in catalogue["kernels"]:
        want = set(k["needs"]) <= usable
        if k["runs"] != want:
            raise Failed("%s: --list says runs=%s, the model's CPUID words say %s (needs %s)"
                         % (k["id"], k["runs"], want, ", ".join(k["needs"]) or "none"))
        # What is missing, split as the model's words split it.
        lacking = set(k["needs"]) - usable
        in_cpu = lacking - reported
        if set(k["missing_in_cpu"]) != in_cpu or set(k["missing_os_state"]) != lacking - in_cpu:
            raise Failed("%s: --list says missing %s in CPUID and %s in OS state; the words say %s and %s"
                         % (k["id"], k["missing_in_cpu"], k["missing_os_state"], sorted(in_cpu),
                            sorted(lacking - in_cpu)))
        if want:
            runnable.append(k["id"])

    verify = run(prefix + [sweep, "--verify", "--sizes", "1..64K"])
    lines = verify.stdout.splitlines()
    verified = [l.split()[0] for l in lines if " ok," in l]
    if verified != runnable:
        raise Failed("--verify checked %s where the runnable kernels are %s" % (verified, runnable))

    timed = run(prefix + [sweep, "--kernels", runnable[0], "--sizes", "64", "--samples", "3", "--format", "json"])
    ctx = json.loads(timed.stdout)["context"]
    if rdtscp:
        if ctx["timer"] != "rdtscp":
            raise Failed("timer %s on a processor with RDTSCP" % ctx["timer"])
    elif ctx["timer"] != "lfence" or "no RDTSCP" not in timed.stderr or \
            not any("no RDTSCP" in w for w in ctx["warnings"]):
        raise Failed("without RDTSCP the run must say so and use lfence; it used %s and said %r"
                     % (ctx["timer"], timed.stderr))
    # A pattern naming a kernel the model cannot run: left out with a note, and exit status 2
    # when nothing is left.
    unrunnable = [k["id"] for k in catalogue["kernels"] if k["id"] not in runnable]
    if unrunnable:
        both = run(prefix + [sweep, "--verify", "--sizes", "1", "--kernels", unrunnable[0] + "," + runnable[0]])
        if "leaving out " + unrunnable[0] not in both.stderr or " ok," not in both.stdout:
            raise Failed("--kernels %s,%s: no note on the first, or no check of the second: %r"
                         % (unrunnable[0], runnable[0], both.stderr))
        alone = run(prefix + [sweep, "--verify", "--sizes", "1", "--kernels", unrunnable[0]], check=False)
        if alone.returncode != 2:
            raise Failed("--kernels %s alone: exit status %d, not 2" % (unrunnable[0], alone.returncode))
    lacking = sorted(set(BITS) - usable)
    return "%d of %d kernels runnable and verified, timer %s%s; without %s" % (
        len(runnable), len(catalogue["kernels"]), ctx["timer"],
        "" if rdtscp else " (no RDTSCP, said so)", ", ".join(lacking) or "nothing")


def main(argv):
    qemu, words_probe, sweep, models = argv[0], argv[1], argv[2], argv[3:]
    jobs = [None] + models
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        futures = [(m, pool.submit(check_model, qemu, m, words_probe, sweep)) for m in jobs]
        for model, future in futures:
            label = "this processor" if model is None else "%s -cpu %s" % (os.path.basename(qemu), model)
            try:
                print("%s: %s: %s" % (os.path.basename(sweep), label, future.result()))
            except (Failed, OSError, ValueError, KeyError, subprocess.TimeoutExpired) as e:
                print("%s: %s: FAILED: %s" % (os.path.basename(sweep), label, e))
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
