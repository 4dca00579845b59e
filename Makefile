# make demo: install what is missing, build the liqcnv command, liquidate the demo convenio.
# make test: install what is missing, build everything, run every test (SQLite and a private
#            PostgreSQL server).
# make install [PREFIX=dir]: build, then install under the prefix (default /usr/local; DESTDIR
#            honoured): bin/liqcnv, the library and headers, the CMake package, liqcnv.pc, the
#            man page and the documentation.
# make package: build, then the Debian packages liqcnv and liqcnv-dev in $(BUILD)/.
# make messages: merge the messages marked in the sources into po/*.po (docs/messages.md).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build configure test demo demo-html sanitize bench install package messages clean format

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
# PostgreSQL server, and the import of a client's file against the databases' own loaders (see
# bench/README.md).
BENCH_ARGS ?= --sizes 1000,10000,100000,200000 --pg-sizes 1000,10000 --pairs 3 --large-pairs 1
BENCH_ALL_ARGS ?= --all 8 --jobs 4 --employees 5000 --concepts 24
BENCH_HOSTS_ARGS ?= --all 24 --hosts 3 --jobs 2 --employees 2000 --concepts 24
BENCH_IMPORT_ARGS ?= --import 10000,1000000 --xlsx-rows 100000 --pairs 3
bench:
	scripts/install-packages.sh test
	$(MAKE) build
	scripts/with-postgres.sh sh -c '$(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_ARGS) && \
	  $(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_ALL_ARGS) && \
	  $(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_HOSTS_ARGS) && \
	  $(BUILD)/bench_bench --liqcnv $(BUILD)/liqcnv $(BENCH_IMPORT_ARGS)'

install:
	scripts/install-packages.sh install
	$(MAKE) build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

package:
	scripts/install-packages.sh package
	$(MAKE) build
	cd $(BUILD) && cpack

# Only the command: the demo needs no test program.
demo:
	scripts/install-packages.sh demo
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target liqcnv_cli
	mkdir -p demo
	cd demo && $(abspath $(BUILD))/liqcnv demo --force
	@echo
	@echo "Review it in a browser: $(BUILD)/liqcnv serve --db demo/demo.db (it prints the address to open)"

# The demo's page as a person sees it, taken in headless Chromium: a screenshot
# (demo/demo.png) and the page printed as its style sheet asks, A4 landscape (demo/demo.pdf).
demo-html: demo
	scripts/install-packages.sh test
	/usr/bin/python3 tests/report_forms/page_check.py demo/demo.html \
	  --screenshot demo/demo.png --pdf demo/demo.pdf >/dev/null
	@echo "Screenshot demo/demo.png, printed page demo/demo.pdf"

messages:
	scripts/messages.sh update

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build build-asan demo
