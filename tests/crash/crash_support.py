"""What the crash and kill tests share: patch files written with mkpatch
from the descriptions of tests/scenario.py, folders on disk, and runs of a
patcher build in a folder with an answer on standard input."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scenario import pattern  # noqa: E402,F401  (re-exported for the tests)

INTERRUPTED_LINE = b"The upgrade was interrupted. Run patcher again to finish it.\n"
INTERRUPTED_STATUS = 2


def render_patch(mkpatch, description):
    """The bytes of a patch described with tests/scenario.py's builders."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pat")
        subprocess.run([mkpatch, out], input=description.description().encode(), check=True)
        with open(out, "rb") as f:
            return f.read()


def write_folder(root, files):
    """Makes root hold exactly files (name -> bytes)."""
    os.makedirs(root, exist_ok=True)
    for name in os.listdir(root):
        if name not in files:
            os.remove(os.path.join(root, name))
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


def read_folder(root):
    found = {}
    for name in os.listdir(root):
        with open(os.path.join(root, name), "rb") as f:
            found[name] = f.read()
    return found


def difference(expected, found):
    """The first difference between two folders, or None."""
    for name in sorted(set(expected) | set(found)):
        want, got = expected.get(name), found.get(name)
        if want == got:
            continue
        if want is None or got is None:
            return "%s: expected %s, found %s" % (
                name, "absent" if want is None else "%d bytes" % len(want),
                "absent" if got is None else "%d bytes" % len(got))
        at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b),
                  min(len(want), len(got)))
        return "%s differs at byte %d (lengths %d and %d)" % (name, at, len(want), len(got))
    return None


def run_patcher(program, folder, answer=b"y\n", env=None, timeout=300):
    """One run in folder; (status, standard output)."""
    result = subprocess.run([program], cwd=folder, input=answer, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, timeout=timeout)
    return result.returncode, result.stdout


def report(failures, passed):
    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures or not passed else 0
