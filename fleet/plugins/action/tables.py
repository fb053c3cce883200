# Copyright: netid's authors
# MIT License (see LICENSE)
"""netid.fleet.tables: once a run (run_once), on the controller, after
every host's netid.fleet.collect: writes OUT's tables from every host's
state (so OUT as a whole, whatever --limit chose) and the page
OUT/index.html (page.py), removes the run's folder, lets OUT's lock go,
and fails naming the hosts of this run that were not collected, or a
file that could not be written and why. In check mode it writes nothing
and says what a run would collect."""

from __future__ import annotations

import os

from ansible.plugins.action import ActionBase
from ansible.utils.display import Display

from ansible_collections.netid.fleet.plugins.modules import tables as documented
from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import page
from ansible_collections.netid.fleet.plugins.plugin_utils import release
from ansible_collections.netid.fleet.plugins.plugin_utils import arguments

display = Display()


class ActionModule(ActionBase):

    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        dummy, args = self.validate_argument_spec(argument_spec=arguments.argument_spec(
            documented.DOCUMENTATION, max_report_size=reports.report_reader.REPORT_LIMIT))
        out = args["reports"]
        result.update(changed=False, not_collected=[], errors=[])
        if args["refused"]:
            result.update(failed=True, msg=args["refused"])
            return result
        if self._task.check_mode:
            said = (f"check mode: a run would collect {len(args['hosts'])} hosts "
                    f"({', '.join(args['hosts'])}) and write {os.path.join(out, 'hosts.csv')}, "
                    "addresses.csv, changes.csv and index.html; nothing was written")
            display.display(said)
            result.update(would_collect=args["hosts"], msg=said)
            return result
        errors = []
        if args["work"]:
            try:
                release.remove_run(out, args["work"])
            except OSError as error:
                errors.append(f"could not remove the run's folder {args['work']}: {error}")
        every, table_errors = reports.tables(out, args["max_report_size"])
        errors.extend(table_errors)
        errors.extend(page.write(out, every, args["run"], args["max_report_size"]))
        by_host = {state["host"]: state for state in every}
        missed = [h for h in args["hosts"]
                  if by_host.get(h, {}).get("run") != args["run"] or by_host[h]["status"] != "ok"]
        # The lock goes last: a run that waits for it finds the tables written.
        try:
            with reports.Folder(reports.open_out(out, make=False)) as top, \
                    reports.Folder(reports.open_state(top, make=False)) as state:
                release.unlock(state, int(args["run"].split(".")[0]))
        except (OSError, ValueError):
            pass
        result.update(changed=True, not_collected=missed, errors=errors)
        if missed or errors:
            said = []
            if missed:
                said.append(f"not collected: {', '.join(missed)} (see {os.path.join(out, 'hosts.csv')})")
            said.extend(errors)
            result.update(failed=True, msg="; ".join(said))
        return result
