# make demo: build, then liquidate a convenio of an embedded SQLite demo database.
# make test: build, then run every test (SQLite and a private PostgreSQL server).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build test demo sanitize bench clean format

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/with-postgres.sh ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DLIQCNV_SANITIZE=ON"

# The liquidation of a generated convenio against the floor program, on SQLite and on a private
# PostgreSQL server (see bench/README.md).
BENCH_ARGS ?= --employees 10000 --concepts 24
bench: build
	scripts/with-postgres.sh $(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_ARGS)

demo: build
	scripts/demo.sh $(BUILD)/liqcnv

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build build-asan
