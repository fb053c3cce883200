# Copyright: netid's authors
# MIT License (see LICENSE)
"""netid.fleet.release: once a run (run_once), on the controller: takes
OUT's lock (waiting for another run up to lock_wait seconds), removes the
run folders that killed runs left in OUT/.netid, checks the release's
tarballs against its SHA256SUMS and takes each netid out into a fresh run
folder there. Never fails: what is wrong with the release is said in each
architecture's "error", and so fails only the hosts it concerns; an OUT
that may not be used is "refused", which fails every host and writes
nothing. In check mode it checks and makes nothing."""

from __future__ import annotations

import os

from ansible.plugins.action import ActionBase

from ansible_collections.netid.fleet.plugins.modules import release as documented
from ansible_collections.netid.fleet.plugins.plugin_utils import out as reports
from ansible_collections.netid.fleet.plugins.plugin_utils import release
from ansible_collections.netid.fleet.plugins.plugin_utils import arguments


class ActionModule(ActionBase):

    _supports_check_mode = True

    def _refused(self, result, run, why):
        result.update(programs={release.EVERY: {"error": why}}, run=run, refused=why)
        return result

    def _checked(self, result, args, run):
        """check mode: the release and OUT as a run would find them."""
        path = args["reports"]
        try:
            top = reports.open_out(path, make=False)
        except FileNotFoundError:
            top = None
        except OSError as error:
            return self._refused(result, run, f"cannot use the reports folder {path}: {error}")
        if top is not None:
            with reports.Folder(top):
                try:
                    with reports.Folder(reports.open_state(top, make=False)) as state:
                        holder = release.held_by(state)
                        if holder:
                            result["held_by"] = holder
                except FileNotFoundError:
                    pass
                except OSError as error:
                    return self._refused(result, run, f"cannot use the reports folder {path}: {error}")
        try:
            sums = release.read_sums(os.path.join(args["release"], "SHA256SUMS"))
        except OSError as error:
            return self._refused(result, run, f"cannot read the release's checksums: {error}")
        result.update(programs=release.prepare(args["release"], None, "", sums), run=run)
        return result

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        dummy, args = self.validate_argument_spec(argument_spec=arguments.argument_spec(documented.DOCUMENTATION))
        result.update(changed=False, work="", swept=0, refused="")
        # The run is ansible-playbook's process: the workers are its children.
        pid = os.getppid()
        time = reports.now()
        run = "%d.%s" % (pid, time)
        if self._task.check_mode:
            return self._checked(result, args, run)
        path = args["reports"]
        try:
            with reports.Folder(reports.open_out(path)) as top, reports.Folder(reports.open_state(top)) as state:
                holder = release.lock(state, pid, args["lock_wait"], time)
                if holder:
                    return self._refused(result, run, (f"the reports folder {path} is in use by {holder} "
                                                       f"(waited {args['lock_wait']} s, netid_lock_wait)"))
                result["swept"] = release.sweep(state)
                work_name, work = release.make_run(state, pid)
                result["work"] = work_name
                with reports.Folder(work):
                    try:
                        sums = release.read_sums(os.path.join(args["release"], "SHA256SUMS"))
                    except OSError as error:
                        why = f"cannot read the release's checksums: {error}"
                        result.update(programs={release.EVERY: {"error": why}}, run=run)
                        return result
                    result.update(programs=release.prepare(args["release"], work, work_name, sums), run=run)
        except OSError as error:
            return self._refused(result, run, f"cannot use the reports folder {path}: {error}")
        return result
