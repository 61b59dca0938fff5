#!/usr/bin/env python3
"""Checks that the release archives unpack to the release folders.

    release_archives.py RELEASE      checks the archives that stand in RELEASE
    release_archives.py --self-test  packs small release folders with
                                     scripts/pack_release.sh and checks them

Each archive must hold exactly the files of its folder, byte for byte, at the
top (no folder names), and nothing but the kit's programs and its guide
N2KIT.TXT, so that it unpacks into a game's folder without touching the
game's own files: each archive is unpacked with unzip or tar into a folder
that holds a game's README.TXT, which must be unchanged. The DOS and Windows
zips hold 8.3 names (the Windows one may hold MAKEPATCH.EXE, the name its
guide gives it) and their .TXT files end every line with CR LF; the Linux
tar.gz keeps the programs executable.
"""

import io
import os
import re
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ARCHIVES = {"dos": "N2KITDOS.ZIP", "win32": "N2KITWIN.ZIP", "linux-i386": "n2kit-linux-i386.tar.gz"}
SHORT_NAME = re.compile(r"^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$")
LONG_NAMES_ALLOWED = {"win32": {"MAKEPATCH.EXE"}}
GUIDE = "N2KIT.TXT"
# What each archive may hold: the kit's programs and its guide.
KIT_FILES = {
    "dos": {"PATCHER.COM", "MAPRESET.COM", "CFGEDIT.COM", GUIDE},
    "win32": {"PATCHER.EXE", "MAPRESET.EXE", "CFGEDIT.EXE", "MAKEPATCH.EXE", GUIDE},
    "linux-i386": {"patcher", "mapreset", "cfgedit", "makepatch", GUIDE},
}
# A game's own files, beside which every archive is unpacked.
GAME_FILES = {"README.TXT": b"The game's own read-me.\r\n", "N2.EXE": b"MZ game"}


def folder_files(folder):
    files = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            files[name] = (f.read(), os.stat(path).st_mode & 0o777)
    return files


def archive_files(path):
    files = {}
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as tar:
            for member in tar.getmembers():
                if not member.isfile():
                    raise AssertionError("%s: %s is not a plain file" % (path, member.name))
                files[member.name] = (tar.extractfile(member).read(), member.mode & 0o777)
    else:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                files[info.filename] = (z.read(info), None)
    return files


def unpack_beside_a_game(path):
    """Unpacks the archive as a player does, in a game's folder: the game's
    files must come out unchanged. A list of faults."""
    with tempfile.TemporaryDirectory() as game:
        for name, data in GAME_FILES.items():
            with open(os.path.join(game, name), "wb") as f:
                f.write(data)
        if path.endswith(".tar.gz"):
            command = ["tar", "-xzf", os.path.abspath(path)]
        else:
            # -o: what unzip would ask about is overwritten, as a player who
            # answers yes would have it.
            command = ["unzip", "-o", "-qq", os.path.abspath(path)]
        out = subprocess.run(command, cwd=game, capture_output=True, text=True)
        if out.returncode != 0:
            return ["%s: %s failed: %s" % (path, command[0], out.stderr.strip())]
        faults = []
        for name, data in GAME_FILES.items():
            with open(os.path.join(game, name), "rb") as f:
                if f.read() != data:
                    faults.append("%s: unpacked beside a game, it changed the game's %s"
                                  % (os.path.basename(path), name))
        return faults


def check(release):
    """A list of faults, empty when every archive matches its folder."""
    faults = []
    checked = 0
    for target, archive in ARCHIVES.items():
        folder = os.path.join(release, target)
        path = os.path.join(release, archive)
        if not os.path.isdir(folder):
            continue
        if not os.path.exists(path):
            faults.append("%s: missing for %s" % (archive, folder))
            continue
        checked += 1
        want = folder_files(folder)
        got = archive_files(path)
        for name in sorted(set(want) | set(got)):
            if name not in got:
                faults.append("%s: %s is not in it" % (archive, name))
            elif name not in want:
                faults.append("%s: %s is not in %s" % (archive, name, folder))
            elif got[name][0] != want[name][0]:
                faults.append("%s: %s differs from %s" % (archive, name, folder))
            elif target == "linux-i386" and got[name][1] != want[name][1]:
                faults.append("%s: %s has mode %o, the folder %o"
                              % (archive, name, got[name][1], want[name][1]))
        for name in sorted(set(got) - KIT_FILES[target]):
            faults.append("%s: %s is none of the kit's files" % (archive, name))
        faults.extend(unpack_beside_a_game(path))
        if target in ("dos", "win32"):
            for name, (data, _) in got.items():
                if not SHORT_NAME.match(name) and name not in LONG_NAMES_ALLOWED.get(target, ()):
                    faults.append("%s: %s is not an 8.3 name" % (archive, name))
                if name.endswith(".TXT") and re.search(rb"(?<!\r)\n", data):
                    faults.append("%s: %s has a line without CR LF" % (archive, name))
    if checked == 0:
        faults.append("%s: no release folder with an archive" % release)
    return faults


def self_test():
    """Packs a small release and checks it; then shows that a changed file,
    a missing file and a bare LF are each found."""
    with tempfile.TemporaryDirectory() as release:
        layout = {
            "dos": {"PATCHER.COM": (b"\xb4\x4c\xcd\x21", 0o755), GUIDE: (b"one\r\ntwo\r\n", 0o644)},
            "win32": {"PATCHER.EXE": (b"MZ\x90", 0o755), "MAKEPATCH.EXE": (b"MZ", 0o755),
                      GUIDE: (b"a\r\n", 0o644)},
            "linux-i386": {"patcher": (b"\x7fELF", 0o755), GUIDE: (b"a\n", 0o644)},
        }
        for target, files in layout.items():
            os.makedirs(os.path.join(release, target))
            for name, (data, mode) in files.items():
                path = os.path.join(release, target, name)
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, mode)
        out = subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "pack_release.sh"), release],
                             capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("pack_release.sh failed:\n" + out.stdout + out.stderr)
        for archive in ARCHIVES.values():
            if archive not in out.stdout:
                sys.exit("pack_release.sh did not print the size of " + archive)
        with zipfile.ZipFile(os.path.join(release, "N2KITDOS.ZIP")) as z:
            if sorted(z.namelist()) != [GUIDE, "PATCHER.COM"]:
                sys.exit("the DOS zip holds %s" % z.namelist())

        def faults_after(change):
            change()
            return check(release)

        def write(target, name, data):
            with open(os.path.join(release, target, name), "wb") as f:
                f.write(data)
        cases = [
            ("a changed file", lambda: write("dos", "PATCHER.COM", b"\x90"), "differs"),
            ("a file the archive lacks", lambda: write("win32", "EXTRA.DLL", b""), "is not in it"),
            ("a mode", lambda: os.chmod(os.path.join(release, "linux-i386", "patcher"), 0o644),
             "has mode"),
        ]
        for label, change, words in cases:
            faults = faults_after(change)
            if not any(words in fault for fault in faults):
                sys.exit("%s was not found: %s" % (label, faults))
        write("dos", "PATCHER.COM", b"\xb4\x4c\xcd\x21")
        write("dos", GUIDE, b"one\ntwo\r\n")
        write("dos", "LONGNAME.TEXT", b"")
        # A guide of the name a game's own guide has: it would replace it.
        write("linux-i386", "README.TXT", b"the kit's guide\n")
        subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "pack_release.sh"), release],
                       capture_output=True)
        faults = check(release)
        for words in ("without CR LF", "not an 8.3 name", "README.TXT is none of the kit's files",
                      "changed the game's README.TXT"):
            if not any(words in fault for fault in faults):
                sys.exit("%r was not found: %s" % (words, faults))
    print("the archives unpack to their folders and beside a game's files; changes, missing "
          "files, modes, long names, bare LFs and files that are not the kit's are found")


def main():
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print("each archive unpacks to its release folder")


if __name__ == "__main__":
    main()
