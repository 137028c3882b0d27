# Set-up and checks for a fresh Debian 12 machine: `make demo`, `make check`.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)

DEB_PACKAGES := cmake make g++ pkg-config \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools \
  wine64 xvfb xauth fonts-ipafont-gothic \
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev librapidxml-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  python3 python3-cryptography locales \
  clang libclang-rt-14-dev

.PHONY: deps build build-host build-win64 build-win32 build-fuzz check check-host check-win64 check-fuzz fuzz bench demo clean

# Installs only what is missing, so a second run does nothing.
deps:
	@missing=$$(for p in $(DEB_PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  if [ "$$(id -u)" != 0 ]; then echo "make deps needs root (apt-get)" >&2; exit 1; fi; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi
	@# The cloud service stand-in (tests/cloud): Node.js and its npm packages from the
	@# committed lock file, again only when node_modules is missing or older than the lock.
	@if ! command -v node >/dev/null || ! command -v npm >/dev/null; then \
	  echo "installing: nodejs npm"; \
	  if [ "$$(id -u)" != 0 ]; then echo "make deps needs root (apt-get)" >&2; exit 1; fi; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null; \
	fi
	@if [ ! -d tests/cloud/node_modules ] || [ tests/cloud/package-lock.json -nt tests/cloud/node_modules ]; then \
	  echo "installing the cloud stand-in's npm packages (npm ci)"; \
	  npm ci --prefix tests/cloud --no-audit --no-fund --loglevel=error >/dev/null && touch tests/cloud/node_modules; \
	fi

build/%/CMakeCache.txt:
	@cmake --preset $* >/dev/null

build-host: deps build/host/CMakeCache.txt
	@cmake --build build/host -j $(JOBS)

build-win64: deps build/win64/CMakeCache.txt build-host
	@cmake --build build/win64 -j $(JOBS)

build-win32: deps build/win32/CMakeCache.txt
	@cmake --build build/win32 -j $(JOBS)

# The libFuzzer harnesses of fuzz/ (clang, ASan, UBSan); the regular builds do not need clang.
build-fuzz: deps build/fuzz/CMakeCache.txt
	@cmake --build build/fuzz -j $(JOBS)

build: build-host build-win64 build-win32

check-host: build-host
	@cd build/host && ctest --output-on-failure -j $(JOBS)

check-win64: build-win64
	@cd build/win64 && ctest --output-on-failure -j $(JOBS)

# Every harness once over its checked-in corpus: a regression run of a few seconds.
check-fuzz: build-fuzz
	@cd build/fuzz && ctest --output-on-failure -j $(JOBS)

# Each harness for FUZZ_SECONDS (FUZZ_HARNESSES: a subset; FUZZ_PARALLEL: up to 3 at
# once), then executions and coverage per harness; findings under build/fuzz/fuzz-work.
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES ?=
fuzz: build-fuzz
	@./fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

# Host tests (ASan/UBSan), the fuzz harnesses over their corpora, every i686 target
# linked, then the win64 tests under wine64; CTest's summary of the wine64 run is the
# last thing printed.
check: deps
	@$(MAKE) check-host
	@$(MAKE) check-fuzz
	@$(MAKE) build-win32
	@$(MAKE) check-win64

bench: deps build/host-release/CMakeCache.txt
	@cmake -S . -B build/host-release -DZRKQ_BENCH=ON >/dev/null
	@cmake --build build/host-release -j $(JOBS) --target zrkq_bench zrkq_bench_memory
	@./bench/run.sh build/host-release

# The zrkqadmin walk-through, then the tool itself under wine64 (tools/demo_tool.sh) from
# the win64 stage, with what it needs of the win64 build: the tool, ZRCON64, the phonebooks,
# the doubles and the test driver. DEMO_HOST and DEMO_WIN64 name other configured build
# folders of the host and win64 presets.
DEMO_HOST ?= build/host
DEMO_WIN64 ?= build/win64
DEMO_WIN64_TARGETS := ZRKQConfirmConnect zrkq_stage zrkq_install_doubles zrkq_test_windriver

demo: deps $(DEMO_HOST)/CMakeCache.txt $(DEMO_WIN64)/CMakeCache.txt
	@cmake --build $(DEMO_HOST) -j $(JOBS)
	@./tools/demo.sh $(DEMO_HOST)/tools/zrkqadmin
	@echo; echo "Building the tool (win64) ..."
	@cmake --build $(DEMO_WIN64) -j $(JOBS) --target $(DEMO_WIN64_TARGETS) >/dev/null
	@./tools/demo_tool.sh $(DEMO_HOST)/tools/zrkqadmin $(DEMO_WIN64)

clean:
	rm -rf build
