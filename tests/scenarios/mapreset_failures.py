"""mapreset on a broken folder: before the first byte is written every file
is checked, in the order the reset opens them, so that a missing, unusable
or short file leaves all 29 files as they were."""

from scenario import DIR, Scenario
import world as w


def broken(name, changes, error, args=()):
    files = w.busy_world()
    for file_name, content in changes.items():
        if content is None:
            del files[file_name]
        else:
            files[file_name] = content
    return Scenario(name="mapreset " + name, program="mapreset", args=list(args),
                    files=files, stdout="", stderr=error, status=-1)


def short(name):
    return w.busy_world()[name][:{"PLAYER": 58}.get(name, 4095 if "MAP" in name else 159)]


SCENARIOS = [
    broken("without PLAYER", {"PLAYER": None}, "PLAYER: Could not open file", ["-d"]),
    broken("without MAPX20", {"MAPX20": None}, "MAPX20: Could not open file"),
    broken("without the last file", {"MAPG90": None}, "MAPG90: Could not open file", ["-d"]),
    broken("with a folder for a map", {"MAPG30": DIR}, "MAPG30: Could not open file"),
    broken("without a pair: the monster file first", {"MONX20": None, "MAPX20": None},
           "MONX20: Could not open file"),
    broken("reports the first failure in opening order", {"MAPX10": short("MAPX10"),
           "MONX20": None, "PLAYER": None}, "PLAYER: Could not open file"),
    broken("reports a short map before a later missing file",
           {"MAPX10": short("MAPX10"), "MONX20": None}, "MAPX10: File too short"),
    broken("with a short PLAYER", {"PLAYER": short("PLAYER")}, "PLAYER: File too short",
           ["-d"]),
    broken("with an empty PLAYER", {"PLAYER": b""}, "PLAYER: File too short"),
    broken("with a short monster file", {"MONG50": short("MONG50")},
           "MONG50: File too short", ["-d"]),
    broken("with a short last map", {"MAPG90": short("MAPG90")}, "MAPG90: File too short"),
]

# The shortest files that the reset accepts.
files = w.quiet_world()
files["PLAYER"] = w.player(0x21, length=59)
files["MAPX40"] = w.map_file({4095: 0xC0}, length=4096, seed=1)
after, output = w.reset(files, True)
assert after["MAPX40"][4095] == 0x21
SCENARIOS.append(Scenario(name="mapreset accepts files of the least lengths",
                          program="mapreset", args=["-d"], files=files, stdout=output,
                          after=w.changed(files, after)))

# On DOS a file that has to be zeroed must stay below 32768 bytes; the other
# targets clear it as any other.
files = w.quiet_world()
files["PLAYER"] = w.player(0x21, length=32768)
files["MONG70"] = w.monster_file({}, length=32767, seed=9)
after, output = w.reset(files, False)
assert after["PLAYER"] == bytes(32768)
SCENARIOS.append(Scenario(
    name="mapreset with a PLAYER of 32768 bytes", program="mapreset", files=files,
    stdout=output, after=w.changed(files, after),
    targets={"dos": dict(stdout="", stderr="PLAYER: File too large for this system",
                         status=-1, after={})}))
