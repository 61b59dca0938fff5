"""patcher: hostile patches and folders. A patch comes from anywhere and a
game folder may hold anything: no record reaches a patch file or the intent
file under another name, a file too large for the patch format's sizes is
never taken for one of another size, and a name that can only be a folder is
a malformed patch. Each case is refused with nothing changed."""

from scenario import (DIR, Link, Scenario, Sparse, asked_to_apply, copy, inplace, malformed, patch,
                      pattern, rename, replace, truncate)
import world as w

GAME = pattern(5, 3)
BIG = pattern(100, 4)
GIB = 1 << 30
REFUSAL = "Cannot apply patch! Missing or unexpected version of binaries found."
ASKED = asked_to_apply()
# DOSBox shows a host file of 4 GiB or more with its size cut to 32 bits
# (4 GiB and 5 bytes as 5 bytes): DOS itself has no such file.
NO_HUGE_FILES = "DOSBox cuts host file sizes to 32 bits"


def too_large(name, record_size):
    """A patch that replaces a byte of name and then cuts it to one byte."""
    return patch(inplace(name, record_size, replace(0, GAME[:1], b"z"), truncate(1, GAME[1:])))


SCENARIOS = [
    # Sizes: the low 32 bits of these files' sizes are a size that the
    # record names.
    Scenario("a file of 4 GiB and 5 bytes is not the 5-byte file", "patcher",
             files={"GAME.DAT": Sparse(4 * GIB + 5),
                    "01.PAT": too_large("GAME.DAT", 5)},
             stdin="y\n",
             stdout=ASKED + "is_patch_unapplied: file './GAME.DAT' is too large\n" + REFUSAL,
             status=1, skip={"dos": NO_HUGE_FILES}),
    Scenario("a file of 2 GiB and 5 bytes matches no negative record size", "patcher",
             files={"GAME.DAT": Sparse(2 * GIB + 5),
                    "01.PAT": too_large("GAME.DAT", -(2 * GIB - 5))},
             stdin="y\n",
             stdout=ASKED + "is_patch_unapplied: file './GAME.DAT' is too large\n" + REFUSAL,
             status=1),
    Scenario("a file of exactly 4 GiB is not an empty one", "patcher",
             files={"GAME.DAT": Sparse(4 * GIB),
                    "01.PAT": patch(inplace("GAME.DAT", 0))},
             stdin="y\n",
             stdout=ASKED + "is_patch_unapplied: file './GAME.DAT' is too large\n" + REFUSAL,
             status=1, skip={"dos": NO_HUGE_FILES}),
    Scenario("a rename onto a file of 3 GiB finds it there", "patcher",
             files={"SMALL.DAT": BIG, "BIG.DAT": Sparse(3 * GIB),
                    "01.PAT": patch(rename("SMALL.DAT", "BIG.DAT", BIG))},
             stdin="y\n",
             stdout=ASKED + "is_patch_unapplied: unexpected file './BIG.DAT'\n" + REFUSAL,
             status=1),

    # Names that can only be a folder.
    Scenario("a record naming the folder itself", "patcher",
             files={"01.PAT": patch(inplace(".", 0))},
             stdout=malformed(8, "name of a folder"), status=1),
    Scenario("a record naming a folder of the game", "patcher",
             files={"MAPS": DIR, "GAME.DAT": GAME,
                    "01.PAT": patch(copy("GAME.DAT", "MAPS", GAME))},
             stdout=malformed(8, "name of a folder"), status=1),

    # A record that reaches a patch file through a link: patched in place,
    # its next record would be read from what this one wrote. Windows sees
    # the link as the file it leads to; DOS has no links.
    Scenario("a record that patches its own patch file through a link", "patcher",
             files={"SELF.DAT": Link("01.PAT"),
                    "01.PAT": patch(inplace("SELF.DAT", 144,
                                            replace(8, b"F", b"F")))},
             stdout=malformed(8, "name of a patch file or of the intent file"), status=1,
             skip={"dos": "DOS has no links"}),
    Scenario("a record that copies onto another patch file through a link", "patcher",
             files={"GAME.DAT": GAME, "OTHER.DAT": Link("02.PAT"),
                    "01.PAT": patch(inplace("GAME.DAT", 5)),
                    "02.PAT": patch(rename("GAME.DAT", "OTHER.DAT", GAME))},
             stdout=("Found patch 01.PAT\nFound patch 02.PAT\n"
                     "Malformed patchfile 02.PAT at offset 8: "
                     "name of a patch file or of the intent file\n",
                     "Found patch 02.PAT\n"
                     "Malformed patchfile 02.PAT at offset 8: "
                     "name of a patch file or of the intent file\n"),
             status=1, skip={"dos": "DOS has no links"}),

    # cfgedit and mapreset: a file too large is refused, never read as the
    # few bytes its size shows in 32 bits.
    Scenario("cfgedit: an N2.CFG of 4 GiB and 3 bytes", "cfgedit",
             files={"N2.CFG": Sparse(4 * GIB + 3)}, stdin="s\n",
             stderr="N2.CFG: Invalid file size", status=255,
             skip={"dos": NO_HUGE_FILES}),
    Scenario("mapreset: a map of 4 GiB and 4,096 bytes", "mapreset",
             files=dict(w.busy_world(), MAPX20=Sparse(4 * GIB + 4096)),
             stderr="MAPX20: File too large for this system", status=255,
             skip={"dos": NO_HUGE_FILES}),
    # A patch whose name has no 8.3 form: Windows gives it a short name,
    # which a record names to patch the patch itself. Elsewhere that name is
    # just a file that is not there.
    Scenario("a record that patches its own patch file by its short name", "patcher",
             files={"N2UPDATE.ZPAT": patch(inplace("N2UP~ATV.ZPA", 144,
                                                   replace(8, b"F", b"F")))},
             stdin="y\n",
             stdout=("Found patch N2UPDATE.ZPAT\nApplying patch N2UPDATE.ZPAT.\n"
                     "Continue? (Y/N): is_patch_unapplied: file './N2UP~ATV.ZPA' size 0 "
                     "expected 144\n" + REFUSAL),
             status=1,
             targets={"win32": {"stdin": "", "stdout": malformed(
                 8, "name of a patch file or of the intent file", "N2UPDATE.ZPAT")}},
             skip={"dos": "DOS gives the name no short form of its own"}),
]
