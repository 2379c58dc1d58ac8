# The two commands of the README; the real work is in CMake and scripts/.
.PHONY: run test bench clean

run:
	@scripts/deps.sh cmake g++ || true
	@cmake --preset linux-x64 >/dev/null
	@cmake --build --preset linux-x64 --target crcpop -j "$$(nproc)" >/dev/null
	@./build/linux-x64/crcpop

test:
	scripts/test.sh

clean:
	rm -rf build
