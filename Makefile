# Two entry points: `make run` and `make test`. Each installs what is missing
# on a fresh Debian 12 machine, then configures and builds.
SHELL := /bin/bash
.DEFAULT_GOAL := run

BUILD_DEPS := cmake ninja-build g++ pkg-config libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev \
	libspdlog-dev zlib1g-dev libbrotli-dev libzstd-dev libcurl4-openssl-dev libsodium-dev libzip-dev \
	libwebkit2gtk-4.1-dev libgtk-3-dev libgtest-dev libgmock-dev libbenchmark-dev
RUN_DEPS := xvfb xauth python3 dbus-daemon
TEST_DEPS := clang-format g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 minisign zstd zip curl xdotool \
	dpkg-dev autoconf automake libtool make nsis desktop-file-utils lintian appstream libglib2.0-bin python3-gi
BENCH_DEPS := wrk nginx-light xvfb python3 curl dbus-daemon minisign procps python3-gi gir1.2-webkit2-4.1 linux-perf
DIST_DEPS := minisign zip python3
DIST_WINDOWS_DEPS := nsis
# libFuzzer needs Clang; Clang 16 is the first of Debian 12's that builds
# this code (cmake/fuzz.cmake says why).
FUZZ_DEPS := clang-16 libclang-rt-16-dev
LINT_DEPS := clang-tidy-19 python3

JOBS ?= $(shell nproc)
DEV_DIR := build/dev
RELEASE_DIR := build/release
WIN_DIR := build/windows
WIN_RELEASE_DIR := build/windows-release
ASAN_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_TARGETS := fuzz_records_reader fuzz_connect_request fuzz_content_decoding fuzz_login_query
TSAN_DIR := build/tsan
# The development and test builds stop at the first warning; the release
# build and other users' own configurations do not (a newer compiler may
# warn about more).
WERROR := -DTARNWICK_WERROR=ON
# The test-only builds (Windows, sanitizers, fuzz targets) compile a target's
# files in batches, one compiler run for several files: Boost's headers are
# then read and instantiated once a batch instead of once a file. The
# development build compiles file by file, so that a missing include shows
# there and a change rebuilds little.
UNITY := -DCMAKE_UNITY_BUILD=ON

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

# Installs the named packages that are not installed yet; silent otherwise.
define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		export DEBIAN_FRONTEND=noninteractive; \
		apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing >/dev/null || exit 1; \
	fi
endef

.PHONY: run test quick lint format tsan deps-build deps-run deps-test deps-bench deps-lint deps-dist deps-fuzz deps-plugin \
	dev release windows windows-configure asan fuzz bench dist dist-windows deps-dist-windows windows-release-configure clean

deps-build:
	$(call install_missing,$(BUILD_DEPS))
deps-run:
	$(call install_missing,$(RUN_DEPS))
deps-test:
	$(call install_missing,$(RUN_DEPS) $(TEST_DEPS))
deps-bench:
	$(call install_missing,$(BENCH_DEPS))
deps-dist:
	$(call install_missing,$(DIST_DEPS))
deps-fuzz:
	$(call install_missing,$(FUZZ_DEPS))
deps-lint:
	$(call install_missing,$(LINT_DEPS))
deps-dist-windows:
	$(call install_missing,$(DIST_DEPS) $(DIST_WINDOWS_DEPS))

# The Stream Deck plug-in's npm packages, exactly as plugin/package-lock.json
# lists them: installed when node_modules is missing or older than the lock
# file, silent otherwise. Stream Deck runs the plug-in on Node.js 20, and the
# build bundles it with the machine's Node.js 20 or newer.
deps-plugin:
	@node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' 2>/dev/null || \
		{ echo "The Stream Deck plug-in needs Node.js 20 or newer (node and npm on the PATH)" >&2; exit 1; }
	@if [ ! -f plugin/node_modules/.package-lock.json ] || \
		[ plugin/package-lock.json -nt plugin/node_modules/.package-lock.json ]; then \
		echo "Installing the Stream Deck plug-in's packages (npm ci)"; \
		cd plugin && npm ci --no-audit --no-fund --loglevel=error >/dev/null || exit 1; \
	fi

# Configured again when this Makefile changes, so that a build folder made
# before picks up a changed option.
# The development build's CTest suite also runs the tests of the other test
# builds (wine, sanitizers, fuzz targets), so that one run schedules them all
# side by side.
$(DEV_DIR)/build.ninja: Makefile
	@cmake -S . -B $(DEV_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FLAVOUR=development $(WERROR) \
		-DTARNWICK_WINDOWS_TEST_DIR=$(CURDIR)/$(WIN_DIR) -DTARNWICK_ASAN_TEST_DIR=$(CURDIR)/$(ASAN_DIR) \
		-DTARNWICK_TSAN_TEST_DIR=$(CURDIR)/$(TSAN_DIR) -DTARNWICK_FUZZ_TEST_DIR=$(CURDIR)/$(FUZZ_DIR) >/dev/null
	@touch $@

$(RELEASE_DIR)/build.ninja:
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_FLAVOUR=release \
		-DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null

# The Windows cross-build. Debian has no mingw builds of libzip, zstd, brotli
# or libsodium: the build makes its own from Debian's source, fetched once
# into build/third_party. The folder is configured on every run with all its
# settings, so one configured by an older Makefile takes up new ones.
WIN_SOURCES := libzip libzstd brotli libsodium
# The test build of Windows code is optimised less than a release (-O1, not
# -O3): it compiles in a third less time, and the tests under wine do not
# need the speed. make dist-windows builds its own release folder.
WIN_TEST_OPT := -O1 -DNDEBUG
windows-configure:
	@set -- $$(scripts/fetch-sources.sh build/third_party $(WIN_SOURCES)) && [ $$# -eq 4 ] && \
	cmake -S . -B $(WIN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(WERROR) $(UNITY) \
		-DCMAKE_CXX_FLAGS_RELEASE="$(WIN_TEST_OPT)" -DCMAKE_C_FLAGS_RELEASE="$(WIN_TEST_OPT)" \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
		-DTARNWICK_LIBZIP_SOURCE=$$1 -DTARNWICK_ZSTD_SOURCE=$$2 -DTARNWICK_BROTLI_SOURCE=$$3 \
		-DTARNWICK_SODIUM_SOURCE=$$4 -DTARNWICK_BUILD_BENCH=OFF >/dev/null

# The unit and integration tests again, under AddressSanitizer and
# UndefinedBehaviorSanitizer (the web view does not run under them). The
# sanitizer builds keep line tables only (-g1): enough for their reports'
# stacks, and a good part of the compile time of Boost's templates is
# spent on full debug information.
$(ASAN_DIR)/build.ninja: Makefile
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=address,undefined \
		-DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" \
		-DTARNWICK_BUILD_BENCH=OFF $(WERROR) $(UNITY) >/dev/null
	@touch $@

asan: deps-build $(ASAN_DIR)/build.ninja
	@cmake --build $(ASAN_DIR) -j $(JOBS) --target unit_tests integration_tests

# The libFuzzer targets of tests/fuzz, built by Clang with coverage hooks,
# AddressSanitizer and UndefinedBehaviorSanitizer (assertions kept).
$(FUZZ_DIR)/build.ninja: Makefile
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only" \
		-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only" -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_TESTS=OFF \
		-DTARNWICK_BUILD_BENCH=OFF $(UNITY) >/dev/null
	@touch $@

fuzz: deps-build deps-fuzz $(FUZZ_DIR)/build.ninja
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)

# The unit and integration tests again, under ThreadSanitizer: the server's
# workers, the UI thread, the relay and the updater's tasks meet there.
# -O1, as ThreadSanitizer's authors advise, with line tables (-g1).
$(TSAN_DIR)/build.ninja: Makefile
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=thread \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DTARNWICK_BUILD_BENCH=OFF $(WERROR) $(UNITY) >/dev/null
	@touch $@

tsan: deps-build $(TSAN_DIR)/build.ninja
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target unit_tests integration_tests

dev: deps-build deps-plugin $(DEV_DIR)/build.ninja
	@cmake --build $(DEV_DIR) -j $(JOBS)

release: deps-build deps-plugin $(RELEASE_DIR)/build.ninja
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarnwick

windows: deps-build deps-test
	@$(MAKE) --no-print-directory windows-configure
	@cmake --build $(WIN_DIR) -j $(JOBS)

run: deps-build deps-run
	@$(MAKE) --no-print-directory dev
	@scripts/run-dev.sh $(DEV_DIR)/tarnwick

# Everything: the format check, then every build and every test (the unit,
# integration, end-to-end and plug-in tests, the Windows tests, program and
# installer under wine, the sanitizer runs, the fuzz targets briefly), in one
# CTest run.
test: deps-build deps-test
	@scripts/check-format.sh
	@$(MAKE) --no-print-directory dev
	@$(MAKE) --no-print-directory windows
	@$(MAKE) --no-print-directory asan
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory fuzz
	@scripts/test.sh $(DEV_DIR)

# The quick loop while working: the development build, then the unit and
# integration tests only.
quick: deps-build
	@$(MAKE) --no-print-directory dev
	@scripts/test.sh $(DEV_DIR) -L "^(unit|integration)$$"

# The static checks of .clang-tidy over the development build's sources.
lint: deps-build deps-lint
	@$(MAKE) --no-print-directory dev
	@scripts/lint.sh $(DEV_DIR)

# Formats every tracked C and C++ file as .clang-format says (make test
# checks that nothing is left to format).
format: deps-test
	@scripts/check-format.sh --fix

bench: deps-build deps-bench
	@$(MAKE) --no-print-directory dev
	@[ -n "$(SKIP_FUZZ)" ] || $(MAKE) --no-print-directory fuzz
	@FUZZ_BUILD=$(FUZZ_DIR) bench/run.sh $(DEV_DIR)

# The Linux release: the program's folder (the executable, its web-process
# module in web-extension/, and _up_/) packed, signed and described in
# latest.json, and the plug-in as the Stream Deck store takes it
# (com.quenfall.tarnwick.streamDeckPlugin), all in build/dist/.
dist: deps-build deps-dist
	@$(MAKE) --no-print-directory release
	@rm -rf $(DIST_DIR)/tarnwick && mkdir -p $(DIST_DIR)/tarnwick
	@cp $(RELEASE_DIR)/tarnwick $(DIST_DIR)/tarnwick/ && cp -r $(RELEASE_DIR)/web-extension $(RELEASE_DIR)/_up_ \
		$(DIST_DIR)/tarnwick/
	@scripts/dist.sh --folder $(DIST_DIR)/tarnwick --version "$(DIST_VERSION)" --notes "$(DIST_NOTES)" \
		--url "$(DIST_URL)" --key "$(MINISIGN_KEY)" --out $(DIST_DIR)
	@scripts/plugin-store.sh pack $(RELEASE_DIR)/_up_/streamdeck $(DIST_DIR)

# The Windows release: the release program cross-built in its own folder (no
# tests), with the plug-in folder beside it, made into the installer
# (packaging/windows/tarnwick.nsi); the installer packed, signed and
# described as the windows-x86_64 entry of latest.json, all in build/dist/.
# After `make dist` of the same version, latest.json carries both entries.
windows-release-configure:
	@set -- $$(scripts/fetch-sources.sh build/third_party $(WIN_SOURCES)) && [ $$# -eq 4 ] && \
	cmake -S . -B $(WIN_RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_FLAVOUR=release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
		-DTARNWICK_LIBZIP_SOURCE=$$1 -DTARNWICK_ZSTD_SOURCE=$$2 -DTARNWICK_BROTLI_SOURCE=$$3 \
		-DTARNWICK_SODIUM_SOURCE=$$4 -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null

dist-windows: deps-build deps-test deps-dist-windows deps-plugin $(RELEASE_DIR)/build.ninja
	@$(MAKE) --no-print-directory windows-release-configure
	@cmake --build $(WIN_RELEASE_DIR) -j $(JOBS) --target tarnwick
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target streamdeck_folder
	@rm -rf $(DIST_DIR)/windows $(DIST_DIR)/windows-installer
	@mkdir -p $(DIST_DIR)/windows/_up_ $(DIST_DIR)/windows-installer
	@cp $(WIN_RELEASE_DIR)/tarnwick.exe $(DIST_DIR)/windows/ && cp -r $(RELEASE_DIR)/_up_/streamdeck $(DIST_DIR)/windows/_up_/
	@scripts/make-windows-installer.sh --folder $(DIST_DIR)/windows --version "$(DIST_VERSION)" \
		--out $(DIST_DIR)/windows-installer/tarnwick-$(DIST_VERSION)-installer.exe
	@scripts/dist.sh --platform windows-x86_64 --folder $(DIST_DIR)/windows-installer --version "$(DIST_VERSION)" \
		--notes "$(DIST_NOTES)" --url "$(DIST_WINDOWS_URL)" --key "$(MINISIGN_KEY)" --out $(DIST_DIR)

clean:
	rm -rf build
