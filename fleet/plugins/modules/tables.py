# Copyright: netid's authors
# MIT License (see LICENSE)
# The documentation of the action plugin of the same name, which does the work.

DOCUMENTATION = r"""
module: tables
short_description: Write the reports folder's tables and end the run
description:
  - On the controller, writes OUT/hosts.csv, OUT/addresses.csv, OUT/changes.csv and the
    page OUT/index.html from every host OUT has seen, each whole or not at all, removes
    the run folder and lets OUT's lock go. In check mode, writes nothing and says what a run would collect.
  - Fails naming the hosts of this run that were not collected, and any table that
    could not be written, with the reason. Run it with C(run_once).
options:
  reports:
    description: The reports folder OUT.
    type: path
    required: true
  work:
    description: The run folder netid.fleet.release made.
    type: str
    default: ""
  run:
    description: The run's name.
    type: str
    required: true
  hosts:
    description: The hosts of this run.
    type: list
    elements: str
    required: true
  refused:
    description: Why the run may not use OUT (netid.fleet.release's C(refused)); when set,
      nothing is written and the task fails with it.
    type: str
    default: ""
  max_report_size:
    description:
      - A kept report larger than this many bytes is left out of addresses.csv.
      - Unset, the collection's own limit (REPORT_LIMIT of plugin_utils/report.py).
    type: int
attributes:
  action:
    support: full
author:
  - netid's authors
"""

EXAMPLES = r"""
- name: Write the tables of OUT
  netid.fleet.tables:
    reports: reports
    work: "{{ netid_run.work }}"
    run: "{{ netid_run.run }}"
    hosts: "{{ ansible_play_hosts_all }}"
  run_once: true
"""

RETURN = r"""
not_collected:
  description: The hosts of this run that were not collected.
  returned: always
  type: list
  elements: str
errors:
  description: What could not be written, and why.
  returned: always
  type: list
  elements: str
"""
