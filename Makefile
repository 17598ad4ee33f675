# The two commands for a fresh machine (both install what they need from Debian's packages):
#   make demo   builds Qovana and starts it in a demo game directory it makes (./demo-game)
#   make test   builds Qovana and runs every test, also under ASan and UBSan, with -Werror,
#               and fails if the tests leave anything in the checkout
#   make bench  release builds, and Qovana's costs beside dialog, whiptail and ls (by hand)
# Building alone never installs packages: `make deps` does that (as root), then
#   make build    builds qova in build/
#   make install  installs it under PREFIX (/usr/local unless given)
#   make deb      builds the Debian package qovana_VERSION_ARCH.deb here and checks it with lintian
#   make fuzz     runs each libFuzzer target for FUZZ_SECONDS (60) in build-fuzz/
BUILD := build
SANITIZE_BUILD := build-sanitize
FORTIFY_BUILD := build-fortify
CLANG_BUILD := build-clang
RELEASE_BUILD := build-release
DEB_BUILD := build-deb
BENCH_BUILD := build-bench
LEAN_BUILD := build-bench-lean
FUZZ_BUILD := build-fuzz
FUZZ_TARGETS := key_decoder_fuzz text_file_fuzz command_parser_fuzz console_render_fuzz archive_layout_fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 3000
PREFIX ?= /usr/local

# Debian's flags for a package build, hardening on (read only where they are used).
DPKG_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags
DEB_CXXFLAGS = $(shell $(DPKG_BUILDFLAGS) --get CPPFLAGS) $(shell $(DPKG_BUILDFLAGS) --get CXXFLAGS)
DEB_LDFLAGS = $(shell $(DPKG_BUILDFLAGS) --get LDFLAGS)

.PHONY: all deps test-deps build demo test gates check-builds fortify-build release-build \
	clang-build deb package-test fuzz-build fuzz fuzz-smoke bench install clean

all: build

deps:
	@tools/install-deps.sh

test-deps:
	@tools/install-deps.sh --test

build:
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)

demo: deps
	@$(MAKE) --no-print-directory build
	tools/make-demo.sh demo-game
	@# Exit status 0 or 1 is one of the program's own endings (1 after Escape or a game); any
	@# other, such as 2 without a terminal, fails the demo.
	tools/run-demo.sh demo-game $(BUILD)

# What git sees in the checkout (untracked files too), sorted; nothing outside a git checkout.
CHECKOUT_STATE = { git rev-parse --is-inside-work-tree >/dev/null 2>&1 && \
  git status --porcelain --untracked-files=all || true; } | LC_ALL=C sort

test: test-deps
	@mkdir -p $(BUILD) && $(CHECKOUT_STATE) > $(BUILD)/checkout-before.txt
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=ON -DQOVA_WERROR=ON
	cmake --build $(BUILD)
	@$(MAKE) --no-print-directory gates
	ctest --test-dir $(BUILD) --output-on-failure -j2
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOVA_SANITIZE=ON -DQOVA_WERROR=ON
	cmake --build $(SANITIZE_BUILD)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j2
	@$(MAKE) --no-print-directory check-builds
	@$(MAKE) --no-print-directory package-test
	@$(MAKE) --no-print-directory fuzz-smoke
	@# Nothing the tests did may stay in the checkout: a file (or a change) git shows now that it
	@# did not show before fails the run. A checkout dirty beforehand is compared with itself.
	@$(CHECKOUT_STATE) > $(BUILD)/checkout-after.txt; \
	  left=$$(LC_ALL=C comm -13 $(BUILD)/checkout-before.txt $(BUILD)/checkout-after.txt); \
	  if [ -n "$$left" ]; then echo "make test left this in the checkout:"; echo "$$left"; exit 1; fi

# The quick checks of the sources themselves: clang-format's layout, no comment line over 100
# columns, every file that keeps state named in the inventory (frame/program_state.h), no
# module including another that includes it back (directly or through others), and clang-tidy
# (.clang-tidy) over what the build compiles, one instance per core.
gates: test-deps
	tools/check-format.sh
	tools/check-comment-width.sh
	tools/check-state-inventory.py
	tools/check-include-cycles.py
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=ON -DQOVA_WERROR=ON
	tools/check-tidy.sh $(BUILD)

# The program and the tests built as a Debian package build compiles them (dpkg-buildflags:
# -O2, _FORTIFY_SOURCE and hardening), the same flags in a Release build (-O3, as a packager
# may choose), and with clang, all with -Werror. They are built only: the tests above have
# run on the same sources.
check-builds: fortify-build release-build clang-build

fortify-build:
	cmake -S . -B $(FORTIFY_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DQOVA_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$(DEB_CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(DEB_LDFLAGS)"
	cmake --build $(FORTIFY_BUILD)

release-build:
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOVA_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$(DEB_CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(DEB_LDFLAGS)"
	cmake --build $(RELEASE_BUILD)

clang-build:
	cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQOVA_WERROR=ON
	cmake --build $(CLANG_BUILD)

# The package: built as Debian builds packages (dpkg-buildflags, prefix /usr, the program in
# /usr/games), no tests, warnings not fatal; lintian must find no error and no warning.
deb:
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
	  -DCMAKE_CXX_FLAGS="$(DEB_CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(DEB_LDFLAGS)"
	cmake --build $(DEB_BUILD)
	rm -f $(DEB_BUILD)/qovana_*.deb qovana_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	mv $(DEB_BUILD)/qovana_*.deb .
	lintian -E --pedantic --fail-on error,warning qovana_*.deb

# The package unpacked into a staging root, its program run in tmux, its manual page opened.
package-test: deb
	tests/package_install_test.sh qovana_*.deb

# The libFuzzer targets (fuzz/), built with clang, coverage, ASan and UBSan.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQOVA_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DQOVA_WERROR=ON
	cmake --build $(FUZZ_BUILD)

# Each target for FUZZ_SECONDS, from the seeds in fuzz/corpus and what its earlier runs found
# (kept in build-fuzz/corpus); a failing input is saved in build-fuzz/.
fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t && \
	  $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

# A short, bounded and repeatable run of each target (part of make test): the seeds, then
# FUZZ_RUNS inputs from a fixed random seed.
fuzz-smoke: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_BUILD)/smoke/$$t && mkdir -p $(FUZZ_BUILD)/smoke/$$t && \
	  if $(FUZZ_BUILD)/fuzz/$$t -runs=$(FUZZ_RUNS) -seed=1 -artifact_prefix=$(FUZZ_BUILD)/$$t- \
	      $(FUZZ_BUILD)/smoke/$$t fuzz/corpus/$$t > $(FUZZ_BUILD)/smoke/$$t.log 2>&1; then \
	    echo "$$t: $(FUZZ_RUNS) runs, no failure"; \
	  else tail -n 40 $(FUZZ_BUILD)/smoke/$$t.log; exit 1; fi; \
	done

# Run by hand, never by CI: it takes a few minutes and needs an otherwise idle machine. Two
# release builds: the normal one and one with the C++ runtime linked in (QOVA_LEAN_LINK).
bench:
	@tools/install-deps.sh --bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQOVA_BENCHMARKS=ON
	cmake --build $(BENCH_BUILD)
	cmake -S . -B $(LEAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQOVA_LEAN_LINK=ON
	cmake --build $(LEAN_BUILD)
	python3 tests/bench/bench.py $(BENCH_BUILD) $(LEAN_BUILD)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FORTIFY_BUILD) $(RELEASE_BUILD) $(CLANG_BUILD) $(DEB_BUILD) \
	  $(FUZZ_BUILD) $(BENCH_BUILD) $(LEAN_BUILD) demo-game qovana_*.deb
