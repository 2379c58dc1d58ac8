# SPDX-License-Identifier: BSD-3-Clause
# The commands of the README; the real work is in CMake and scripts/.
.PHONY: run test bench fuzz clean

# The report alone: configuring it needs nothing beyond the compiler and CMake.
run:
	@scripts/deps.sh cmake g++
	@cmake --preset linux-x64-report >/dev/null
	@cmake --build --preset linux-x64-report --target crcpop -j "$$(nproc)" >/dev/null
	@./build/linux-x64-report/crcpop

test:
	scripts/test.sh

# Runs both Linux builds' reports several times and writes docs/performance.md and docs/*.svg.
bench:
	bench/run.sh $(BENCH_ARGS)

# The differential fuzzer for FUZZ_SECONDS (default 600), adding to its working corpus in build/.
FUZZ_SECONDS ?= 600
fuzz:
	scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
