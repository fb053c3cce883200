"""arguments.py: each action's argument_spec from its module's DOCUMENTATION,
as Ansible's own validator takes it: the documented types, requirements
and defaults, a default the code sets, and nothing else of the docs."""

import pytest
import yaml
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator

from ansible_collections.netid.fleet.plugins.modules import collect, release, tables
from ansible_collections.netid.fleet.plugins.plugin_utils import arguments


@pytest.mark.parametrize("module", [collect, release, tables])
def test_every_documented_option(module):
    options = yaml.safe_load(module.DOCUMENTATION)["options"]
    made = arguments.argument_spec(module.DOCUMENTATION)
    assert sorted(made) == sorted(options)
    for name, option in options.items():
        assert made[name] == {k: v for k, v in option.items() if k in ("type", "required", "default", "elements",
                                                                         "choices")}
    # Ansible takes it as it is: no key of the docs' own is left in.
    assert ArgumentSpecValidator(made).validate({}).error_messages == [
        f"missing required arguments: {', '.join(sorted(n for n, o in options.items() if o.get('required')))}"]


def test_defaults_and_types_hold():
    made = arguments.argument_spec(collect.DOCUMENTATION, max_report_size=1234)
    given = {"programs": {}, "reports": "out", "run": "1.x"}
    result = ArgumentSpecValidator(made).validate(given)
    assert result.error_messages == []
    assert (result.validated_parameters["timeout"], result.validated_parameters["max_report_size"],
            result.validated_parameters["refused"]) == (180, 1234, "")
    wrong = ArgumentSpecValidator(made).validate(dict(given, timeout="soon"))
    assert len(wrong.error_messages) == 1 and "timeout" in wrong.error_messages[0]


def test_a_default_for_no_option_is_an_error():
    with pytest.raises(KeyError):
        arguments.argument_spec(collect.DOCUMENTATION, max_report_sise=1)
