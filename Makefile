# Thin wrapper over CMake presets. Every target installs the Debian dependencies first.
JOBS ?= $(shell nproc)

.PHONY: deps build test test-ci test-asan demo bench fuzz clean

deps:
	./tools/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The whole suite as CI runs it: warnings as errors (the ci preset also runs the
# script tests a second time under a comma decimal locale), then the sanitizer build.
test: deps
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan

# The main job on bundled real data.
# NoiseGauge and AreaTabulator on a real data-dependent run; pictures, text panes and
# transcripts land in out/<session>/.
demo: build
	./build/release/bin/velmora scripts
	./build/release/bin/velmora play examples/noisegauge.session -o out/noisegauge
	./build/release/bin/velmora play examples/areatabulator.session -o out/areatabulator
	@echo "Open out/noisegauge/document1.png and out/areatabulator/document1_pane3.txt to see the results."
	@echo "To work on the same run by hand in a browser (loopback only; open the address it prints, token included):"
	@echo "  ./build/release/bin/velmora serve ../shared/data/qexactive_dda_metabolomics.mzML"

bench: deps
	cmake --preset release -DVELMORA_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	./bench/run build/release

# Every fuzz target (clang, libFuzzer; not part of CI) for FUZZ_SECONDS each, one
# after the other; docs/fuzzing.md says what they cover and how long they ran clean.
FUZZ_SECONDS ?= 60
fuzz:
	./tools/install-deps --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./tools/fuzz build/fuzz

clean:
	rm -rf build
