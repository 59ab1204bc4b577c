# Two commands for users: `make run` and `make test`. See README.md.
MAKEFLAGS += --no-print-directory
BUILD_PACKAGES := cmake make g++ libgtest-dev libgmock-dev
TEST_PACKAGES := $(BUILD_PACKAGES) tmux dosfstools mtools fusefat fuse genisoimage fuseiso sox libasound2 python3 strace acl
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev
BENCH_PACKAGES := $(BUILD_PACKAGES) gcc libbenchmark-dev mawk gawk python3 time strace
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_DIR ?= $(CURDIR)/run
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 30

.PHONY: all build run test bench fuzz valgrind clean install package

all: build

build:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
	@cmake --build build -j$(JOBS) --target descbuild listconv manual_pages

# The example collection is copied into a scratch folder, which becomes
# drive C:, and both programs run there on it.
run: build
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR) && cp -r examples/. $(RUN_DIR)/
	@cd $(RUN_DIR) && env -u DOS_DRIVE_C $(CURDIR)/build/listconv
	@cd $(RUN_DIR) && env -u DOS_DRIVE_C $(CURDIR)/build/descbuild
	@echo
	@echo "Output in $(RUN_DIR):"
	@cd $(RUN_DIR) && find . -name descript.ion -o -name filedirg.001 | sort | sed 's|^\./|  |'

# The layering check first: no include may go up from platform/ to runframe/
# to the programs.
test:
	@tools/check_layers.sh
	@tools/ensure_packages.sh $(TEST_PACKAGES)
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWARNINGS_AS_ERRORS=ON >/dev/null
	@cmake --build build-test -j$(JOBS)
	@cd build-test && ctest --output-on-failure -j$(JOBS) --timeout 300

# The programs (stripped), their manual pages (compressed) and the copyright
# file under $(PREFIX) (DESTDIR is honoured).
install: build
	@cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --install build --strip

# A Debian package in build/, for `apt-get install ./build/dosdesc_*.deb`.
package: build
	@tools/ensure_packages.sh $(PACKAGE_PACKAGES)
	@cd build && cpack -G DEB

# Release build in build-bench/: the micro benchmarks of the hot loops, then
# both programs timed beside awk and Python scripts and beside their floors
# (floor0: the calls no program doing the same job can do without; dd bs=512,
# a bare C rewrite of the same bytes) on large generated inputs (made once,
# kept in build-bench/bench-data/).
bench:
	@tools/ensure_packages.sh $(BENCH_PACKAGES)
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=ON >/dev/null
	@cmake --build build-bench -j$(JOBS) --target descbuild listconv micro_benchmarks bare_rewrite replay_calls floor0
	@build-bench/bench/micro_benchmarks --benchmark_min_time=0.2
	@python3 bench/run_bench.py --build build-bench

# Each *_fuzz.cpp built with libFuzzer and the sanitizers into build-fuzz/,
# then run for FUZZ_SECONDS; a crash leaves its input as build-fuzz/crash-*.
fuzz:
	@tools/ensure_packages.sh clang libclang-rt-dev
	@CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DBUILD_TESTING=OFF -DBUILD_FUZZERS=ON -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build build-fuzz -j$(JOBS) --target fuzzers
	@cd build-fuzz && ctest --output-on-failure -j$(JOBS)

# Both programs of build/ under valgrind on a copy of the examples.
valgrind: build
	@tools/ensure_packages.sh valgrind
	@tools/valgrind_check.sh build

clean:
	rm -rf build build-test build-bench build-fuzz $(RUN_DIR)
