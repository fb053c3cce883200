# Copyright: netid's authors
# MIT License (see LICENSE)
# The documentation of the action plugin of the same name, which does the work.

DOCUMENTATION = r"""
module: release
short_description: Check a netid release and take out its Linux netids, once a run
description:
  - On the controller, checks netid-VERSION-linux-ARCH.tar.gz of x86_64 and aarch64
    against the release folder's SHA256SUMS and takes each netid out into a fresh run
    folder of OUT/.netid, after removing the run folders that killed runs left there.
  - Does not fail; what is wrong is each architecture's C(error), which fails the hosts
    of that architecture alone. Run it with C(run_once).
options:
  release:
    description: The release folder (the tarballs and SHA256SUMS).
    type: path
    required: true
  reports:
    description: The reports folder OUT.
    type: path
    required: true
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
  description: By architecture, C(netid) (a path) and C(size), or C(error).
  returned: always
  type: dict
run:
  description: The run's name, for netid.fleet.collect and netid.fleet.tables.
  returned: always
  type: str
work:
  description: The run folder, for netid.fleet.tables to remove.
  returned: always
  type: str
swept:
  description: How many run folders of killed runs were removed.
  returned: always
  type: int
"""
