# Korvani Trade: `make run` starts everything, `make test` runs every test layer.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=
# Lets ccache reuse objects between checkouts in different folders (CI clones anew).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps web host build test run bench fuzz format clean package

all: build

deps:
	@scripts/install-deps.sh

web: deps
	cd web && npm run build

host: web
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

build: host

test: build
	@scripts/test.sh $(BUILD)

# Debian packages of the desktop program and the cloud service, from this build, in $(BUILD)/packages.
package: build
	@scripts/package.sh $(BUILD)

run: build
	@scripts/run.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

fuzz: deps
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKORVANI_WITH_FUZZERS=ON -DKORVANI_WITH_WINDOW=OFF >/dev/null
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target korvani_fuzzers
	scripts/run-fuzzers.sh $(BUILD)-fuzz 30

format:
	git ls-files '*.cpp' '*.hpp' '*.cc' '*.h' | xargs -r clang-format -i
	cd web && npx prettier --write .

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz web/dist
