#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds every preset this machine can build and runs every test.
# A part that cannot run here is skipped with its reason; under CI=true a skip fails the run.
set -u
cd "$(dirname "$0")/.."
# The Python tools share scripts/crcpop_tools; tests/library_forced.py finds it on this path.
export PYTHONPATH="$PWD/scripts${PYTHONPATH:+:$PYTHONPATH}"

# skip, fail, quiet and step, with the counts they keep.
source scripts/test_parts.sh

build() {
  quiet cmake --preset "$1" && quiet cmake --build --preset "$1" -j "$(nproc)"
}

# Configures, builds and runs the unit tests of one Linux preset.
linux_preset() {
  build "$1" && ctest --preset "$1" -j "$(nproc)" || fail "$1 tests"
}

# Every source file carries the licence's SPDX line (tests/source_licence.py --fix adds it).
step "source files carry the licence line" python3 tests/source_licence.py || fail "the licence line"

# Every tracked C and C++ source as clang-format-14 lays it out (.clang-format); the files that
# would change are named. scripts/format.sh without --check formats them.
if scripts/deps.sh clang-format-14; then
  step "C and C++ sources: clang-format-14" scripts/format.sh --check || fail "C and C++ sources: clang-format-14"
else
  skip "C and C++ sources: clang-format-14 is not installed"
fi

# Every tracked Python file, flake8 (.flake8) and mypy (mypy.ini) clean, under Debian's python3
# that both are installed for. The module's package is checked on its own: beside the files that
# import it, its __init__.py would stand in for the stub (python/crcpop/__init__.pyi) they use.
python_lint() {
  local files=() users=() package=() file
  mapfile -t files < <(git ls-files '*.py')
  [ "${#files[@]}" -gt 0 ] || { echo "git ls-files lists no Python file"; return 1; }
  for file in "${files[@]}"; do
    case "$file" in python/crcpop/*) package+=("$file") ;; *) users+=("$file") ;; esac
  done
  local mypy=(/usr/bin/python3 -m mypy --cache-dir build/mypy-cache)
  /usr/bin/python3 -m flake8 "${files[@]}" &&
    MYPYPATH=python "${mypy[@]}" "${users[@]}" &&
    "${mypy[@]}" "${package[@]}" &&
    echo "flake8 and mypy: ${#files[@]} files clean"
}
# pytest carries its own types, which the Python module's tests are checked against; the other
# packages the Python imports have none (mypy.ini), so whether they are installed yet is all one.
if scripts/deps.sh flake8 mypy python3-pytest; then
  step "Python: flake8 and mypy" python_lint || fail "Python: flake8 and mypy"
else
  skip "Python: flake8 and mypy: flake8, mypy and python3-pytest are not installed"
fi

# The peers' libraries, so that their wrappers are built and tested with every kernel; without
# them the builds leave the peers out.
scripts/deps.sh libisal-dev libboost-dev ||
  skip "peers: libisal-dev and libboost-dev are not installed, so their wrappers go untested"

host_ok=0
# python3-matplotlib lets the tests of the benchmark's figures and the sweep's plot run as well;
# nlohmann-json reads the catalogue's JSON back in the unit tests and writes crcpop-sweep's, whose
# options CLI11 parses; libbenchmark-tools' compare.py (with python3-scipy) reads the sweep's JSON;
# rhash and python3-crc32c are the CRC-32C implementations crcpop-sum's tests hold it to.
# python3-dev builds the Python module, which pytest holds to python3-crc32c and mypy to its stubs;
# groff checks the manual pages; pkgconf and python3-venv serve the README's quick start;
# python3-capstone decodes the builds' objects again for the machine-code check's instruction lists.
host_deps=(cmake g++ python3 googletest python3-matplotlib nlohmann-json3-dev libcli11-dev
  libbenchmark-tools python3-scipy rhash python3-dev python3-pytest python3-crc32c mypy groff-base pkgconf python3-venv
  python3-capstone)
if scripts/deps.sh "${host_deps[@]}"; then
  host_ok=1
  step "linux-x64: build and unit tests" linux_preset linux-x64
else
  fail "the host build and its tests need ${host_deps[*]}"
fi

# The README's quick start, its commands as written, in a new clone of the committed HEAD with a
# new HOME: the library built alone and installed, a C program linked through pkg-config (shared
# and static) and CMake, the C++ form, and the Python module in a virtual environment.
if [ "$host_ok" -eq 1 ]; then
  step "the README's quick start, as written" python3 tests/readme_quickstart.py || fail "the README's quick start"
else
  skip "the README's quick start: the host's build tools are not installed"
fi

x86_ok=0
if scripts/deps.sh g++-multilib; then
  x86_ok=1
  step "linux-x86: build and unit tests" linux_preset linux-x86
else
  skip "linux-x86: g++-multilib is not installed"
fi

if [ "$host_ok" -eq 1 ]; then
  step "linux-x64-asan: unit tests under AddressSanitizer and UndefinedBehaviorSanitizer" \
    linux_preset linux-x64-asan
else
  skip "linux-x64-asan: the host build cannot be made"
fi

# The differential fuzzer (its own preset, linux-x64-fuzz, with Clang 14 and libFuzzer): every
# servable kernel and the library's API against the bitwise references, a minute from the committed
# corpus. `make fuzz` runs it for longer.
if [ "$host_ok" -eq 1 ] && scripts/deps.sh clang-14 libfuzzer-14-dev libclang-rt-14-dev; then
  step "the differential fuzzer, 60 s" scripts/fuzz.sh --fresh 60 || fail "the differential fuzzer"
elif [ "$host_ok" -eq 1 ]; then
  skip "the differential fuzzer: clang-14, libfuzzer-14-dev and libclang-rt-14-dev are not installed"
else
  skip "the differential fuzzer: the host build cannot be made"
fi

# A Windows build must stand alone: any DLL it imports has to come with Windows itself. $2 is
# the build's objdump (the i686 one by default).
check_imports() {
  local dlls others
  dlls=$("${2:-i686-w64-mingw32-objdump}" -p "$1" | sed -n 's/^\s*DLL Name: //p')
  others=$(echo "$dlls" | grep -Eivx 'kernel32\.dll|msvcrt\.dll|user32\.dll|advapi32\.dll|ntdll\.dll')
  if [ -z "$dlls" ] || [ -n "$others" ]; then
    echo "$1 imports: $(echo $dlls)"
    return 1
  fi
  echo "$1 imports only $(echo $dlls)"
}

# The machine code of a Windows build ($1) against its catalogue ($2): the objects, as the
# archives that hold them (each member judged by its own target), and the instruction lists
# against Capstone over all of them.
disasm_windows_objects() {
  local dir=$1
  local check=(python3 scripts/disasm_check.py --catalogue "$2" --targets "$dir/kernel_targets.json")
  local kernels=$dir/libcrcpop_kernels.a dispatch=$dir/src/lib/libcrcpop_dispatch.a
  "${check[@]}" "$dir/crcpop.exe" --kernels report --objects "$kernels" "$dir/src/report/libcrcpop_report.a" \
    "$dir/src/report/CMakeFiles/crcpop.dir/main.cpp.obj" &&
  "${check[@]}" "$dir/src/sweep/crcpop-sweep.exe" --no-report-timing --sweep-timing \
    --objects "$kernels" "$dispatch" "$dir/src/catalogue/libcrcpop_catalogue.a" "$dir/src/peers/libcrcpop_peers.a" \
    "$dir/src/registry/libcrcpop_registry.a" "$dir/src/catalogue/libcrcpop_catalogue_text.a" \
    "$dir/src/sweep/libcrcpop_sweep_lib.a" "$dir/src/careful_output/libcrcpop_careful_output.a" \
    "$dir/src/sweep/CMakeFiles/crcpop-sweep.dir/main.cpp.obj" &&
  "${check[@]}" "$dir/tests/crcpop_library_check.exe" --kernels servable --no-report-timing \
    --objects "$kernels" "$dispatch" "$dir/tests/CMakeFiles/crcpop_library_check.dir/library_check.c.obj" &&
  /usr/bin/python3 scripts/disasm_decoder.py --name "$(basename "$dir")" --targets "$dir/kernel_targets.json" \
    --objects "$kernels" "$dispatch" "$dir/src/report/libcrcpop_report.a" "$dir/src/report/CMakeFiles/crcpop.dir/main.cpp.obj" \
    "$dir/src/catalogue/libcrcpop_catalogue.a" "$dir/src/peers/libcrcpop_peers.a" "$dir/src/registry/libcrcpop_registry.a" \
    "$dir/src/catalogue/libcrcpop_catalogue_text.a" "$dir/src/sweep/libcrcpop_sweep_lib.a" \
    "$dir/src/careful_output/libcrcpop_careful_output.a" "$dir/src/sweep/CMakeFiles/crcpop-sweep.dir/main.cpp.obj" \
    "$dir/tests/CMakeFiles/crcpop_library_check.dir/library_check.c.obj"
}

# The Windows build's machine code, checked like the Linux builds' in CTest, against the
# Windows build's own catalogue as its crcpop-sweep --list prints it under Wine ($1 = 1), or else the Linux
# 32-bit build's: both are 32-bit builds, whose catalogues hold the same entries.
disasm_windows() {
  local dir=build/windows-x86 catalogue=build/windows-x86/catalogue.json
  if [ "$1" -eq 1 ]; then
    wine "$dir/src/sweep/crcpop-sweep.exe" --list --format json </dev/null | tr -d '\r' >"$catalogue" &&
      [ -s "$catalogue" ] || { echo "crcpop-sweep.exe --list failed"; return 1; }
  elif [ "$x86_ok" -eq 1 ]; then
    echo "   (no Wine: checking against the Linux 32-bit build's catalogue)"
    build/linux-x86/src/sweep/crcpop-sweep --list --format json --output "$catalogue" || return 1
  else
    echo "no catalogue: neither Wine nor a Linux 32-bit build to print one"
    return 1
  fi
  disasm_windows_objects "$dir" "$catalogue"
}

# Wine in a throwaway 32-bit prefix of its own, quiet and with no display; no Mono or Gecko
# download prompts and no desktop menu entries while the prefix is made. The caller sets the
# environment (see windows).
wine_prefix() {
  # The first start makes the prefix, which can take a minute or more on a slow machine.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    if ! quiet timeout 900 wineboot --init </dev/null || ! quiet timeout 900 wineserver --wait; then
      wineserver --kill
      return 1
    fi
  fi
}

# crcpop-sweep.exe under Wine, in the prefix windows() made: --verify passes, and --list shows
# what the Linux 32-bit build shows on this processor.
sweep_wine() {
  local exe=build/windows-x86/src/sweep/crcpop-sweep.exe out rc
  out=$(timeout 900 wine "$exe" --verify </dev/null)
  rc=$?
  out=$(printf '%s\n' "$out" | tr -d '\r')
  if [ "$rc" -ne 0 ] || ! grep -q " ok," <<<"$out"; then
    fail "crcpop-sweep.exe --verify under Wine (exit status $rc): $out"
  else
    echo "crcpop-sweep.exe --verify under Wine: $(grep -c ' ok,' <<<"$out") kernels ok"
  fi
  if [ "$x86_ok" -ne 1 ]; then
    skip "crcpop-sweep.exe --list under Wine: no Linux 32-bit build to compare with"
  elif diff <(timeout 300 wine "$exe" --list </dev/null | tr -d '\r') \
            <(build/linux-x86/src/sweep/crcpop-sweep --list); then
    echo "crcpop-sweep.exe --list under Wine: the Linux 32-bit build's lines"
  else
    fail "crcpop-sweep.exe --list under Wine differs from the Linux 32-bit build's"
  fi
}

windows() {
  build windows-x86 || { fail "windows-x86 build"; return; }
  check_imports build/windows-x86/crcpop.exe || fail "windows-x86 imports"
  check_imports build/windows-x86/src/sweep/crcpop-sweep.exe || fail "windows-x86 crcpop-sweep.exe imports"
  check_imports build/windows-x86/src/sum/crcpop-sum.exe || fail "windows-x86 crcpop-sum.exe imports"
  local -x WINEPREFIX=$PWD/build/wine WINEARCH=win32 WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
  local -x WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  local wine_ok=0 wine_installed=0
  if scripts/deps.sh wine wine32:i386; then
    wine_installed=1
    if wine_prefix; then
      wine_ok=1
    else
      fail "making the Wine prefix"
    fi
  fi
  disasm_windows "$wine_ok" || fail "windows-x86 machine code"
  # The static library's symbols, imports and BSS, as in the Linux builds' CTest (COFF names
  # carry a leading underscore).
  python3 tests/library_symbols.py --nm i686-w64-mingw32-nm --size i686-w64-mingw32-size --symbol-prefix _ \
    --catalogue build/windows-x86/catalogue.json build/windows-x86/src/lib/libcrcpop.a ||
    fail "windows-x86 static library's symbols"
  if [ "$wine_installed" -ne 1 ]; then
    skip "windows-x86 under Wine: wine and wine32 are not installed"
    return
  fi
  [ "$wine_ok" -eq 1 ] || return
  sweep_wine
  if [ "$x86_ok" -ne 1 ]; then
    skip "windows-x86 under Wine: no Linux 32-bit build to compare with"
    wineserver --kill
    return
  fi
  python3 scripts/report.py windows build/linux-x86/crcpop wine build/windows-x86/crcpop.exe ||
    fail "windows-x86 report under Wine"
  local offset
  for offset in 4 8 12; do
    python3 scripts/report.py windows build/linux-x86/crcpop \
      wine build/windows-x86/tests/crcpop_misaligned.exe "$offset" ||
      fail "windows-x86 report on a stack $offset bytes off 16-byte alignment"
  done
  # The static library as a C program links it, against a bitwise reference.
  wine build/windows-x86/tests/crcpop_library_check.exe || fail "windows-x86 static library under Wine"
  /usr/bin/python3 tests/sum_emulated.py --launcher wine build/windows-x86/src/sum/crcpop-sum.exe ||
    fail "windows-x86 crcpop-sum.exe under Wine"
  wineserver --kill
}

if scripts/deps.sh g++-mingw-w64-i686; then
  step "windows-x86: build, imports, machine code, report and crcpop-sweep under Wine" windows
else
  skip "windows-x86: g++-mingw-w64-i686 is not installed"
fi

# The Windows x86-64 build: the report, crcpop-sweep, the static library and the unit tests,
# run under wine64 in a 64-bit prefix of its own in the build tree (made once, about 1.3 GB).
# The report and crcpop-sweep --list are held to the Linux x86-64 build's; the machine code of
# the PE objects is checked as the Linux builds' is.
windows_x64() {
  local dir=build/windows-x64 objdump=x86_64-w64-mingw32-objdump exe
  build windows-x64 || { fail "windows-x64 build"; return; }
  for exe in crcpop.exe src/sweep/crcpop-sweep.exe src/sum/crcpop-sum.exe tests/crcpop_library_check.exe tests/crcpop_tests.exe \
             tests/crcpop_library_tests.exe tests/crcpop_sweep_tests.exe; do
    check_imports "$dir/$exe" "$objdump" || fail "windows-x64 $exe imports"
  done
  local -x WINEPREFIX=$PWD/$dir/wine64-prefix WINEARCH=win64 WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
  local -x WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  local wine64=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    if ! quiet timeout 900 "$wine64" wineboot --init </dev/null || ! quiet timeout 900 "$server" --wait; then
      "$server" --kill
      fail "making the wine64 prefix"
      return
    fi
  fi
  local catalogue=$dir/catalogue.json
  timeout 300 "$wine64" "$dir/src/sweep/crcpop-sweep.exe" --list --format json </dev/null | tr -d '\r' >"$catalogue" &&
    [ -s "$catalogue" ] || fail "crcpop-sweep.exe --list --format json under wine64"
  disasm_windows_objects "$dir" "$catalogue" || fail "windows-x64 machine code"
  python3 tests/library_symbols.py --nm x86_64-w64-mingw32-nm --size x86_64-w64-mingw32-size \
    --catalogue "$catalogue" "$dir/src/lib/libcrcpop.a" || fail "windows-x64 static library's symbols"
  local program out
  for program in crcpop_tests crcpop_library_tests crcpop_sweep_tests; do
    out=$(timeout 900 "$wine64" "$dir/tests/$program.exe" --gtest_brief=1 </dev/null 2>&1) &&
      echo "$program.exe under wine64: $(printf '%s\n' "$out" | tr -d '\r' | grep -E '^\[  PASSED  \]')" ||
      { printf '%s\n' "$out" | tail -40; fail "windows-x64 $program under wine64"; }
  done
  local rc
  out=$(timeout 900 "$wine64" "$dir/src/sweep/crcpop-sweep.exe" --verify </dev/null)
  rc=$?
  out=$(printf '%s\n' "$out" | tr -d '\r')
  if [ "$rc" -ne 0 ] || ! grep -q " ok," <<<"$out"; then
    fail "crcpop-sweep.exe --verify under wine64 (exit status $rc): $out"
  else
    echo "crcpop-sweep.exe --verify under wine64: $(grep -c ' ok,' <<<"$out") kernels ok"
  fi
  # Windows' device names, whatever their case and extension, are written in place, never
  # replaced by a file of that name.
  local device
  for device in NUL nul.txt; do
    (cd "$dir" && timeout 300 "$wine64" src/sweep/crcpop-sweep.exe --list --output "$device" </dev/null >/dev/null) &&
      [ ! -e "$dir/$device" ] || fail "crcpop-sweep.exe --list --output $device under wine64"
  done
  # ISA-L, a peer of the Linux build alone, is the one line the lists may differ by.
  if diff <(timeout 300 "$wine64" "$dir/src/sweep/crcpop-sweep.exe" --list </dev/null | tr -d '\r') \
          <(build/linux-x64/src/sweep/crcpop-sweep --list | grep -v '^peer_isal_crc32_iscsi '); then
    echo "crcpop-sweep.exe --list under wine64: the Linux x86-64 build's lines"
  else
    fail "crcpop-sweep.exe --list under wine64 differs from the Linux x86-64 build's"
  fi
  python3 scripts/report.py windows build/linux-x64/crcpop "$wine64" "$dir/crcpop.exe" ||
    fail "windows-x64 report under wine64"
  # The C consumer: a C program linked against the Windows static library, against a bitwise
  # reference.
  out=$(timeout 300 "$wine64" "$dir/tests/crcpop_library_check.exe" </dev/null) &&
    printf '%s\n' "$out" | tr -d '\r' || { printf '%s\n' "$out"; fail "windows-x64 static library under wine64"; }
  /usr/bin/python3 tests/sum_emulated.py --launcher "$wine64" "$dir/src/sum/crcpop-sum.exe" ||
    fail "windows-x64 crcpop-sum.exe under wine64"
  "$server" --kill
}

if [ "$host_ok" -ne 1 ]; then
  skip "windows-x64: the Linux x86-64 build its report and list are held to cannot be made"
elif scripts/deps.sh g++-mingw-w64-x86-64-posix wine64; then
  step "windows-x64: build, imports, machine code, unit tests, report and crcpop-sweep under wine64" windows_x64
else
  skip "windows-x64: g++-mingw-w64-x86-64-posix and wine64 are not installed"
fi

# The 64-bit Arm build, cross-compiled with clang over Debian's arm64 sysroot packages (never
# g++-aarch64-linux-gnu, which cannot be installed beside g++-multilib). CTest runs its checks
# on the host (the machine code, the library's symbols, its consumers built against an install
# and run under QEMU); arm_models.py runs the unit tests (light selection) and crcpop-sweep
# under each processor model, and library_forced.py the library's forced kernels.
arm_models=(cortex-a53 neoverse-n1 a64fx max max,sve=off)
arm_qemu="qemu-aarch64 -L /usr/aarch64-linux-gnu"

linux_arm64() {
  local dir=build/linux-arm64 model flags
  build linux-arm64 || { fail "linux-arm64 build"; return; }
  ctest --preset linux-arm64 -j "$(nproc)" || fail "linux-arm64 tests on the host"
  python3 scripts/arm_models.py --qemu "$arm_qemu" --build "$dir" --models "${arm_models[@]}" --unit-model max ||
    fail "linux-arm64 under QEMU models"
  /usr/bin/python3 tests/sum_emulated.py --launcher "$arm_qemu" "$dir/src/sum/crcpop-sum" ||
    fail "linux-arm64 crcpop-sum under QEMU"
  for model in "${arm_models[@]}"; do
    # Every setting under max; under the others the servable kernels, each forced.
    flags=--servable-only
    [ "$model" = max ] && flags=
    echo "linux-arm64 library under $model:"
    python3 tests/library_forced.py $flags --launcher "$arm_qemu -cpu $model" --probe "$dir/tests/hwcap_probe" \
      "$dir/tests/crcpop_library_forced" || fail "linux-arm64 library under $model"
  done
}

arm_deps=(clang libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user)
if [ "$host_ok" -ne 1 ]; then
  skip "linux-arm64: the host's build tools and libraries are not installed"
elif scripts/deps.sh "${arm_deps[@]}"; then
  step "linux-arm64: build, checks on the host, unit tests and crcpop-sweep under QEMU Arm models" linux_arm64
else
  skip "linux-arm64: ${arm_deps[*]} are not installed"
fi

# Processor models for QEMU: each combination of SSSE3, SSE4.2 and POPCNT, and one with SSE2
# and nothing newer (the first of each list). report.py reads each model's real CPUID words
# and fails when the list no longer covers every combination.
models_common=(Conroe Nehalem,-ssse3,-popcnt Opteron_G3 Nehalem,-popcnt core2duo,+popcnt
  Nehalem,-ssse3 Nehalem)
models_i386=(pentium3,+sse2 qemu32 "${models_common[@]}")
models_x86_64=(Opteron_G1,-pni qemu64 "${models_common[@]}")

models() {
  if [ "$x86_ok" -eq 1 ]; then
    python3 scripts/report.py models qemu-i386 build/linux-x86/tests/cpuid_probe \
      build/linux-x86/crcpop "${models_i386[@]}" || fail "linux-x86 under QEMU"
  else
    skip "linux-x86 under QEMU: no Linux 32-bit build"
  fi
  if [ "$host_ok" -eq 1 ]; then
    python3 scripts/report.py models qemu-x86_64 build/linux-x64/tests/cpuid_probe \
      build/linux-x64/crcpop "${models_x86_64[@]}" || fail "linux-x64 under QEMU"
  fi
}

# The whole unit-test suite (its light selection) and crcpop-sweep under models that cover the
# later gates: PCLMULQDQ, AVX, AVX2, the AVX2 bit without the OS's register state, and no RDTSCP
# (Westmere). unit_models.py holds each model's CPUID words to what it stands for, to the
# kernels the tests ran, and to what crcpop-sweep lists, verifies and times with.
unit_models=(Conroe Westmere SandyBridge Haswell Haswell,-xsave Haswell,-pclmulqdq)

unit_test_models() {
  local builds=() dir
  if [ "$x86_ok" -eq 1 ]; then
    dir=build/linux-x86
    builds+=(--build qemu-i386 $dir/tests/cpuid_probe $dir/tests/crcpop_tests
             --sweep qemu-i386 $dir/tests/cpuid_probe $dir/src/sweep/crcpop-sweep)
  fi
  if [ "$host_ok" -eq 1 ]; then
    dir=build/linux-x64
    builds+=(--build qemu-x86_64 $dir/tests/cpuid_probe $dir/tests/crcpop_tests
             --sweep qemu-x86_64 $dir/tests/cpuid_probe $dir/src/sweep/crcpop-sweep)
  fi
  if [ "${#builds[@]}" -eq 0 ]; then
    skip "unit tests under QEMU: no Linux build"
    return
  fi
  python3 scripts/unit_models.py "${builds[@]}" --models "${unit_models[@]}" || fail "unit tests under QEMU"
}

# The library under the unit tests' processor models: every servable kernel forced in a process
# of its own, and the automatic choices printed per model, each held to what the model's CPUID
# words (read by cpuid_probe under the same model) allow. A model lacking what a choice needs
# would also raise SIGILL.
library_model_runs() {
  local build=$1 qemu=$2 model sweep=()
  # The x86-64 build's crcpop-sweep --list is held to what the library does under each model too.
  [ "$build" = linux-x64 ] && sweep=(--sweep "build/$build/src/sweep/crcpop-sweep")
  for model in "${unit_models[@]}"; do
    echo "$build under $model:"
    python3 tests/library_forced.py --servable-only --launcher "$qemu -cpu $model" "${sweep[@]}" \
      --probe "build/$build/tests/cpuid_probe" "build/$build/tests/crcpop_library_forced" ||
      fail "$build library under $model"
  done
}

library_models() {
  if [ "$x86_ok" -eq 1 ]; then library_model_runs linux-x86 qemu-i386; fi
  if [ "$host_ok" -eq 1 ]; then library_model_runs linux-x64 qemu-x86_64; fi
}

if scripts/deps.sh qemu-user; then
  step "processor models under QEMU" models
  step "unit tests and crcpop-sweep under QEMU processor models" unit_test_models
  step "the library's choices under QEMU processor models" library_models
else
  skip "processor models: qemu-user is not installed"
fi

echo
if [ "$failed" -ne 0 ]; then
  echo "make test: $failed part(s) failed, $skipped skipped"
  exit 1
fi
if [ "$skipped" -ne 0 ] && [ "${CI:-}" = "true" ]; then
  echo "make test: $skipped part(s) skipped, which CI does not allow"
  exit 1
fi
echo "make test: every part passed ($skipped skipped)"
