# netid's front door: a thin wrapper around CMake, CTest and the release
# scripts in packaging/.
#
#   make run          build, then write interfaces.txt in the current directory
#   make test         build, then run every test through CTest (make check too)
#   make install      build, then cmake --install into DESTDIR/PREFIX
#                     (PREFIX=/usr/local): bin/netid, the man page, the docs
#   make lint         shellcheck over the shell scripts, clang-format over the C++,
#                     the make targets and CI stages the documents name
#                     (dev/check-doc-names), and the files code comments
#                     cite (dev/check-comment-names)
#   make test-windows cross-build netid.exe and test it under Wine
#                     (packaging/windows/build; WINDOWS_BUILD_DIR=build/windows)
#   make test-windows-wine10 that build under Wine 10, in a fresh root of the
#                     Debian release dev/releases names for it (as root;
#                     packaging/windows/wine10)
#   make test-distros make test from a clone of HEAD in fresh roots of the
#                     Debian releases dev/releases names for it, on each Qt
#                     line they have (as root; dev/test-distros; SUITES=...)
#   make bench        build a release netid and measure it (as root; bench/),
#                     then netid.exe under Wine when it has been built; the
#                     results go to build/bench/, the tree is left as it was
#   make bench-windows netid.exe's start-up under Wine against a C floor
#                     (bench/run-windows; no root needed; into build/bench/)
#   make bench-results the results in build/bench/ copied over bench/'s,
#                     to be committed with what they measured
#   make dist         every release artefact in dist/, then dist-release:
#     dist-windows      netid-VERSION-windows-x86.zip (SIGN_CERT=cert.pem
#                       SIGN_KEY=key.pem [SIGN_PASS_FILE=f] signs netid.exe)
#     dist-linux-static netid-VERSION-linux-x86_64.tar.gz and -linux-aarch64.tar.gz,
#                       fully static, built in a Debian root (dev/releases)
#     dist-deb          netid_VERSION+debNN_amd64.deb for each Debian release of
#                       DEB_SUITES (default: dev/releases's deb ones), each
#                       built by plain sbuild in unshare mode from an mmdebstrap
#                       tarball of its release, with its lintian, beside its
#                       source package (.dsc, .tar.xz, _source.changes) and
#                       dpkg's .buildinfo (DIST_DIR=dist)
#     dist-linux        both Linux artefacts
#     dist-rpm          netid-VERSION-1.ARCH.rpm of the self-contained netid, for
#                       x86_64 and aarch64 where built (make dist-linux-static first)
#     dist-source       netid-VERSION.tar.gz, netid's source, and beside it the
#                       Qt source package and netid's patches to Qt
#                       (as root, to fetch it; packaging/source/dist)
#     dist-release      dist/Qt-CONFIGURE.txt (how the bundles' Qts were
#                       configured and built: packaging/source/qt-configure),
#                       dist/BUILDINFO (what the release was made from) and
#                       dist/SHA256SUMS, signed as SHA256SUMS.asc with GPG_KEY=KEYID
#   make test-dist-windows, test-dist-linux-static, test-dist-deb, test-dist-linux,
#        test-dist-rpm
#                     each artefact tried as its recipient uses it (as root),
#                     shown to hold the program that was tested or checked,
#                     and built twice by reprotest under varied conditions
#                     and compared, and with the release's (dev/compare);
#                     test-dist-deb tries the packages of DEB_TEST_SUITES
#                     (default: this machine's release): rebuilt from its
#                     .dsc as verify-release does, built twice by sbuild
#                     under reprotest, and compared; piuparts's
#                     install and purge of it; autopkgtest in a root of
#                     the release
#   make test-dist-deb-all  test-dist-deb for every release of DEB_SUITES, and
#                     piuparts's upgrade from each release to the next
#   make test-release BUILDINFO and Qt-CONFIGURE.txt (a section for each
#                     bundle's Qt) checked, the checksums' signing tried with a
#                     throwaway key, SHA256SUMS checked; verify-release's
#                     check of the signature tried with KEYS good, wrong,
#                     missing, empty and none; the roots' scripts run in a
#                     plain chroot, whose / is no mount point (as root)
#   make sbom         dist/ARTEFACT.cdx.json: the SBOM (CycloneDX 1.5) of each
#                     artefact dist/ holds (packaging/sbom/write)
#   make test-sbom    the SBOMs checked against CycloneDX's published schema
#                     and against the artefacts (packaging/tests/sbom.sh), and
#                     against the symbols of the programs they describe
#                     (packaging/tests/linked.sh)
#   make test-dist-source the source tarball made again and compared, and
#                     made again from itself unpacked inside another git
#                     repository
#   The test-dist-* targets, test-sbom and test-release each run their
#   artefacts' CTest tests (packaging/tests/CMakeLists.txt, configured into
#   build/artefact-tests), JOBS at a time, showing the output of those that
#   fail; one label a target: dist-windows, dist-linux-static, dist-deb,
#   dist-deb-upgrade (test-dist-deb-all), dist-rpm, dist-source, sbom,
#   release. ctest --test-dir build/artefact-tests -L '^LABEL$' (or -R TEST)
#   runs them again on what dist/ holds.
#   make verify-release DIR=FOLDER [KEYS=FILE] [REBUILD=no]
#                     a downloaded release checked, writing nothing into it:
#                     SHA256SUMS.asc by the keys of KEYS, netid's KEYS got
#                     apart from the release (without it, that the release
#                     is not authenticated), SHA256SUMS, Qt's .dsc and its
#                     signature, BUILDINFO, the SBOMs, each Debian package
#                     rebuilt from its .dsc, and test-rebuild's rebuild of
#                     it, naming the artefacts it does not make again (as
#                     root; packaging/verify-release)
#   make test-rebuild netid.exe rebuilt from dist/ alone in a fresh Debian
#                     root (dev/releases), Qt and all, must be the zip's,
#                     and the Linux tarballs and RPMs dist/'s; netid.exe
#                     and the x86_64 netid built once more by the steps of
#                     their Qt-SOURCE.txt as written, in a fresh root (as
#                     root; five Qts, about 80 CPU-minutes: not for CI, for
#                     before a release; packaging/source/tests/)
#   make dist-fleet   dist/netid-fleet-VERSION.tar.gz, the Ansible collection
#                     netid.fleet (ansible-galaxy collection build; fleet/dist)
#   make test-fleet   that collection, installed from its tarball, over 52
#                     namespace hosts with faults planted, each report judged
#                     by the host's own view; on the release tarballs (as
#                     root; fleet/tests/run.sh); and the collection made
#                     twice by reprotest (fleet/tests/reproducible.sh)
#   make bench-fleet  that collection against Ansible's fact gathering on 40
#                     and 250 namespace hosts, and on 40 over links with a
#                     50 ms round trip (as root; fleet/bench.sh)
#   make clean        remove the build directories
#
# netid builds against Qt 6 where the package archive has it, else Qt 5.15
# (dev/qt-line); QT=5 or QT=6 chooses. SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, in a directory of its
# own; WERROR=1 turns warnings into errors (CI does). Packages that are
# missing are installed with apt-get when run as root (dev/packages lists
# them); otherwise the command is printed.

# The Qt line is worked out the first time a target needs it, and once.
ifeq ($(origin QT),undefined)
QT = $(eval QT := $(shell sh dev/qt-line))$(QT)
else ifeq ($(filter 5 6,$(QT)),)
$(error QT must be 5 or 6, not '$(QT)')
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
WERROR ?=
PREFIX ?= /usr/local
BUILD_DIR ?= build/qt$(QT)$(if $(SANITIZE),-sanitize)
CMAKE_OPTIONS = -DNETID_QT=$(QT) -DNETID_WERROR=$(if $(WERROR),ON,OFF) \
	-DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNETID_SANITIZE=$(if $(SANITIZE),ON,OFF)
ENSURE = sh dev/ensure-packages

NETID_VERSION := $(shell sh dev/version)
EXPECTED_REPORT = $(BUILD_DIR)/tests/expected_report

BENCH_DIR = build/qt$(QT)-release
# The self-contained netid (packaging/linux/build), measured too when it
# has been built.
STATIC_NETID ?= build/linux-static/x86_64/netid
# The release netid.exe (packaging/windows/build), and where the Windows
# bench builds its floor and empty program and keeps its Wine prefix.
WINDOWS_NETID = build/windows/netid.exe
WINDOWS_BENCH_DIR = build/windows-bench
# Where both benches write their results (each whole, or not at all):
# bench/ holds the committed ones, which bench-results replaces, so that a
# run leaves the tree clean (the dist targets refuse a tree with changes).
BENCH_RESULTS = build/bench
MINGW_CC = i686-w64-mingw32-gcc-posix -O2 -Wall -Wextra -mwindows -static
# The self-contained netid of each architecture the RPMs are made for
# (dev/artefacts: those of the Linux tarballs): the folder holding netid
# and third-party/ (packaging/linux/build writes them).
RPM_ARCHES := $(shell sh dev/release-query --arches linux)
RPM_INPUTS = $(foreach arch,$(RPM_ARCHES),$(arch) build/linux-static/$(arch))

# The Debian releases the packages are built for (dev/releases gives them
# the role deb, and their numbers), and those test-dist-deb tries: by
# default only this machine's, for CI's time; test-dist-deb-all tries them
# all.
DEB_SUITES ?= $(shell sh dev/release-query deb)
DEB_TEST_SUITES ?= $(shell . /etc/os-release && echo $$VERSION_CODENAME)
DIST_DIR ?= dist

# The release artefacts' tests are one CTest project
# (packaging/tests/CMakeLists.txt), each test labelled by its artefacts:
# $(call artefact_tests,LABEL) configures it into ARTEFACT_TESTS with what
# this Makefile knows of the release, and runs the tests of LABEL (an
# extended regular expression: dist-deb|dist-deb-upgrade) side by side.
ARTEFACT_TESTS = build/artefact-tests
artefact_tests = cmake -S packaging/tests -B $(ARTEFACT_TESTS) -DNETID_DIST_DIR='$(DIST_DIR)' \
	-DNETID_HOST_BUILD='$(BUILD_DIR)' -DNETID_RPM_ARCHES='$(RPM_ARCHES)' \
	-DNETID_DEB_SUITES='$(DEB_SUITES)' -DNETID_DEB_TEST_SUITES='$(DEB_TEST_SUITES)' > /dev/null && \
	JOBS=$(JOBS) ctest --test-dir $(ARTEFACT_TESTS) -L '^($(1))$$' --no-tests=error \
		--output-on-failure --parallel $(JOBS)

# The recipes' own variables, not whatever a command line gave make.
unexport BUILD_DIR

.PHONY: all build run test check install lint verify-release test-windows test-windows-wine10 test-distros bench bench-windows bench-results packages clean \
	dist dist-windows test-dist-windows dist-linux test-dist-linux dist-deb test-dist-deb test-dist-deb-all \
	dist-linux-static test-dist-linux-static dist-rpm test-dist-rpm dist-release test-release sbom test-sbom \
	dist-source test-dist-source test-rebuild dist-fleet test-fleet bench-fleet fleet-release

all: build

packages:
	@$(ENSURE) build qt$(QT)

build: packages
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

# Built (and tested under this machine's Wine) by test-windows; built
# here when missing or out of date, without running that suite again.
test-windows-wine10:
	JOBS=$(JOBS) NETID_WERROR=$(if $(WERROR),ON,OFF) sh packaging/windows/build --no-tests
	sh packaging/windows/wine10

test-distros:
	sh dev/test-distros

# A release from nothing: dist/ and the build roots' records made afresh,
# so that BUILDINFO and SHA256SUMS list this release alone.
dist:
	rm -rf dist build/buildinfo build/components build/qt-configure
	$(MAKE) --no-print-directory dist-source dist-windows dist-linux dist-fleet
	$(MAKE) --no-print-directory sbom dist-release

# What the release folder says about itself: glibc's source package (the
# Linux builds link the version it is of), Qt-CONFIGURE.txt, from the
# records the bundles' builds keep of their Qts' builds, README (each
# file, and the command that checks them), BUILDINFO, then SHA256SUMS
# (signed with GPG_KEY when given).
dist-release:
	sh packaging/licences/glibc-source
	sh packaging/source/qt-configure
	sh packaging/release-readme
	sh packaging/buildinfo
	GPG_KEY='$(GPG_KEY)' sh packaging/checksums

test-release:
	@$(ENSURE) sign-checksums
	$(call artefact_tests,release)

# Each artefact's SBOM, from the component list its notices were written
# with (build/components/) or, for a Debian package, its Depends, with the
# licences of their copyright files in its build root (build/components/deb-SUITE).
sbom:
	sh packaging/sbom/write

test-sbom:
	@$(ENSURE) test-sbom
	$(call artefact_tests,sbom)

dist-windows:
	JOBS=$(JOBS) SIGN_CERT='$(SIGN_CERT)' SIGN_KEY='$(SIGN_KEY)' SIGN_PASS_FILE='$(SIGN_PASS_FILE)' \
		SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' sh packaging/windows/dist

# The zip, as its recipient uses it; its netid.exe the one CTest ran in the
# build dist-windows made it from (packaging/windows/dist); signed with a
# throwaway certificate; and made again and compared.
test-dist-windows: dist-windows
	@$(ENSURE) test-dist-windows windows-tests
	$(call artefact_tests,dist-windows)

dist-linux: dist-deb dist-linux-static dist-rpm
test-dist-linux: test-dist-deb test-dist-linux-static test-dist-rpm

dist-deb:
	set -e; for suite in $(DEB_SUITES); do \
		JOBS=$(JOBS) sh packaging/debian/build $$suite $(DIST_DIR); \
	done
	sh packaging/checksums $(DIST_DIR)

# Their versions in release order and each .buildinfo's Environment free
# of make's variables; then each package of DEB_TEST_SUITES rebuilt from its
# .dsc by plain sbuild and compared (packaging/debian/rebuild), built twice
# more by reprotest under varied conditions, which runs piuparts's install
# and purge on it, and compared; and its autopkgtest in a root of its release.
test-dist-deb: dist-deb
	@$(ENSURE) test-dist-deb
	$(call artefact_tests,dist-deb)

# Every release's package, and the upgrade from each release to the next.
test-dist-deb-all: override DEB_TEST_SUITES = $(DEB_SUITES)
test-dist-deb-all: dist-deb
	@$(ENSURE) test-dist-deb
	$(call artefact_tests,dist-deb|dist-deb-upgrade)

dist-linux-static:
	JOBS=$(JOBS) sh packaging/linux/dist

# Each tarball: its netid the one check-binary passed; in fresh roots of
# the Debian releases dev/releases names (static-tests), alone in an empty
# root, and under strace (qemu's syscall log for arm64), under three locale
# settings each; under the CTest suite's program tests (a netlink sandbox,
# a full disk, the resolver's cases, every locale). And both made again
# from the commit in another output folder, and compared.
LINUX_STATIC_TARBALLS = $(addprefix dist/,$(shell sh dev/release-query --names linux))
test-dist-linux-static: dist-linux-static build
	@$(ENSURE) test-dist-linux-static
	$(call artefact_tests,dist-linux-static)

# The RPMs pack the self-contained netids dist-linux-static builds.
dist-rpm: dist-linux-static
	sh packaging/rpm/dist $(RPM_INPUTS)

test-dist-rpm: dist-rpm build
	@$(ENSURE) test-dist-rpm
	$(call artefact_tests,dist-rpm)

dist-source:
	JOBS=$(JOBS) sh packaging/source/dist

test-dist-source: dist-source
	$(call artefact_tests,dist-source)

# From what dist-source, dist-windows (an unsigned zip) and
# dist-linux-static put in dist/.
test-rebuild: dist-source dist-windows dist-linux-static
	JOBS=$(JOBS) sh packaging/source/tests/rebuild.sh dist windows linux linux-steps windows-steps

# A release folder as downloaded, checked without writing into it: its
# signature by a key of KEYS (a missing or empty file fails), its
# checksums, Qt's source, BUILDINFO, the SBOMs and, unless REBUILD=no, a
# rebuild compared with it.
verify-release:
	@[ -n '$(DIR)' ] || { echo 'usage: make verify-release DIR=FOLDER [KEYS=FILE] [REBUILD=no]' >&2; exit 2; }
	JOBS=$(JOBS) sh packaging/verify-release $(if $(filter no,$(REBUILD)),--no-rebuild) '$(DIR)' $(if $(KEYS),'$(KEYS)')

# The collection is tried on the release's own tarballs, beside a
# SHA256SUMS of them alone, as packaging/checksums writes it.
FLEET_RELEASE = build/fleet-release
fleet-release: dist-linux-static
	rm -rf $(FLEET_RELEASE)
	mkdir -p $(FLEET_RELEASE)
	cp $(LINUX_STATIC_TARBALLS) $(FLEET_RELEASE)/
	sh packaging/checksums $(FLEET_RELEASE)

# The collection as the release ships it, beside the other artefacts.
FLEET_COLLECTION = $(DIST_DIR)/netid-fleet-$(NETID_VERSION).0.tar.gz
dist-fleet:
	@$(ENSURE) fleet
	sh fleet/dist $(DIST_DIR)
	sh packaging/checksums $(DIST_DIR)

test-fleet: fleet-release dist-fleet build
	@$(ENSURE) fleet
	FLEET_COLLECTION=$(FLEET_COLLECTION) sh fleet/tests/run.sh $(FLEET_RELEASE) $(EXPECTED_REPORT) $(BUILD_DIR)/tests/nonetlink
	sh fleet/tests/reproducible.sh $(FLEET_COLLECTION)

bench-fleet: fleet-release dist-fleet
	@$(ENSURE) fleet
	FLEET_COLLECTION=$(FLEET_COLLECTION) sh fleet/bench.sh $(FLEET_RELEASE)

bench:
	@$(ENSURE) build qt$(QT) bench
	cmake -S . -B $(BENCH_DIR) -DNETID_QT=$(QT) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BENCH_DIR) --parallel $(JOBS)
	cc -O2 -Wall -Wextra -o $(BENCH_DIR)/floor bench/floor.c -lresolv
	@[ -x $(STATIC_NETID) ] || echo "bench: no $(STATIC_NETID) (packaging/linux/build makes it): measuring without it"
	mkdir -p $(BENCH_RESULTS)
	bench/run $(BENCH_DIR)/netid $(BENCH_DIR)/floor $(wildcard $(STATIC_NETID)) > $(BENCH_RESULTS)/results.csv.part
	mv $(BENCH_RESULTS)/results.csv.part $(BENCH_RESULTS)/results.csv
	gnuplot -e "results='$(BENCH_RESULTS)/results.csv'" bench/wall-time.gp > $(BENCH_RESULTS)/wall-time.svg
	sh bench/summary $(BENCH_RESULTS)/results.csv
	@if [ -f $(WINDOWS_NETID) ]; then $(MAKE) --no-print-directory bench-windows; \
	else echo "bench: no $(WINDOWS_NETID) (make test-windows makes it): not measuring it under Wine"; fi

# Its own target: it needs neither root nor the network namespace, and takes
# about a minute. It rebuilds netid.exe first (packaging/windows/build, which
# does nothing when it is up to date), so it measures the sources as they are.
bench-windows:
	@$(ENSURE) windows windows-tests bench
	JOBS=$(JOBS) sh packaging/windows/build --no-tests
	mkdir -p $(WINDOWS_BENCH_DIR) $(BENCH_RESULTS)
	$(MINGW_CC) -o $(WINDOWS_BENCH_DIR)/floor-windows.exe bench/floor-windows.c -liphlpapi -lws2_32
	$(MINGW_CC) -o $(WINDOWS_BENCH_DIR)/empty-windows.exe bench/empty-windows.c
	sh bench/run-windows $(WINDOWS_NETID) $(WINDOWS_BENCH_DIR)/floor-windows.exe \
		$(WINDOWS_BENCH_DIR)/empty-windows.exe > $(BENCH_RESULTS)/results-windows.csv.part
	mv $(BENCH_RESULTS)/results-windows.csv.part $(BENCH_RESULTS)/results-windows.csv
	sh bench/summary-windows $(BENCH_RESULTS)/results-windows.csv

# The results of the last bench and bench-windows, over the committed ones.
BENCH_FILES = results.csv wall-time.svg results-windows.csv
bench-results:
	@[ -n '$(wildcard $(addprefix $(BENCH_RESULTS)/,$(BENCH_FILES)))' ] \
		|| { echo 'bench-results: no results in $(BENCH_RESULTS)/ (make bench or make bench-windows writes them)' >&2; exit 1; }
	cp $(wildcard $(addprefix $(BENCH_RESULTS)/,$(BENCH_FILES))) bench/

clean:
	rm -rf build
