# netid's front door: a thin wrapper around CMake and CTest.
#
#   make run          build, then write interfaces.txt in the current directory
#   make test         build, then run every test through CTest
#   make test-windows cross-build for 32-bit Windows and test under Wine
#                     (sets up a toolchain once; see tools/windows-cross)
#   make bench        build a release netid and measure it (as root; see bench/run)
#   make clean        remove the build directories
#
# QT=5 builds against Qt 5.15 instead of Qt 6. SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, in a directory of its
# own. Packages that are missing are installed with apt-get when run as
# root; otherwise the command is printed.

QT ?= 6
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
BUILD_DIR ?= build/qt$(QT)$(if $(SANITIZE),-sanitize)
CMAKE_OPTIONS := -DNETID_QT=$(QT) -DNETID_WERROR=ON -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	-DNETID_SANITIZE=$(if $(SANITIZE),ON,OFF)

ifeq ($(QT),5)
QT_PACKAGES := qtbase5-dev
else ifeq ($(QT),6)
QT_PACKAGES := qt6-base-dev
else
$(error QT must be 5 or 6, not '$(QT)')
endif
# Building, and the tools the tests compare netid's report with or run it
# under (ip, setpriv).
PACKAGES := cmake g++ make $(QT_PACKAGES) iproute2 util-linux

BENCH_DIR := build/qt$(QT)-release
BENCH_PACKAGES := $(PACKAGES) gcc hyperfine valgrind time

.PHONY: all build run test test-windows bench packages clean

all: build

packages:
	@sh tools/ensure-packages $(PACKAGES)

build: packages
	cmake -S . -B $(BUILD_DIR) $(CMAKE_OPTIONS)
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(BUILD_DIR)/netid

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

test-windows:
	JOBS=$(JOBS) bash tools/windows-cross

bench:
	@sh tools/ensure-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_DIR) -DNETID_QT=$(QT) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BENCH_DIR) --parallel $(JOBS)
	cc -O2 -Wall -Wextra -o $(BENCH_DIR)/floor bench/floor.c -lresolv
	bench/run $(BENCH_DIR)/netid $(BENCH_DIR)/floor

clean:
	rm -rf build
