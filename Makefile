# Thin wrapper over CMake presets. Every target installs the Debian dependencies first.
JOBS ?= $(shell nproc)

.PHONY: deps build test test-ci test-asan demo bench clean

deps:
	./tools/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The whole suite as CI runs it: warnings as errors, then the sanitizer build.
test: deps
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan

# The main job on bundled real data.
demo: build
	./build/release/bin/velmora scripts

bench: deps
	cmake --preset release -DVELMORA_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	./bench/run build/release

clean:
	rm -rf build
