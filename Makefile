# The two commands of the README: `make run` builds and starts the HoTT edition,
# `make test` builds everything, runs every test and names the test cases that skipped. Both
# install the dependencies first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/hott_zorvik

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	bash scripts/list-skipped-tests.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan
