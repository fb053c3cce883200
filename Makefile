# A thin wrapper around CMake, CTest and the scripts: doc/hacking.md
# ("Make targets") says what each target runs.

# The Qt line is worked out once, when a target first needs it.
ifeq ($(origin QT),undefined)
QT = $(eval QT := $(shell sh dev/qt-line))$(QT)
else ifeq ($(filter 5 6,$(QT)),)
$(error QT must be 5 or 6, not '$(QT)')
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
BUILD_DIR ?= build/qt$(QT)$(if $(SANITIZE),-sanitize)
CMAKE_OPTIONS = -DNETID_QT=$(QT) -DNETID_WERROR=$(if $(WERROR),ON,OFF) \
	-DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNETID_SANITIZE=$(if $(SANITIZE),ON,OFF)
ENSURE = sh dev/ensure-packages

NETID_VERSION := $(shell sh dev/version)
EXPECTED_REPORT = $(BUILD_DIR)/tests/expected_report

BENCH_DIR = build/qt$(QT)-release
# Measured too when packaging/linux/build has made it.
STATIC_NETID ?= build/linux-static/x86_64/netid
WINDOWS_NETID = build/windows/netid.exe
# Not bench/, so that a run leaves the tree clean (the dist targets refuse
# a tree with changes); bench-results copies them there.
BENCH_RESULTS = build/bench
# The packages' inputs: ARCH FOLDER (netid and third-party/) for each
# Linux tarball's architecture.
PACKAGE_INPUTS = $(foreach arch,$(shell sh dev/release-query --arches linux),$(arch) build/linux-static/$(arch))
DIST_DIR ?= dist

# $(call artefact_tests,LABELS): the artefacts' CTest project
# (packaging/tests/), its tests of LABELS (dist-rpm|dist-deb) side by side.
ARTEFACT_TESTS = build/artefact-tests
artefact_tests = cmake -S packaging/tests -B $(ARTEFACT_TESTS) -DNETID_DIST_DIR='$(DIST_DIR)' \
	-DNETID_HOST_BUILD='$(BUILD_DIR)' > /dev/null && \
	JOBS=$(JOBS) ctest --test-dir $(ARTEFACT_TESTS) -L '^($(1))$$' --no-tests=error \
		--output-on-failure --parallel $(JOBS)

# The recipes' own variables, not whatever a command line gave make.
unexport BUILD_DIR

.PHONY: all build run test check install lint verify-release test-windows test-windows-wine10 test-distros bench bench-windows bench-results clean \
	dist dist-windows test-dist-windows dist-linux test-dist-linux dist-deb test-dist-deb \
	dist-linux-static test-dist-linux-static dist-rpm test-dist-rpm dist-release test-release sbom test-sbom \
	dist-source test-dist-source test-rebuild dist-fleet test-fleet bench-fleet fleet-release

all: build

build:
	@$(ENSURE) build qt$(QT)
	cmake -S . -B $(BUILD_DIR) $(CMAKE_OPTIONS)
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(BUILD_DIR)/netid

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)
check: test

install: build
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD_DIR) --prefix '$(PREFIX)'

lint:
	@$(ENSURE) lint
	sh dev/lint

test-windows:
	JOBS=$(JOBS) NETID_WERROR=$(if $(WERROR),ON,OFF) sh packaging/windows/build

# Built here when missing or out of date, without test-windows's suite.
test-windows-wine10:
	JOBS=$(JOBS) NETID_WERROR=$(if $(WERROR),ON,OFF) sh packaging/windows/build --no-tests
	sh packaging/windows/wine10

test-distros:
	sh dev/test-distros
	JOBS=$(JOBS) sh packaging/debian/sbuild

# A release from nothing, so that BUILDINFO and SHA256SUMS list it alone.
dist:
	rm -rf dist build/buildinfo build/components build/qt-configure
	$(MAKE) --no-print-directory dist-source dist-windows dist-linux dist-fleet
	$(MAKE) --no-print-directory sbom dist-release

dist-release:
	sh packaging/licences/glibc-source
	sh packaging/source/qt-configure
	sh packaging/release-readme
	sh packaging/buildinfo
	GPG_KEY='$(GPG_KEY)' sh packaging/checksums
test-release:
	@$(ENSURE) sign-checksums
	$(call artefact_tests,release)

sbom:
	sh packaging/sbom/write
test-sbom:
	@$(ENSURE) test-sbom
	$(call artefact_tests,sbom)

dist-windows:
	JOBS=$(JOBS) SIGN_CERT='$(SIGN_CERT)' SIGN_KEY='$(SIGN_KEY)' SIGN_PASS_FILE='$(SIGN_PASS_FILE)' \
		SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' sh packaging/windows/dist
test-dist-windows: dist-windows
	@$(ENSURE) test-dist-windows windows-tests
	$(call artefact_tests,dist-windows)

dist-linux: dist-linux-static dist-rpm dist-deb
test-dist-linux: dist-linux build
	@$(ENSURE) test-dist-linux-static test-dist-rpm test-dist-deb
	$(call artefact_tests,dist-linux-static|dist-rpm|dist-deb)

dist-linux-static:
	JOBS=$(JOBS) sh packaging/linux/dist
dist-rpm: dist-linux-static
	sh packaging/rpm/dist $(PACKAGE_INPUTS)
dist-deb: dist-linux-static
	sh packaging/deb/build $(PACKAGE_INPUTS)
test-dist-linux-static test-dist-rpm test-dist-deb: test-dist-%: dist-% build
	@$(ENSURE) test-dist-$*
	$(call artefact_tests,dist-$*)

dist-source:
	JOBS=$(JOBS) sh packaging/source/dist
test-dist-source: dist-source
	$(call artefact_tests,dist-source)

test-rebuild: dist-source dist-windows dist-linux-static
	JOBS=$(JOBS) sh packaging/source/tests/rebuild.sh dist windows linux linux-steps windows-steps

verify-release:
	@[ -n '$(DIR)' ] || { echo 'usage: make verify-release DIR=FOLDER [KEYS=FILE] [REBUILD=no]' >&2; exit 2; }
	JOBS=$(JOBS) sh packaging/verify-release $(if $(filter no,$(REBUILD)),--no-rebuild) '$(DIR)' $(if $(KEYS),'$(KEYS)')

# The collection is tried on the release's tarballs and their SHA256SUMS.
FLEET_RELEASE = build/fleet-release
LINUX_STATIC_TARBALLS = $(addprefix dist/,$(shell sh dev/release-query --names linux))
fleet-release: dist-linux-static
	rm -rf $(FLEET_RELEASE) && mkdir -p $(FLEET_RELEASE)
	cp $(LINUX_STATIC_TARBALLS) $(FLEET_RELEASE)/
	sh packaging/checksums $(FLEET_RELEASE)

FLEET_COLLECTION = $(DIST_DIR)/netid-fleet-$(NETID_VERSION).0.tar.gz
dist-fleet:
	@$(ENSURE) fleet
	sh fleet/dist $(DIST_DIR)
	sh packaging/checksums $(DIST_DIR)

test-fleet: fleet-release dist-fleet build
	@$(ENSURE) fleet fleet-page
	/usr/bin/python3 fleet/tests/page_browser.py
	FLEET_COLLECTION=$(FLEET_COLLECTION) sh fleet/tests/run.sh $(FLEET_RELEASE) $(EXPECTED_REPORT) $(BUILD_DIR)/tests/nonetlink
	sh fleet/tests/reproducible.sh $(FLEET_COLLECTION)

bench-fleet: fleet-release dist-fleet
	@$(ENSURE) fleet
	FLEET_COLLECTION=$(FLEET_COLLECTION) sh fleet/bench.sh $(FLEET_RELEASE)

bench:
	@$(ENSURE) build qt$(QT) bench
	cmake -S . -B $(BENCH_DIR) -DNETID_QT=$(QT) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BENCH_DIR) --parallel $(JOBS)
	bench/run $(BENCH_RESULTS) $(BENCH_DIR)/netid $(wildcard $(STATIC_NETID))
	@if [ -f $(WINDOWS_NETID) ]; then $(MAKE) --no-print-directory bench-windows; \
	else echo "bench: no $(WINDOWS_NETID) (make test-windows makes it): not measuring it under Wine"; fi

# Needs no root; rebuilds netid.exe first (nothing when it is up to date),
# so that it measures the sources as they are.
bench-windows:
	@$(ENSURE) windows windows-tests bench
	JOBS=$(JOBS) sh packaging/windows/build --no-tests
	sh bench/run-windows $(BENCH_RESULTS) $(WINDOWS_NETID)

BENCH_FILES = results.csv results-windows.csv
bench-results:
	@[ -n '$(wildcard $(addprefix $(BENCH_RESULTS)/,$(BENCH_FILES)))' ] \
		|| { echo 'bench-results: no results in $(BENCH_RESULTS)/ (make bench or make bench-windows writes them)' >&2; exit 1; }
	cp $(wildcard $(addprefix $(BENCH_RESULTS)/,$(BENCH_FILES))) bench/

clean:
	rm -rf build
