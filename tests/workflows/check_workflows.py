#!/usr/bin/env python3
"""Checks workflow files against the published GitHub workflow schema.

    check_workflows.py SCHEMA WORKFLOW...

The schema is a copy (github-workflow.schema.json beside this script, see
README.md there): the test runs offline. Exit status 1 when a file does not
validate, with each error's place in the file.
"""
import re
import sys

import jsonschema
import yaml


class WorkflowLoader(yaml.SafeLoader):
    """YAML as GitHub reads it: only true and false are booleans (YAML 1.2),
    so the key `on` stays a string, as do yes, no, off."""


WorkflowLoader.yaml_implicit_resolvers = {
    first: [(tag, regexp) for tag, regexp in resolvers if tag != "tag:yaml.org,2002:bool"]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()
}
WorkflowLoader.add_implicit_resolver(
    "tag:yaml.org,2002:bool", re.compile(r"^(?:true|True|TRUE|false|False|FALSE)$"), list("tTfF")
)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = yaml.safe_load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failed = False
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = yaml.load(f, Loader=WorkflowLoader)
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        for error in errors:
            failed = True
            place = "/".join(str(p) for p in error.absolute_path) or "(top)"
            print(f"{path}: {place}: {error.message}", file=sys.stderr)
        if not errors:
            print(f"{path}: valid")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
