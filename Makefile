# Two entry points: `make run` and `make test`. Each installs what is missing
# on a fresh Debian 12 machine (and says nothing when nothing is), then
# configures, builds and tests through the CMake presets of
# CMakePresets.json, which hold every build configuration. scripts/build.sh
# configures a folder again whenever the presets change.
#
# A new goal: its Debian packages in DEPS_<goal>, `deps` as its first
# prerequisite; `deps` checks the packages of all goals named on the command
# line in one pass.
SHELL := /bin/bash
.DEFAULT_GOAL := run
# One build at a time: each uses every processor already (ninja -j).
.NOTPARALLEL:

JOBS ?= $(shell nproc)
BUILD := scripts/build.sh

BUILD_DEPS := cmake ninja-build g++ pkg-config python3 libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev \
	libspdlog-dev zlib1g-dev libbrotli-dev libzstd-dev libcurl4-openssl-dev libsodium-dev libzip-dev \
	libwebkit2gtk-4.1-dev libgtk-3-dev libgtest-dev libgmock-dev libbenchmark-dev
RUN_DEPS := xvfb xauth python3 dbus-daemon
TEST_DEPS := clang-format g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 minisign zstd zip curl xdotool \
	dpkg-dev autoconf automake libtool make nsis desktop-file-utils lintian appstream libglib2.0-bin python3-gi \
	python3-jsonschema python3-yaml ntfs-3g
BENCH_DEPS := wrk nginx-light xvfb python3 curl dbus-daemon minisign procps python3-gi gir1.2-webkit2-4.1 linux-perf
DIST_DEPS := minisign zip python3
# libFuzzer needs Clang; Clang 16 is the first of Debian 12's that builds
# this code (cmake/fuzz.cmake says why).
FUZZ_DEPS := clang-16 libclang-rt-16-dev
LINT_DEPS := clang-tidy-19 python3

DEPS_run := $(BUILD_DEPS) $(RUN_DEPS)
DEPS_test := $(BUILD_DEPS) $(RUN_DEPS) $(TEST_DEPS) $(FUZZ_DEPS)
DEPS_quick := $(BUILD_DEPS)
DEPS_dev := $(BUILD_DEPS)
DEPS_release := $(BUILD_DEPS)
DEPS_windows := $(BUILD_DEPS) $(TEST_DEPS)
DEPS_asan := $(BUILD_DEPS)
DEPS_tsan := $(BUILD_DEPS)
DEPS_fuzz := $(BUILD_DEPS) $(FUZZ_DEPS)
DEPS_lint := $(BUILD_DEPS) $(LINT_DEPS)
DEPS_format := clang-format
DEPS_check-format := clang-format
DEPS_bench := $(BUILD_DEPS) $(BENCH_DEPS) $(FUZZ_DEPS)
DEPS_dist := $(BUILD_DEPS) $(DIST_DEPS)
DEPS_dist-windows := $(BUILD_DEPS) $(TEST_DEPS) $(DIST_DEPS) nsis
DEPS_deb := $(BUILD_DEPS) dpkg-dev binutils
# The goals that build a Linux folder, and with it the Stream Deck plug-in.
PLUGIN_GOALS := run test quick dev release lint bench dist dist-windows deb

GOALS := $(or $(MAKECMDGOALS),$(.DEFAULT_GOAL))

# make dist: the release's version (the program's own, from its embedded
# configuration), its notes, where the archive will be downloaded from, and
# the minisign secret key that signs it.
DIST_DIR := build/dist
DIST_VERSION ?= $(shell sed -n 's/^ *\.version = "\([^"]*\)",/\1/p' config/embedded_config.cpp)
DIST_NOTES ?=
UPDATE_HOST ?= releases.tarnwick.example
DIST_URL ?= https://$(UPDATE_HOST)/tarnwick/tarnwick-$(DIST_VERSION)-linux-x86_64.zip
DIST_WINDOWS_URL ?= https://$(UPDATE_HOST)/tarnwick/tarnwick-$(DIST_VERSION)-windows-x86_64.zip
MINISIGN_KEY ?= $(HOME)/.minisign/minisign.key

.PHONY: deps run test check-format quick dev release windows asan tsan fuzz lint format bench dist dist-windows deb clean

# Installs the Debian packages of the goals asked for that are not installed
# yet, in one apt-get run; then the plug-in's npm packages, exactly as
# plugin/package-lock.json lists them, when node_modules is missing or older
# than the lock file. Stream Deck runs the plug-in on Node.js 20, and the
# build bundles it with the machine's Node.js 20 or newer.
deps:
	@missing=""; for p in $(sort $(foreach goal,$(GOALS),$(DEPS_$(goal)))); do \
		dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		export DEBIAN_FRONTEND=noninteractive; \
		apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing >/dev/null || exit 1; \
	fi
ifneq ($(filter $(PLUGIN_GOALS),$(GOALS)),)
	@node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' 2>/dev/null || \
		{ echo "The Stream Deck plug-in needs Node.js 20 or newer (node and npm on the PATH)" >&2; exit 1; }
	@if [ ! -f plugin/node_modules/.package-lock.json ] || \
		[ plugin/package-lock.json -nt plugin/node_modules/.package-lock.json ]; then \
		echo "Installing the Stream Deck plug-in's packages (npm ci)"; \
		cd plugin && npm ci --no-audit --no-fund --loglevel=error >/dev/null || exit 1; \
	fi
endif

# One build folder each, through the build preset of the same name.
dev release windows asan tsan fuzz: deps
	@$(BUILD) $@ -j $(JOBS)

# The program alone (not its tests and benchmarks), on the demo page.
run: deps
	@$(BUILD) program -j $(JOBS)
	@scripts/run-dev.sh build/dev/tarnwick

# Everything: the format check, then every build and every test (unit,
# integration, end-to-end and plug-in tests, the Windows tests, program and
# installer under wine, the sanitizer runs, the fuzz targets briefly, the
# validators and the install of the Debian package) in one CTest run of
# build/dev. The test builds are made here one after another;
# the CTest run builds each again first (nothing left to do by then), so
# that `ctest -L asan` alone never runs binaries older than the sources.
test: deps check-format dev windows asan tsan fuzz deb
	@ctest --preset dev -j $(JOBS)

check-format: deps
	@scripts/check-format.sh

# The quick loop while working: the development build, then the unit and
# integration tests only.
quick: deps dev
	@ctest --preset quick -j $(JOBS)

# The static checks of .clang-tidy over the development build's sources.
lint: deps dev
	@scripts/lint.sh build/dev

# Formats every tracked C and C++ file as .clang-format says (make test
# checks that nothing is left to format).
format: deps
	@scripts/check-format.sh --fix

bench: deps dev
	@[ -n "$(SKIP_FUZZ)" ] || $(BUILD) fuzz -j $(JOBS)
	@FUZZ_BUILD=build/fuzz bench/run.sh build/dev

# The Linux release: the program's folder (the executable, its web-process
# module in web-extension/, and _up_/, with install.sh and the desktop entry
# and icons it places for a user-local install) packed, signed and described
# in latest.json, and the plug-in as the Stream Deck store takes it
# (com.quenfall.tarnwick.streamDeckPlugin), all in build/dist/.
dist: deps release
	@scripts/stage-linux-release.sh --build build/release --out $(DIST_DIR)/tarnwick
	@scripts/dist.sh --folder $(DIST_DIR)/tarnwick --version "$(DIST_VERSION)" --notes "$(DIST_NOTES)" \
		--url "$(DIST_URL)" --key "$(MINISIGN_KEY)" --out $(DIST_DIR)
	@scripts/plugin-store.sh pack build/release/_up_/streamdeck $(DIST_DIR)

# The Windows release: the release program cross-built in its own folder (no
# tests), with the plug-in folder beside it, made into the installer
# (packaging/windows/tarnwick.nsi); the installer packed, signed and
# described as the windows-x86_64 entry of latest.json, all in build/dist/.
# After `make dist` of the same version, latest.json carries both entries.
dist-windows: deps
	@$(BUILD) windows-release -j $(JOBS)
	@$(BUILD) release-plugin -j $(JOBS)
	@rm -rf $(DIST_DIR)/windows $(DIST_DIR)/windows-installer
	@mkdir -p $(DIST_DIR)/windows/_up_ $(DIST_DIR)/windows-installer
	@cp build/windows-release/tarnwick.exe $(DIST_DIR)/windows/ && \
		cp -r build/release/_up_/streamdeck $(DIST_DIR)/windows/_up_/
	@scripts/make-windows-installer.sh --folder $(DIST_DIR)/windows --version "$(DIST_VERSION)" \
		--out $(DIST_DIR)/windows-installer/tarnwick-$(DIST_VERSION)-installer.exe
	@scripts/dist.sh --platform windows-x86_64 --folder $(DIST_DIR)/windows-installer --version "$(DIST_VERSION)" \
		--notes "$(DIST_NOTES)" --url "$(DIST_WINDOWS_URL)" --key "$(MINISIGN_KEY)" --out $(DIST_DIR)

# The Debian package, build/dist/tarnwick_<version>_amd64.deb (scripts/make-deb.sh).
deb: deps
	@$(BUILD) deb -j $(JOBS)
	@scripts/make-deb.sh --build build/deb --version "$(DIST_VERSION)" --out $(DIST_DIR) >/dev/null

clean:
	rm -rf build
