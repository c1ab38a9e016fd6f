# Zarvio: the user-facing targets. `make run` and `make test` install what they need first.

# Every Debian package the build, the tests, the benchmarks and the tuner need.
PACKAGES := build-essential cmake ninja-build pkg-config git \
            googletest libgtest-dev libbenchmark-dev \
            qt6-base-dev qt6-svg-dev libxkbcommon-dev libxcb1-dev fonts-dejavu-core \
            librtaudio-dev libpulse-dev libasound2-dev libsndfile1-dev libsamplerate0-dev libsoxr-dev \
            pulseaudio pulseaudio-utils jackd1 libjack-dev \
            xvfb x11-utils xdotool openbox \
            clang-14 libclang-rt-14-dev clang-format \
            libfftw3-dev libkissfft-dev libaubio-dev aubio-tools python3 \
            debhelper lintian appstream desktop-file-utils man-db bash-completion

JOBS ?= $(shell nproc)
BUILD := build
TEST_BUILD := build-test
BENCH_BUILD := build-bench

.PHONY: deps build run test bench clean format format-check

# $(call install-missing,PACKAGES,WHAT): installs those of the Debian packages that are not
# installed yet, non-interactively (through sudo when not root), saying "WHAT:" and their names.
define install-missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "$(2):$$missing"; \
	  sudo=""; [ "$$(id -u)" -ne 0 ] && sudo=sudo; \
	  $$sudo apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES),Installing)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNER_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./tools/run.sh $(BUILD)

# A separate build with AddressSanitizer and UndefinedBehaviorSanitizer, then one with
# ThreadSanitizer of the threading and sound-device tests and of the desktop program driven by
# the end-to-end tests (only the targets they need; a server of their own, since the null sinks
# they add would take the device tests' sound); any failure or report fails. Both run
# beside a private PulseAudio server (tests/system/pulse/with-pulseaudio.sh), so the device tests use a
# real one.
# First the Release build that `make run` makes, with warnings as errors (the optimiser's own,
# such as -Warray-bounds and -Wrestrict, show only there), in a folder of its own so that `make
# run`'s build keeps its settings.
# Every test run goes on when one before it failed (the builds do not), writes its results as
# JUnit (build-test/test-results.xml, build-tsan/test-results-*.xml) or, for the fuzz smoke, a
# log (build-fuzz/fuzz-run.log), and the last line adds them all up:
# "make test: N passed, N failed, N skipped (...)"; it fails when any test did.
TSAN_BUILD := build-tsan
RELEASE_CHECK_BUILD := build-release-check
TEST_RESULTS := $(TEST_BUILD)/test-results.xml
TSAN_RESULTS := $(TSAN_BUILD)/test-results-threads.xml
E2E_RESULTS := $(TSAN_BUILD)/test-results-e2e.xml
FUZZ_LOG = $(FUZZ_BUILD)/fuzz-run.log
test: deps format-check
	@rm -f $(TEST_RESULTS) $(TSAN_RESULTS) $(E2E_RESULTS) $(FUZZ_LOG)
	cmake -S . -B $(RELEASE_CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNER_BUILD_TESTS=OFF -DTUNER_WERROR=ON
	cmake --build $(RELEASE_CHECK_BUILD) -j $(JOBS)
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNER_SANITIZE=ON -DTUNER_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	-cd $(TEST_BUILD) && ../tests/system/pulse/with-pulseaudio.sh ctest --output-on-failure -j $(JOBS) --timeout 600 --output-junit $(CURDIR)/$(TEST_RESULTS)
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNER_TSAN=ON -DTUNER_SANITIZE=OFF -DTUNER_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target audio_thread_tests platform_device_tests \
	    platform_sound_library_tests zarvio e2e_tests shell_server_tests
	-cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ../tests/system/pulse/with-pulseaudio.sh ctest --output-on-failure -j $(JOBS) --timeout 600 -L 'threads|devices' --output-junit $(CURDIR)/$(TSAN_RESULTS)
	-cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ../tests/system/pulse/with-pulseaudio.sh ctest --output-on-failure -j $(JOBS) --timeout 600 -L e2e --output-junit $(CURDIR)/$(E2E_RESULTS)
	-$(MAKE) fuzz-smoke
	@python3 tools/test_summary.py "sanitizers=$(TEST_RESULTS)" "ThreadSanitizer=$(TSAN_RESULTS)" \
	    "ThreadSanitizer e2e=$(E2E_RESULTS)" "fuzz smoke=$(FUZZ_LOG)"

# The Debian package, built from a copy of the tree (the files git knows, committed or not) in
# $(DEB_BUILD), where dpkg-buildpackage leaves zarvio_<version>_<arch>.deb beside the copy.
DEB_BUILD := build-deb
.PHONY: deb package-test
deb: deps
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/zarvio
	git ls-files -z --cached --others --exclude-standard | \
	    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C $(DEB_BUILD)/zarvio
	cd $(DEB_BUILD)/zarvio && DEB_BUILD_OPTIONS=parallel=$(JOBS) dpkg-buildpackage -us -uc -b

# The package inspected (its files, lintian), installed on this machine, tried and removed
# again, leaving nothing behind (root, or sudo).
package-test: deb
	tools/package_test.sh $(DEB_BUILD)

# 24 simulated hours of looped audio through the engine (tests/system/soak), in the sanitizer build.
SOAK_HOURS ?= 24
.PHONY: soak
soak: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNER_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS) --target soak_tests
	cd $(TEST_BUILD) && ZARVIO_SOAK_HOURS=$(SOAK_HOURS) ctest -L soak -V --timeout 7200

# lingot is the live yardstick of the bench only (tools/live_cpu.py), not a need of the tuner's.
BENCH_PACKAGES := lingot
.PHONY: bench-deps
bench-deps: deps
	$(call install-missing,$(BENCH_PACKAGES),Installing for the bench)

bench: bench-deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNER_BUILD_TESTS=OFF -DTUNER_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./tools/bench_report.sh $(BENCH_BUILD)

# How the tuner hears quiet playing at 0 dB and with the automatic sensitivity: renders sampled
# instruments, plucks, silence and noise (tools/make_quiet_recordings.py, into
# $(BUILD)/quiet-recordings) and prints the table of tools/sensitivity_eval.py. Its packages are
# the evaluation's own, not a need of the tuner's.
EVAL_PACKAGES := fluidsynth fluid-soundfont-gm sox
.PHONY: sensitivity
sensitivity: deps
	$(call install-missing,$(EVAL_PACKAGES),Installing for the evaluation)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNER_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target zarvio-analyze
	./tools/make_quiet_recordings.py $(BUILD)/quiet-recordings
	./tools/sensitivity_eval.py $(BUILD)/programs/analyze/zarvio-analyze $(BUILD)/quiet-recordings

# libFuzzer targets (tests/fuzz) in their own clang build, each run for FUZZ_SECONDS side by side
# from the committed seeds; new inputs and crashes go to $(FUZZ_BUILD)/fuzz-runs/<target>/.
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz fuzz-smoke

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DTUNER_FUZZ=ON -DTUNER_BUILD_SHELL=OFF -DTUNER_BUILD_TESTS=OFF -DTUNER_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) > $(FUZZ_LOG) 2>&1; status=$$?; cat $(FUZZ_LOG); exit $$status

# Ten seconds each, as part of make test.
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=10

# Every C++ source laid out as .clang-format says; `make format` rewrites them so, `make test`
# refuses a tree that is not.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.cc' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' \) -print)
format: deps
	clang-format -i $(CXX_SOURCES)
format-check: deps
	@clang-format --dry-run -Werror $(CXX_SOURCES) || { echo "The sources above are not laid out as .clang-format says: run make format."; exit 1; }

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(RELEASE_CHECK_BUILD) \
	    $(DEB_BUILD)
