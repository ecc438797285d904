"""Checks the hosting's workflows, which cannot run here: each file parses as YAML, has jobs
with steps, and every `bash scripts/...` it runs is a file of the repository. The release
workflow must run the Windows build that CI runs.

Usage: workflow_test.py REPOSITORY_ROOT. Needs Debian's python3-yaml (scripts/setup.sh).
"""

import glob
import os
import re
import sys

try:
    import yaml
except ImportError:
    sys.exit("python3-yaml is missing: run bash scripts/setup.sh")

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
SCRIPT = re.compile(r"\bbash\s+(scripts/[\w./-]+)")
RELEASE = os.path.join(".github", "workflows", "release.yml")
WINDOWS_BUILD = "scripts/ci-windows.sh"


def runs(workflow):
    """The shell text of every step, or raises ValueError where the layout is not a workflow."""
    jobs = workflow.get("jobs") if isinstance(workflow, dict) else None
    if not isinstance(jobs, dict) or not jobs:
        raise ValueError("no jobs")
    texts = []
    for name, job in jobs.items():
        steps = job.get("steps") if isinstance(job, dict) else None
        if not isinstance(steps, list) or not steps:
            raise ValueError("job %s has no steps" % name)
        texts += [s["run"] for s in steps if isinstance(s, dict) and isinstance(s.get("run"), str)]
    return texts


def main():
    problems = []
    called = {}
    paths = sorted(glob.glob(os.path.join(ROOT, ".github", "workflows", "*.y*ml")))
    for path in paths:
        name = os.path.relpath(path, ROOT)
        try:
            with open(path, encoding="utf-8") as f:
                texts = runs(yaml.safe_load(f))
        except (yaml.YAMLError, ValueError) as e:
            problems.append("%s: not a workflow: %s" % (name, e))
            continue
        called[name] = [s for t in texts for s in SCRIPT.findall(t)]
        problems += ["%s runs %s, which is not in the repository" % (name, s)
                     for s in called[name] if not os.path.isfile(os.path.join(ROOT, s))]
    if not os.path.isfile(os.path.join(ROOT, RELEASE)):
        problems.append("%s is missing" % RELEASE)
    elif RELEASE in called and WINDOWS_BUILD not in called[RELEASE]:
        problems.append("%s does not run %s" % (RELEASE, WINDOWS_BUILD))

    for p in problems:
        print("FAIL  " + p)
    print("workflows: %d files and %d script calls checked, %d problems"
          % (len(paths), sum(map(len, called.values())), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
