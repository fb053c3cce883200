# Copyright: netid's authors
# MIT License (see LICENSE)
# The documentation of the action plugin of the same name, which does the work.

DOCUMENTATION = r"""
module: collect
short_description: Run netid on a host and keep its report in the reports folder
description:
  - Sends the host's netid over the connection, runs it in a fresh folder of the
    connecting user's and brings its interfaces.txt back framed on stdout, in one
    command run by C(/bin/sh -c); nothing is left on the host. No Python on the host.
  - Needs the ssh connection, whose command line it runs itself, reading while it
    writes, bounded in what it holds (the report, decoded as it comes, at most
    C(max_report_size); 1 MiB of a login shell's start-up) and in time (C(timeout)).
  - Refuses become, with its reason. In check mode, reaches no host and writes nothing.
  - The report is kept as OUT/FOLDER/interfaces.txt, FOLDER being the inventory name
    encoded so that it cannot climb or nest; the host's state goes to OUT/.netid/hosts.
options:
  programs:
    description: The netid of each architecture, as netid.fleet.release returns them.
    type: dict
    required: true
  reports:
    description: The reports folder OUT on the controller.
    type: path
    required: true
  run:
    description: The run's name, as netid.fleet.release returns it.
    type: str
    required: true
  refused:
    description: Why the run may not use OUT, as netid.fleet.release returns it; when
      set, the host is failed with it and nothing is written.
    type: str
    default: ""
  max_report_size:
    description:
      - A report larger than this many bytes is refused, for its host alone; a host
        that sends more is cut off at once.
      - Unset, the collection's own limit (REPORT_LIMIT of plugin_utils/report.py).
    type: int
  timeout:
    description: A host that has not answered whole within this many seconds is cut off
      and failed.
    type: int
    default: 180
attributes:
  action:
    support: full
author:
  - netid's authors
"""

EXAMPLES = r"""
- name: Run netid and keep its report
  netid.fleet.collect:
    programs: "{{ netid_run.programs }}"
    reports: reports
    run: "{{ netid_run.run }}"
"""

RETURN = r"""
netid_status:
  description: ok, failed or unreachable.
  returned: always
  type: str
reason:
  description: Why the host was not collected; empty when it was.
  returned: always
  type: str
folder:
  description: The host's folder in the reports folder.
  returned: always
  type: str
"""
