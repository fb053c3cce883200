# Copyright: netid's authors
# MIT License (see LICENSE)
# The documentation of the action plugin of the same name, which does the work.

DOCUMENTATION = r"""
module: release
short_description: Check a netid release and take out its Linux netids, once a run
description:
  - On the controller, checks each netid-VERSION-linux-ARCH.tar.gz the release folder's
    SHA256SUMS lists against it and takes each netid out into a fresh run
    folder of OUT/.netid, after taking OUT's lock (one run at a time) and removing the
    run folders that killed runs left there.
  - Refuses an OUT, or OUT/.netid, that is not the controller user's own or that other
    users may write (unless sticky), and any symlink below OUT.
  - In check mode, checks the tarballs and OUT and makes nothing.
  - Does not fail; what is wrong is each architecture's C(error), which fails the hosts
    of that architecture alone (under C(*), every architecture's, where the release has none
    that can be used), or C(refused), which fails every host and writes nothing. Run it
    with C(run_once).
options:
  release:
    description: The release folder (the tarballs and SHA256SUMS).
    type: path
    required: true
  reports:
    description: The reports folder OUT.
    type: path
    required: true
  lock_wait:
    description: How many seconds to wait for OUT's lock while another run holds it, before
      refusing the run (C(refused) names the run that holds it).
    type: int
    default: 600
attributes:
  action:
    support: full
author:
  - netid's authors
"""

EXAMPLES = r"""
- name: Check the release and take out its netids
  netid.fleet.release:
    release: dist
    reports: reports
  run_once: true
  register: netid_run
"""

RETURN = r"""
programs:
  description: By architecture, C(netid) (RUN/ARCH/netid in OUT/.netid) and C(size), or C(error).
  returned: always
  type: dict
run:
  description: The run's name, for netid.fleet.collect and netid.fleet.tables.
  returned: always
  type: str
work:
  description: The run folder's name in OUT/.netid, for netid.fleet.tables to remove.
  returned: always
  type: str
swept:
  description: How many run folders of killed runs were removed.
  returned: always
  type: int
refused:
  description: Why this run may not use OUT (empty when it may), e.g. the run holding its lock.
  returned: always
  type: str
"""
