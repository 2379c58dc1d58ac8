# The commands of the README; the real work is in CMake and scripts/.
.PHONY: run test bench clean

run:
	@scripts/deps.sh cmake g++ || true
	@cmake --preset linux-x64 >/dev/null
	@cmake --build --preset linux-x64 --target crcpop -j "$$(nproc)" >/dev/null
	@./build/linux-x64/crcpop

test:
	scripts/test.sh

# Runs both Linux builds' reports several times and writes docs/performance.md and docs/*.svg.
bench:
	bench/run.sh $(BENCH_ARGS)

clean:
	rm -rf build
