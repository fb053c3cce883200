# netid's front door: a thin wrapper around CMake and CTest.
#
#   make run          build, then write interfaces.txt in the current directory
#   make test         build, then run every test through CTest
#   make test-windows cross-build for 32-bit Windows and test under Wine
#                     (sets up a toolchain once; see tools/windows-cross)
#   make bench        build a release netid and measure it (as root; see bench/run)
#   make test-distros make test from a clone of HEAD in fresh Debian 11 and 13
#                     roots, on each Qt line they have (as root; tools/test-distros)
#   make dist-windows dist/netid-VERSION-windows-x86.zip and dist/SHA256SUMS
#                     (SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASS_FILE=f]
#                     Authenticode-signs netid.exe; see tools/dist-windows)
#   make test-dist-windows  the zip as its recipient uses it, signing, and a
#                     second zip from the same commit
#   make dist-deb     dist/netid_VERSION_amd64.deb for this Debian release on its
#                     shared Qt, lintian- and hardening-checked (tools/dist-deb)
#   make test-dist-deb  that deb installed with apt-get, run and purged in a
#                     fresh root of this release (as root; tests/dist/deb-install.sh)
#   make dist-linux-static  dist/netid-VERSION-linux-x86_64.tar.gz: netid with a
#                     static Qt, built in a Debian 11 root for glibc 2.31 and later
#                     (as root; tools/dist-linux-static)
#   make test-dist-linux-static  that tarball's netid in fresh Debian 11, 12
#                     and 13 roots without Qt (as root; tests/dist/linux-static.sh)
#   make dist-linux   both Linux artefacts (dist-deb, dist-linux-static)
#   make dist         every release bundle (dist-windows, dist-linux)
#   make clean        remove the build directories
#
# netid builds against Qt 6 where the package archive has it, else Qt 5.15
# (tools/qt-line); QT=5 or QT=6 chooses. SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, in a directory of its
# own. Packages that are missing are installed with apt-get when run as
# root; otherwise the command is printed.

# The Qt line is worked out the first time a target needs it, and once.
ifeq ($(origin QT),undefined)
QT = $(eval QT := $(shell sh tools/qt-line))$(QT)
else ifeq ($(filter 5 6,$(QT)),)
$(error QT must be 5 or 6, not '$(QT)')
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
BUILD_DIR ?= build/qt$(QT)$(if $(SANITIZE),-sanitize)
CMAKE_OPTIONS = -DNETID_QT=$(QT) -DNETID_WERROR=ON -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	-DNETID_SANITIZE=$(if $(SANITIZE),ON,OFF)

QT_PACKAGES_5 := qtbase5-dev
QT_PACKAGES_6 := qt6-base-dev
# Building, and the tools the tests compare netid's report with or run it
# under (ip, setpriv).
PACKAGES = cmake g++ make $(QT_PACKAGES_$(QT)) iproute2 util-linux

NETID_VERSION := $(shell sh tools/version)

BENCH_DIR = build/qt$(QT)-release
BENCH_PACKAGES = $(PACKAGES) gcc hyperfine valgrind time gnuplot-nox
# The self-contained netid (tools/linux-static/build), measured too when
# it has been built.
STATIC_NETID ?= build/linux-static/netid

.PHONY: all build run test test-windows test-distros bench packages clean \
	dist dist-windows test-dist-windows dist-linux test-dist-linux dist-deb test-dist-deb \
	dist-linux-static test-dist-linux-static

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

test-distros:
	sh tools/test-distros

dist: dist-windows dist-linux

dist-windows:
	JOBS=$(JOBS) SIGN_CERT='$(SIGN_CERT)' SIGN_KEY='$(SIGN_KEY)' SIGN_PASS_FILE='$(SIGN_PASS_FILE)' \
		SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' sh tools/dist-windows

test-dist-windows: dist-windows
	@sh tools/ensure-packages unzip openssl osslsigncode
	sh tests/dist/windows-zip.sh dist/netid-$(NETID_VERSION)-windows-x86.zip $(NETID_VERSION) LICENSE
	sh tests/dist/windows-signing.sh build/windows-dist/netid.exe
	sh tests/dist/windows-zip-reproducible.sh dist/netid-$(NETID_VERSION)-windows-x86.zip

# The Debian package is part of the Linux release.
dist-linux: dist-deb
test-dist-linux: test-dist-deb

dist-deb:
	JOBS=$(JOBS) sh tools/dist-deb

test-dist-deb: dist-deb
	sh tests/dist/deb-install.sh dist/netid_$(NETID_VERSION)_amd64.deb

# The self-contained netid is part of the Linux release too. Its check
# compares with tests/expected_report of the host build.
dist-linux: dist-linux-static
test-dist-linux: test-dist-linux-static

dist-linux-static:
	JOBS=$(JOBS) sh tools/dist-linux-static

test-dist-linux-static: dist-linux-static build
	sh tests/dist/linux-static.sh dist/netid-$(NETID_VERSION)-linux-x86_64.tar.gz \
		$(BUILD_DIR)/tests/expected_report

bench:
	@sh tools/ensure-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_DIR) -DNETID_QT=$(QT) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BENCH_DIR) --parallel $(JOBS)
	cc -O2 -Wall -Wextra -o $(BENCH_DIR)/floor bench/floor.c -lresolv
	@[ -x $(STATIC_NETID) ] || echo "bench: no $(STATIC_NETID) (tools/linux-static/build makes it): measuring without it"
	bench/run $(BENCH_DIR)/netid $(BENCH_DIR)/floor $(wildcard $(STATIC_NETID)) > $(BENCH_DIR)/results.csv
	cp $(BENCH_DIR)/results.csv bench/results.csv
	gnuplot -e "results='bench/results.csv'" bench/wall-time.gp > bench/wall-time.svg
	sh bench/summary bench/results.csv

clean:
	rm -rf build
