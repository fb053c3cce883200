# Copyright: netid's authors
# MIT License (see LICENSE)
"""An action's arguments (Ansible's argument_spec), taken from its
module's DOCUMENTATION, so that each option, its type and its default
are written once."""

import yaml

_KEYS = ("type", "required", "default", "elements", "choices")


def argument_spec(documentation, **defaults):
    """defaults: the options whose default lives in the code, not in
    DOCUMENTATION (the collection's report limit, REPORT_LIMIT)."""
    options = yaml.safe_load(documentation)["options"]
    wanted = {name: {key: value for key, value in option.items() if key in _KEYS}
              for name, option in options.items()}
    for name, default in defaults.items():
        wanted[name]["default"] = default
    return wanted
