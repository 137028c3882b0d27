# Set-up and checks for a fresh Debian 12 machine: `make demo`, `make check`.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)

# A compiler cache, when the machine has one, for the builds of several work trees
# (CCACHE_BASEDIR makes their paths relative; CI has none and builds as before).
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
export CCACHE_NOHASHDIR ?= 1
endif

DEB_PACKAGES := cmake make g++ pkg-config \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools \
  wine64 wine32:i386 xvfb xauth fonts-ipafont-gothic imagemagick \
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev librapidxml-dev zlib1g-dev libz-mingw-w64-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  python3 python3-cryptography locales openssl \
  clang libclang-rt-14-dev clang-format clang-tidy msitools wixl iproute2 help2man dpkg-dev

.PHONY: deps build build-host build-win64 build-win32 build-fuzz check check-host check-win64 check-win32 check-fuzz fuzz bench demo msi clean \
  build-tsan check-tsan format format-check lint zrkqadmin deb check-deb

# Installs only what is missing, so a second run does nothing. wine32:i386 (the 32-bit
# side of wine, so that the 64-bit prefixes run the i686 build in WoW64) needs the i386
# architecture in dpkg, added first when missing. Prefixes made before wine32 was
# installed are made again by cmake/wine-run.sh.
deps:
	@missing=$$(for p in $(DEB_PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  if [ "$$(id -u)" != 0 ]; then echo "make deps needs root (apt-get)" >&2; exit 1; fi; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  if grep -q ':i386' <<<"$$missing" && ! dpkg --print-foreign-architectures | grep -qx i386; then \
	    echo "adding the dpkg architecture i386"; dpkg --add-architecture i386; \
	  fi; \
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

# The win32 build's install layout takes ZRCON64.exe (and its tests the x86_64 doubles)
# from the win64 build and the phonebook encryption from the host build's zrkqadmin.
build-win32: deps build/win32/CMakeCache.txt build-host build-win64
	@cmake --build build/win32 -j $(JOBS)

# The libFuzzer harnesses of fuzz/ (clang, ASan, UBSan); the regular builds do not need clang.
build-fuzz: deps build/fuzz/CMakeCache.txt
	@cmake --build build/fuzz -j $(JOBS)

build: build-host build-win64 build-win32

check-host: build-host
	@cd build/host && ctest --output-on-failure -j $(JOBS)

check-win64: build-win64
	@cd build/win64 && ctest --output-on-failure -j $(JOBS)

# The i686 build under WoW64. On a machine that cannot execute 32-bit code one line says
# so, and CTest reports each of these tests as skipped (cmake/wine-run.sh exits 77).
check-win32: build-win32
	@rc=0; reason=$$(./cmake/wine-run.sh --check-32bit) || rc=$$?; \
	if [ $$rc = 77 ]; then echo "make check: the i686 tests are SKIPPED: $$reason"; elif [ $$rc != 0 ]; then exit 1; fi
	@cd build/win32 && ctest --output-on-failure -j $(JOBS)

# The threaded code's tests under ThreadSanitizer (preset host-tsan, tests/tsan): log-decode's
# worker pool and the provider cache its workers share; only that test binary is built.
build-tsan: deps build/host-tsan/CMakeCache.txt
	@cmake --build build/host-tsan -j $(JOBS) --target zrkq_tsan_tests

check-tsan: build-tsan
	@cd build/host-tsan && ctest --output-on-failure -j $(JOBS)

# Every harness once over its checked-in corpus: a regression run of a few seconds.
check-fuzz: build-fuzz
	@cd build/fuzz && ctest --output-on-failure -j $(JOBS)

# Each harness for FUZZ_SECONDS (FUZZ_HARNESSES: a subset; FUZZ_PARALLEL: up to 3 at
# once), then executions and coverage per harness; findings under build/fuzz/fuzz-work.
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES ?=
fuzz: build-fuzz
	@./fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

# Host tests (ASan/UBSan; with them the layering check of dev/check_layers.py), the
# threaded code under ThreadSanitizer, the fuzz harnesses over their corpora, the win64
# tests under wine64, then the i686 tests under WoW64; with them make format-check and
# make lint (CHECK_FORMAT=0 and CHECK_LINT=0 leave them out).
CHECK_LINT ?= 1
CHECK_FORMAT ?= 1
# Every set runs even when one before it failed, so one run shows every failure; the
# last line names the sets that failed, and make check then exits 1.
check: deps
	@failed=; \
	sets="check-host check-tsan"; \
	[ "$(CHECK_FORMAT)" = 1 ] && sets="$$sets format-check"; \
	[ "$(CHECK_LINT)" = 1 ] && sets="$$sets lint"; \
	for set in $$sets check-fuzz check-deb check-win64 check-win32; do \
	  $(MAKE) --no-print-directory $$set || failed="$$failed $$set"; \
	done; \
	if [ -n "$$failed" ]; then echo "make check: FAILED:$$failed"; exit 1; fi

# zrkqadmin for Linux users: optimised, without sanitizers (preset host-release; the tests
# keep the sanitizer build of build/host). deb packages it with its manual page (CPack,
# help2man): build/host-release/deb/zrkqadmin_<version>_<arch>.deb, installing to
# /usr/bin. check-deb installs and removes that package in a temporary root (never the
# system's) and runs its zrkqadmin --version.
zrkqadmin: deps build/host-release/CMakeCache.txt
	@cmake --build build/host-release -j $(JOBS) --target zrkqadmin

deb: zrkqadmin
	@cmake --build build/host-release -j $(JOBS) --target zrkq_manpage
	@rm -rf build/host-release/deb
	@cd build/host-release && cpack -G DEB -B deb >/dev/null
	@ls build/host-release/deb/*.deb

check-deb: deb
	@./tests/package/deb_test.sh build/host-release/deb/zrkqadmin_*.deb

# The start times (bench/start_time.sh) are those of the win64 build's ZRCON64.exe and
# zrkqadmin.exe under wine64, against the empty reference programs of the same build.
BENCH_WIN64_TARGETS := ZRCON64 zrkqadmin zrkq_start_reference zrkq_start_reference_console
bench: deps build/host-release/CMakeCache.txt build/win64/CMakeCache.txt
	@cmake -S . -B build/host-release -DZRKQ_BENCH=ON >/dev/null
	@cmake --build build/host-release -j $(JOBS) --target zrkq_bench zrkq_bench_memory zrkq_bench_input zrkq_bench_spawn zrkq_bench_start_reference zrkqadmin zrkq_bench_log_decode zrkq_bench_service
	@cmake --build build/win64 -j $(JOBS) --target $(BENCH_WIN64_TARGETS)
	@./bench/run.sh build/host-release build/win64

# The zrkqadmin walk-through, then the tool as it ships (demo/demo_tool.sh): the i686
# ZRKQConfirmConnect.exe from the win32 build's install layout, under WoW64, with the
# x86_64 helper of the win64 build; screenshots of the selection dialog, the progress
# form and the outcome message go to build/demo/. DEMO_HOST, DEMO_WIN64 and DEMO_WIN32
# name other configured build folders of the host, win64 and win32 presets (the win32
# one takes its helper and x86_64 doubles from the win64 build it was configured with).
# DEMO_TOOL=build/win64 (a win64 build folder) runs the tool part with that build's
# x86_64 tool under wine64 instead, to try the demo on a machine that runs no 32-bit
# code; by default it is the i686 tool of DEMO_WIN32, as it ships.
DEMO_HOST ?= build/host
DEMO_WIN64 ?= build/win64
DEMO_WIN32 ?= build/win32
DEMO_TOOL ?= $(DEMO_WIN32)
DEMO_WIN64_TARGETS := ZRCON64 zrkq_install_doubles
DEMO_WIN32_TARGETS := zrkq_stage zrkq_install_doubles zrkq_test_windriver

demo: deps $(DEMO_HOST)/CMakeCache.txt $(DEMO_WIN64)/CMakeCache.txt $(DEMO_WIN32)/CMakeCache.txt
	@cmake --build $(DEMO_HOST) -j $(JOBS)
	@./demo/demo.sh $(DEMO_HOST)/tools/zrkqadmin
	@echo; echo "Building the tool (win32, with the win64 helper) ..."
	@cmake --build $(DEMO_WIN64) -j $(JOBS) --target $(DEMO_WIN64_TARGETS) >/dev/null
	@cmake --build $(DEMO_TOOL) -j $(JOBS) --target $(DEMO_WIN32_TARGETS) >/dev/null
	@./demo/demo_tool.sh $(DEMO_HOST)/tools/zrkqadmin $(DEMO_TOOL) build/demo

# The MSI of the shipping layout: build/msi/ZRKQConfirmConnect-<version>.msi (wixl), with
# the deployment values of the builds' CMake caches. SETTINGS and CLIENT_SETTINGS name the
# deployment's Setting.ini and Settings_Client.xml (zrkqadmin settings-ini --out,
# client-settings --out), checked against this build's keys first; left out when not
# given. MSI_VERSION overrides the product version (default: the project's version).
# MSI_CONTACT, MSI_HELP_LINK and MSI_ABOUT_URL are the uninstall entry's Contact, HelpLink
# and URLInfoAbout (Apps & features: support information), left out when not given.
SETTINGS ?=
CLIENT_SETTINGS ?=
MSI_VERSION ?=
MSI_CONTACT ?=
MSI_HELP_LINK ?=
MSI_ABOUT_URL ?=
msi: build-win32
	@./installer/make_msi.py --stage build/win32/stage --admin build/host/tools/zrkqadmin --out-dir build/msi \
	  $(if $(SETTINGS),--settings "$(SETTINGS)") $(if $(CLIENT_SETTINGS),--client-settings "$(CLIENT_SETTINGS)") \
	  $(if $(MSI_VERSION),--version "$(MSI_VERSION)") \
	  $(if $(MSI_CONTACT),--contact "$(MSI_CONTACT)") $(if $(MSI_HELP_LINK),--help-link "$(MSI_HELP_LINK)") \
	  $(if $(MSI_ABOUT_URL),--about-url "$(MSI_ABOUT_URL)")

# The C++ style of .clang-format (clang-format 14): format rewrites every *.cpp and *.h
# that git knows; format-check changes nothing and fails naming each file that format
# would change, with the number of its lines.
format:
	@./dev/format.py --apply

format-check:
	@./dev/format.py --check --jobs $(JOBS)

# clang-tidy with the checks of .clang-tidy over the host build's compile_commands.json
# (the host preset writes it; an older build folder is configured again to write it).
# Fails on any finding; LINT_FLAGS passes options to dev/lint.py (e.g. --summary).
LINT_FLAGS ?=
lint: deps build/host/CMakeCache.txt
	@[ -f build/host/compile_commands.json ] || cmake -DCMAKE_EXPORT_COMPILE_COMMANDS=ON build/host >/dev/null
	@./dev/lint.py --build build/host --jobs $(JOBS) $(LINT_FLAGS)

clean:
	rm -rf build
