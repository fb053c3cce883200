# Copyright: netid's authors
# MIT License (see LICENSE)
"""netid.fleet.release: once a run (run_once), on the controller: checks
the release's tarballs against its SHA256SUMS and takes each netid out
into a fresh run folder of OUT's, after removing the run folders that
killed runs left there. Never fails: what is wrong with the release or
OUT is said in each architecture's "error", and so fails only the hosts
it concerns, each with its reason."""

from __future__ import annotations

import os

from ansible.plugins.action import ActionBase

from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import release


class ActionModule(ActionBase):

    _VALID_ARGS = frozenset(("release", "reports"))

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        dummy, args = self.validate_argument_spec(argument_spec=dict(
            release=dict(type="path", required=True),
            reports=dict(type="path", required=True),
        ))
        result.update(changed=False, work="", swept=0)
        # The run is ansible-playbook's process: the workers are its children.
        run = "%d.%s" % (os.getppid(), reports.now())
        try:
            state = os.path.dirname(reports.state_folder(args["reports"]))
            result["swept"] = release.sweep(state)
            work = release.make_run(state, os.getppid())
        except OSError as error:
            why = f"cannot use the reports folder {args['reports']}: {error}"
            result.update(programs={arch: {"error": why} for arch in release.ARCHITECTURES}, run=run)
            return result
        result["work"] = work
        try:
            sums = release.read_sums(os.path.join(args["release"], "SHA256SUMS"))
        except OSError as error:
            why = f"cannot read the release's checksums: {error}"
            result.update(programs={arch: {"error": why} for arch in release.ARCHITECTURES}, run=run)
            return result
        result.update(programs=release.prepare(args["release"], work, sums), run=run)
        return result
