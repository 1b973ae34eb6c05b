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
# LossHunter first: the water-losing precursors of a real data-dependent run, their
# traces, result file and tables; then the same search typed as a formula against a
# control run; then NoiseGauge and AreaTabulator. Pictures, files and transcripts
# land in out/<session>/.
# The plays keep their settings and registry entries in a home of their own under out/,
# so running the demo never changes the user's own LossHunter settings.
demo: export VELMORA_HOME = $(CURDIR)/out/demo-home
demo: build
	./build/release/bin/velmora scripts
	./build/release/bin/velmora play examples/losshunter.session -o out/losshunter
	./build/release/bin/velmora play examples/losshunter_control.session -o out/losshunter_control
	./build/release/bin/velmora play examples/noisegauge.session -o out/noisegauge
	./build/release/bin/velmora play examples/areatabulator.session -o out/areatabulator
	@echo "Open out/losshunter/document1.png and out/losshunter/water_loss.txt (with its _XIC.txt and _Peaks.txt tables) to see the results."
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
