"""patcher started with standard output closed (`patcher >&-`): the system
gives each new descriptor the lowest number free, so the first file opened
would become standard output, and so would a game file opened after that
one is closed (here the older patch, closed after the survey): the lines
printed while the walk writes it would land in it. The null device takes
the number first, so the game's files get only their own bytes.

The walk prints more than a buffer of standard output holds, so that lines
go out while files are open. Which patch the survey opens first is the
folder's order: each order is made once, on a file system of its own whose
order is the order in which the files were made."""

from scenario import Scenario, inplace, patch, pattern, replace

GAME = pattern(2000, seed=71)
DATA = pattern(10, seed=72)
OLDER = patch(inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"!!")))
OFFSETS = range(0, len(GAME), 10)
NEWER = patch(inplace("DATA.DAT", DATA, replace(0, DATA[:2], b"??")),
              inplace("GAME.EXE", GAME, *[replace(at, GAME[at:at + 1], b"+") for at in OFFSETS]))
GAME_AFTER = bytes(b"+"[0] if at % 10 == 0 else GAME[at] for at in range(len(GAME)))
DISK = 1 << 20


def closed_output(name, patches):
    return Scenario("streams: closed standard output, " + name, "patcher",
                    stdout_closed=True, disk_size=DISK,
                    files=dict(patches, **{"GAME.EXE": GAME, "DATA.DAT": DATA}), stdin="y\n",
                    after={"DATA.DAT": b"??" + DATA[2:], "GAME.EXE": GAME_AFTER},
                    skip={target: "only the Linux builds' launcher starts a program with a "
                          "stream closed" for target in ("win32", "dos")})


SCENARIOS = [
    closed_output("the older patch made first", {"01.PAT": OLDER, "02.PAT": NEWER}),
    closed_output("the newer patch made first", {"02.PAT": NEWER, "01.PAT": OLDER}),
]
