"""Checks the Windows zip as a user unpacks it: every relative link of its Markdown files and
every "$schema" of its JSON files leads to a file inside it, and the example job's MIDI file is
there for a run from the unpacked folder.

Usage: package_test.py ZIP. Standard library only.
"""

import json
import posixpath
import re
import sys
import zipfile
from urllib.parse import unquote

# What a user opens first; the other programs (the chart checker) are checked when present.
REQUIRED = ("README.md", "README.ja.md", "smf2bmson.exe")

FENCED = re.compile(r"^ {0,3}(```+|~~~+).*?^ {0,3}\1", re.M | re.S)
CODE_SPAN = re.compile(r"(`+).+?\1", re.S)
INLINE_LINK = re.compile(r"\]\(\s*(<[^>]*>|[^)\s]+)[^)]*\)")
REFERENCE_LINK = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)", re.M)
# A scheme (http:, https:, mailto:, ...), a host-relative URL or an anchor of the same page.
EXTERNAL = re.compile(r"^([a-z][a-z0-9+.-]*:|//|#)", re.I)


def entries(archive):
    """The zip's files and folders, relative to its one top folder when it has one."""
    names = [n for n in archive.namelist() if n.strip("/")]
    tops = {n.split("/", 1)[0] for n in names}
    prefix = tops.pop() + "/" if len(tops) == 1 and all("/" in n for n in names) else ""
    files = {n[len(prefix):]: n for n in names if not n.endswith("/")}
    folders = {posixpath.dirname(f) for f in files} | {n[len(prefix):].rstrip("/")
                                                       for n in names if n.endswith("/")}
    return files, folders


def links(markdown):
    """The link targets of a Markdown text, leaving out code blocks and code spans."""
    text = CODE_SPAN.sub("", FENCED.sub("", markdown))
    found = INLINE_LINK.findall(text) + REFERENCE_LINK.findall(text)
    return [t[1:-1] if t.startswith("<") else t for t in found]


def resolves(files, folders, base, target):
    path = posixpath.normpath(posixpath.join(base, unquote(target.split("#", 1)[0])))
    return not path.startswith("../") and path != ".." and (path in files or path in folders)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: package_test.py ZIP")
    with zipfile.ZipFile(sys.argv[1]) as archive:
        files, folders = entries(archive)
        texts = {f: archive.read(n).decode("utf-8") for f, n in files.items()
                 if f.endswith((".md", ".json"))}
    problems = ["%s is missing" % r for r in REQUIRED if r not in files]
    checked = schemas = 0

    for name, text in sorted(texts.items()):
        base = posixpath.dirname(name)
        if name.endswith(".md"):
            for target in links(text):
                if EXTERNAL.match(target):
                    continue
                checked += 1
                if not resolves(files, folders, base, target):
                    problems.append("%s: the link %s leads to nothing in the zip" % (name, target))
            continue
        doc = json.loads(text)
        if not isinstance(doc, dict):
            continue
        schema = doc.get("$schema")
        if isinstance(schema, str) and not EXTERNAL.match(schema):
            schemas += 1
            if not resolves(files, folders, base, schema):
                problems.append("%s: \"$schema\" %s is not in the zip" % (name, schema))
        # Paths in a job are taken from the working directory: the unpacked folder here.
        midi = doc.get("midi_file")
        if isinstance(midi, str) and not resolves(files, folders, "", midi):
            problems.append("%s: \"midi_file\" %s is not in the zip" % (name, midi))
    if schemas == 0:
        problems.append("no example with a \"$schema\" in the zip")

    for p in problems:
        print("FAIL  " + p)
    print("package: %d links and %d \"$schema\" checked in %d files, %d problems"
          % (checked, schemas, len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
