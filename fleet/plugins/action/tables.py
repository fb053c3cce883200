# Copyright: netid's authors
# MIT License (see LICENSE)
"""netid.fleet.tables: once a run (run_once), on the controller, after
every host's netid.fleet.collect: writes OUT's tables from every host's
state (so OUT as a whole, whatever --limit chose) and the page
OUT/index.html (page.py), removes the run's folder, and fails naming the
hosts of this run that were not collected, or a file that could not be
written and why."""

from __future__ import annotations

import os

from ansible.plugins.action import ActionBase

from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import page
from ansible_collections.netid.fleet.plugins.plugin_utils import release


class ActionModule(ActionBase):

    _VALID_ARGS = frozenset(("reports", "work", "run", "hosts", "max_report_size"))

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        dummy, args = self.validate_argument_spec(argument_spec=dict(
            reports=dict(type="path", required=True),
            work=dict(type="str", default=""),
            run=dict(type="str", required=True),
            hosts=dict(type="list", elements="str", required=True),
            max_report_size=dict(type="int", default=reports.report_reader.REPORT_LIMIT),
        ))
        out = args["reports"]
        errors = []
        if args["work"]:
            try:
                release.remove_run(os.path.join(out, reports.STATE), args["work"])
            except OSError as error:
                errors.append(f"could not remove the run's folder {args['work']}: {error}")
        every, table_errors = reports.tables(out, args["max_report_size"])
        errors.extend(table_errors)
        errors.extend(page.write(out, every, args["run"], args["max_report_size"]))
        by_host = {state["host"]: state for state in every}
        missed = [h for h in args["hosts"]
                  if by_host.get(h, {}).get("run") != args["run"] or by_host[h]["status"] != "ok"]
        result.update(changed=True, not_collected=missed, errors=errors)
        if missed or errors:
            said = []
            if missed:
                said.append(f"not collected: {', '.join(missed)} (see {os.path.join(out, 'hosts.csv')})")
            said.extend(errors)
            result.update(failed=True, msg="; ".join(said))
        return result
