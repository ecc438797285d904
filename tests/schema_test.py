"""Checks docs/job.schema.json: every job file in the repository passes it, and broken jobs
are refused at the member that is wrong. Also checks that the READMEs show examples/job.json
as it is.

Usage: schema_test.py REPOSITORY_ROOT [--job JOB_FILE...]. With --job, only the given job
files are checked against the schema (the end-to-end tests check the jobs the converter makes).
Needs Debian's python3-jsonschema (scripts/setup.sh).
"""

import copy
import json
import os
import re
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is missing: run bash scripts/setup.sh")

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
JOBS = sys.argv[sys.argv.index("--job") + 1:] if "--job" in sys.argv else None
SCHEMA_PATH = os.path.join(ROOT, "docs", "job.schema.json")
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1

GOOD = {
    "$schema": "../docs/job.schema.json",
    "midi_file": "song.mid",
    "bmson_file": "song.bmson",
    "keys_count": [7, 7],
    "keys_offset_in": [60, 60],
    "keys_offset_out": [1, 1],
    "bgm_flag": [0, 1],
    "wav_files": ["a.wav", "b.wav"],
    "info": {"title": "曲", "level": 3},
}


def changed(path, value):
    """GOOD with the member at `path` set to `value`, or removed when value is ...."""
    job = copy.deepcopy(GOOD)
    *parents, last = path
    target = job
    for p in parents:
        target = target[p]
    if value is ...:
        del target[last]
    else:
        target[last] = value
    return job


# (what, job, the path of the refused member or None when the job passes)
CASES = [
    ("the base job", GOOD, None),
    ("extra top-level members", changed(["notes"], {"any": 1}), None),
    ("no $schema member", changed(["$schema"], ...), None),
    ("silent_chord_notes true", changed(["silent_chord_notes"], True), None),
    ("silent_chord_notes not a boolean", changed(["silent_chord_notes"], 1), ["silent_chord_notes"]),
    ("bgm_flag of booleans and other values", changed(["bgm_flag"], [True, False, 1.0, "x"]), None),
    ("empty tables", changed(["keys_count"], []), None),
    ("negative lane count", changed(["keys_count"], [-7]), None),
    ("64-bit limits", changed(["keys_offset_in"], [INT64_MIN, INT64_MAX]), None),
    ("twenty sound files", changed(["wav_files"], ["s%d.wav" % i for i in range(20)]), None),
    ("unknown info members", changed(["info", "x"], {"y": [None]}), None),
    ("empty info", changed(["info"], {}), None),
    ("long notes", changed(["long_note_min"], [1, 0.25]), None),
    ("velocity-0 ends", changed(["velocity_0_is_note_off"], True), None),
    ("long_note_min a number", changed(["long_note_min"], 1), ["long_note_min"]),
    ("long_note_min entry negative", changed(["long_note_min"], [1, -0.5]), ["long_note_min", 1]),
    ("long_note_min entry a string", changed(["long_note_min"], ["1"]), ["long_note_min", 0]),
    ("velocity_0_is_note_off a number", changed(["velocity_0_is_note_off"], 1),
     ["velocity_0_is_note_off"]),
    *[("missing " + k, changed([k], ...), []) for k in GOOD if k != "$schema"],
    ("top level an array", [GOOD], []),
    ("midi_file a number", changed(["midi_file"], 1), ["midi_file"]),
    ("bmson_file null", changed(["bmson_file"], None), ["bmson_file"]),
    ("bmson_file empty", changed(["bmson_file"], ""), ["bmson_file"]),
    ("keys_count a number", changed(["keys_count"], 7), ["keys_count"]),
    ("keys_offset_out an object", changed(["keys_offset_out"], {"0": 1}), ["keys_offset_out"]),
    ("bgm_flag a number", changed(["bgm_flag"], 0), ["bgm_flag"]),
    ("wav_files a string", changed(["wav_files"], "a.wav"), ["wav_files"]),
    ("info an array", changed(["info"], []), ["info"]),
    ("table entry a string", changed(["keys_offset_in", 1], "60"), ["keys_offset_in", 1]),
    ("table entry a real", changed(["keys_count", 0], 7.5), ["keys_count", 0]),
    ("table entry null", changed(["keys_offset_out", 0], None), ["keys_offset_out", 0]),
    ("table entry past 64 bits", changed(["keys_offset_in", 0], INT64_MAX + 1), ["keys_offset_in", 0]),
    ("table entry below 64 bits", changed(["keys_offset_out", 1], INT64_MIN - 1), ["keys_offset_out", 1]),
    ("lane count 0", changed(["keys_count", 1], 0), ["keys_count", 1]),
    ("sound file a number", changed(["wav_files", 0], 1), ["wav_files", 0]),
    ("title a number", changed(["info", "title"], 1), ["info", "title"]),
    ("level a string", changed(["info", "level"], "3"), ["info", "level"]),
]


def repository_jsons():
    try:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--", "*.json"],
                             check=True, capture_output=True).stdout
        return [os.path.join(ROOT, p) for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, files in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            found += [os.path.join(top, f) for f in files if f.endswith(".json")]
        return found


# Inputs kept for the fuzzers and the regression tests are hostile on purpose: not jobs.
HOSTILE = (os.path.join("fuzz", ""), os.path.join("tests", "regression", ""))


def is_job(doc):
    return isinstance(doc, dict) and "midi_file" in doc


READMES = ("README.md", "README.ja.md")
JSON_BLOCK = re.compile(r"^```json\n(.*?)^```", re.M | re.S)


def first_difference(text, expected):
    """The line number (from 1) and the line of `text` where it first departs from `expected`."""
    lines, wanted = text.splitlines(), expected.splitlines()
    same = min(len(lines), len(wanted))
    n = next((i for i, (a, b) in enumerate(zip(lines, wanted)) if a != b), same)
    return n + 1, lines[n] if n < len(lines) else "(the end)"


def readme_problems():
    """Where a README's job example is not examples/job.json word for word."""
    with open(os.path.join(ROOT, "examples", "job.json"), encoding="utf-8") as f:
        example = f.read()
    problems = []
    for name in READMES:
        with open(os.path.join(ROOT, name), encoding="utf-8") as f:
            blocks = JSON_BLOCK.findall(f.read())
        jobs = []
        for block in blocks:
            try:
                jobs += [block] if is_job(json.loads(block)) else []
            except ValueError:
                pass  # a fragment such as { "$schema": ..., ... }
        found = ["%s: the job example departs from examples/job.json at its line %d: %r"
                 % ((name,) + first_difference(block, example))
                 for block in jobs if block != example]
        found += [] if jobs else ["%s: no job example" % name]
        print(("ok    " if not found else "FAIL  ") + name + " job example")
        problems += found
    return problems


def check_jobs(validator, paths):
    """Checks the given job files only; prints each problem."""
    failed = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        failed += ["%s: %s: %s" % (path, list(e.absolute_path), e.message)
                   for e in validator.iter_errors(doc)]
    for f in failed:
        print(f)
    return 1 if failed else 0


def main():
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    if JOBS is not None:
        return check_jobs(validator, JOBS)
    failed = []

    jobs = 0
    for path in sorted(repository_jsons()):
        name = os.path.relpath(path, ROOT)
        if name.startswith(HOSTILE):
            continue
        try:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
        except ValueError as e:
            print("FAIL  " + name)
            failed.append("%s: not JSON text: %s" % (name, e))
            continue
        if not is_job(doc):
            continue
        jobs += 1
        errors = ["%s: %s" % (list(e.absolute_path), e.message) for e in validator.iter_errors(doc)]
        ref = doc.get("$schema")
        if ref is not None and os.path.realpath(os.path.join(os.path.dirname(path), ref)) \
                != os.path.realpath(SCHEMA_PATH):
            errors.append("$schema %r does not name docs/job.schema.json" % ref)
        print(("ok    " if not errors else "FAIL  ") + name)
        failed += ["%s: %s" % (name, e) for e in errors]
    if jobs == 0:
        failed.append("no job file found in the repository (examples/job.json expected)")

    for what, doc, refused_at in CASES:
        paths = [list(e.absolute_path) for e in validator.iter_errors(doc)]
        good = (not paths) if refused_at is None else (refused_at in paths)
        print(("ok    " if good else "FAIL  ") + what)
        if not good:
            expected = "passing" if refused_at is None else "refused at %s" % refused_at
            failed.append("%s: expected %s, got errors at %s" % (what, expected, paths))

    failed += readme_problems()

    for f in failed:
        print(f)
    print("job schema: %d job files and %d cases checked, %d problems"
          % (jobs, len(CASES), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
