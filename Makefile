# make demo: install what is missing, build the liqcnv command, liquidate the demo convenio.
# make test: install what is missing, build everything, run every test (SQLite and a private
#            PostgreSQL server).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build configure test demo sanitize bench clean format

all: build

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test:
	scripts/install-packages.sh test
	$(MAKE) build
	scripts/with-postgres.sh ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DLIQCNV_SANITIZE=ON"

# The liquidation of a generated convenio against the floor program, on SQLite and on a private
# PostgreSQL server (see bench/README.md).
BENCH_ARGS ?= --sizes 1000,10000,100000,200000 --pg-sizes 1000,10000 --pairs 3 --large-pairs 1
BENCH_ALL_ARGS ?= --all 8 --jobs 4 --employees 5000 --concepts 24
bench:
	scripts/install-packages.sh test
	$(MAKE) build
	scripts/with-postgres.sh sh -c '$(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_ARGS) && \
	  $(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_ALL_ARGS)'

# Only the command: the demo needs no test program.
demo:
	scripts/install-packages.sh demo
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target liqcnv_cli
	mkdir -p demo
	cd demo && $(abspath $(BUILD))/liqcnv demo --force

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build build-asan demo
