"""Output checks for selftest.sh, read as strictly as the launcher reads them.

  check-output.py events FILE [--end TYPE[:CODE]] [--stages a,b,...] [--min-events N]
      every line of FILE is one extractor event with its required fields typed
      as the launcher expects; --end checks the last event, --stages the order
      of the progress stages.
  check-output.py json FILE WHAT EXPRESSION [EXPECTED]
      FILE holds one JSON value `doc` for which the Python EXPRESSION is true;
      it may also use `manifest` (the mock's manifest) and `expected`.

Prints every fault and exits 1 if there was one.
"""

import argparse
import json
import pathlib
import sys

U64 = (0, 2**64 - 1)
I32 = (-(2**31), 2**31 - 1)
REQUIRED = {
    "progress": {"stage": str, "done": U64, "total": U64},
    "info": {"message": str},
    "disc": {"serial": str, "region": str, "version": str, "supported": bool},
    "error": {"code": I32, "message": str},
    "done": {"elapsed_ms": U64},
}
OPTIONAL = {"file": (str,), "game": (str, type(None)), "title": (str, type(None)),
            "elf_sha1": (str, type(None))}
STAGES = ("identify", "copy", "verify", "prepare", "export")
MANIFEST = pathlib.Path(__file__).resolve().parent.parent / "kestrun-manifest.json"


def unique_keys(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(pairs)


def no_constant(name):
    raise ValueError("not JSON: " + name)


def strict_json(text):
    return json.loads(text, object_pairs_hook=unique_keys, parse_constant=no_constant)


def fits(value, rule):
    if isinstance(rule, tuple):
        return type(value) is int and rule[0] <= value <= rule[1]
    return type(value) is rule


def event_problems(event):
    fields = REQUIRED.get(event.get("type")) if isinstance(event, dict) else None
    if fields is None:
        return ["not an event"]
    problems = ["bad " + key for key, rule in fields.items()
                if key not in event or not fits(event[key], rule)]
    problems += ["bad " + key for key, types in OPTIONAL.items()
                 if key in event and type(event[key]) not in types]
    if event["type"] == "progress" and event.get("stage") not in STAGES:
        problems.append("bad stage")
    return problems


def read_events(path, problems):
    events = []
    for number, line in enumerate(pathlib.Path(path).read_bytes().splitlines(), 1):
        try:
            event = strict_json(line.decode("utf-8"))
        except ValueError as fault:
            problems.append("%s line %d: %s: %r" % (path, number, fault, line[:200]))
            continue
        found = event_problems(event)
        if found:
            problems.append("%s line %d: %s: %r" % (path, number, ", ".join(found), event))
        else:
            events.append(event)
    return events


def stage_order(events):
    order = []
    for event in events:
        if event["type"] == "progress" and (not order or order[-1] != event["stage"]):
            order.append(event["stage"])
    return order


def check_events(args):
    problems = []
    events = read_events(args.file, problems)
    if len(events) < args.min_events:
        problems.append("%d events, expected at least %d" % (len(events), args.min_events))
    if args.stages and stage_order(events) != args.stages.split(","):
        problems.append("stages %s, expected %s" % (stage_order(events), args.stages))
    if args.end and events:
        kind, _, code = args.end.partition(":")
        last = events[-1]
        if last["type"] != kind or (code and last.get("code") != int(code)):
            problems.append("last event %r, expected %s" % (last, args.end))
    return problems


def check_json(args):
    try:
        doc = strict_json(pathlib.Path(args.file).read_text(encoding="utf-8"))
    except (OSError, ValueError) as fault:
        return ["%s: %s" % (args.what, fault)]
    scope = {"doc": doc, "manifest": json.loads(MANIFEST.read_text()), "expected": args.expected}
    if not eval("(" + args.expression + ")", scope):
        return ["%s: unexpected content: %r" % (args.what, doc)]
    return []


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(required=True)
    events = commands.add_parser("events")
    events.set_defaults(check=check_events)
    events.add_argument("file")
    events.add_argument("--end")
    events.add_argument("--stages")
    events.add_argument("--min-events", type=int, default=1)
    document = commands.add_parser("json")
    document.set_defaults(check=check_json)
    for name in ("file", "what", "expression"):
        document.add_argument(name)
    document.add_argument("expected", nargs="?")
    args = parser.parse_args()
    problems = args.check(args)
    for problem in problems[:10]:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
