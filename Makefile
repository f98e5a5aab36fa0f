# Talvex32: `make demo` runs the program, `make check` runs every test,
# `make bench` runs the benchmarks. Each first installs the Debian packages
# that are missing.

PACKAGES := build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libgtest-dev \
            regina-rexx libregina3-dev lrzsz ckermit gkermit vttest libvterm-dev socat \
            clang libclang-rt-14-dev xvfb xauth imagemagick fonts-dejavu-core libtelnet-dev
# Only `make bench` needs these: the terminals the throughput race runs against.
BENCH_PACKAGES := xterm stterm

BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
# Most tests wait on a line, a peer or a timer rather than compute (the whole
# suite needs about a tenth of its wall time in CPU), so they run several per core.
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 4 )))
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps bench-deps configure build demo check check-unit check-fuzz bench clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	tools/run-demo $(BUILD)

check-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_FUZZ=ON

check-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz

check: check-unit check-fuzz

bench-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"

bench: build bench-deps
	cmake --build $(BUILD) --target run_benchmarks

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
