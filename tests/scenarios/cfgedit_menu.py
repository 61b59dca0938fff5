"""cfgedit: the menu screen, the answer rules, the end of input and the
command line."""

from cfg_screen import DEFAULTS, screen
from scenario import Scenario, Step


SCENARIOS = [
    # The whole screen as the player sees it, written out once in full.
    Scenario(
        name="cfgedit menu screen without a configuration file",
        program="cfgedit", stdin="q\n",
        stdout="\nN2 Upgrade Configuration\n\n"
               "1 - Autosave:       Disabled\n"
               "2 - Frame Limiter:  Enabled\n"
               "S - Save & Quit\n"
               "Q - Quit without Saving\n"
               "\noption: "),
    Scenario(
        name="cfgedit menu screen shows the states read",
        program="cfgedit", files={"N2.CFG": bytes([0, 1, 0, 2, 0, 0, 0, 0])},
        stdin="Q\n", stdout=screen(True, False)),
    Scenario(
        name="cfgedit toggles accumulate and only the save writes them",
        program="cfgedit", stdin="1\n2\n2\n1\n2\ns\n",
        stdout=screen(False, True) + screen(True, True) + screen(True, False)
        + screen(True, True) + screen(False, True) + screen(False, False),
        after={"N2.CFG": bytes([0, 0, 0, 2, 0, 0, 0, 0])}),
    Scenario(
        name="cfgedit quit after several toggles leaves the bytes alone",
        program="cfgedit", files={"N2.CFG": bytes([9, 1, 0, 7, 1, 5, 6, 7])},
        stdin="1\n2\n1\nquit\n",
        stdout=screen(True, False) + screen(False, False) + screen(False, True)
        + screen(True, True)),
    Scenario(
        name="cfgedit saved options show on the next run",
        program="cfgedit", stdin="1\n2\nS\n",
        stdout=screen(False, True) + screen(True, True) + screen(True, False),
        then=[Step(stdin="q\n", stdout=screen(True, False))],
        after={"N2.CFG": bytes([0, 1, 0, 2, 0, 0, 0, 0])}),
]

# Answers that change an option or nothing, each followed by a save: the
# screen after the answer and the bytes saved show what the answer did.
# Options start at the defaults (no file): Autosave off, Frame Limiter on.
ONE_ANSWER = [
    ("1", "1", (True, True)),
    ("2", "2", (False, False)),
    ("01 with a leading zero", "01", (True, True)),
    ("002 with leading zeros", "002", (False, False)),
    ("1 after a blank", " 1", (False, True)),
    ("1 before a blank", "1 ", (False, True)),
    ("1 followed by a letter", "1a", (False, True)),
    ("an empty line", "", (False, True)),
    ("an unknown letter", "x", (False, True)),
    ("an unknown number", "3", (False, True)),
    ("0", "0", (False, True)),
    ("the code of the digit 1", "49", (False, True)),
    ("a negative number", "-1", (False, True)),
]
for label, answer, (autosave, frame_limiter) in ONE_ANSWER:
    SCENARIOS.append(Scenario(
        name="cfgedit answer " + label, program="cfgedit", stdin=answer + "\ns\n",
        stdout=screen(False, True) + screen(autosave, frame_limiter),
        after={"N2.CFG": bytes([0, int(autosave), int(frame_limiter), 2, 0, 0, 0, 0])}))

# Answers that end the menu, given after Autosave was switched on in a file
# whose byte 3 holds 7: a save writes 00 01 01 07 00 00 00 00, a quit leaves
# the file as it was.
SAVED = bytes([0, 1, 1, 7, 0, 0, 0, 0])
BEFORE = bytes([0, 0, 1, 7, 0, 0, 0, 0])
ENDING_ANSWERS = [
    ("s", SAVED), ("S", SAVED), ("save", SAVED), ("Save me", SAVED), ("83", SAVED),
    ("083", SAVED),
    ("q", None), ("Q", None), ("quit", None), ("qs", None), ("81", None),
]
for answer, saved in ENDING_ANSWERS:
    SCENARIOS.append(Scenario(
        name="cfgedit answer %r ends the menu" % answer, program="cfgedit",
        files={"N2.CFG": BEFORE}, stdin="1\n" + answer + "\n",
        stdout=screen(False, True) + screen(True, True),
        after={"N2.CFG": saved} if saved else {}))

LONG = 5000  # longer than the answer buffer on every target
SCENARIOS += [
    # Were the line not consumed whole, its tail would be read as an "s".
    Scenario(
        name="cfgedit over-long line is one answer",
        program="cfgedit", stdin="x" + "s" * LONG + "\nq\n",
        stdout=screen(False, True) * 2),
    Scenario(
        name="cfgedit over-long line of digits is a number",
        program="cfgedit", stdin="0" * LONG + "\n1\ns\n",
        stdout=screen(False, True) * 2 + screen(True, True),
        after={"N2.CFG": bytes([0, 1, 1, 2, 0, 0, 0, 0])}),
    Scenario(
        name="cfgedit over-long answer beginning with s saves",
        program="cfgedit", stdin="s" + "x" * LONG + "\n",
        stdout=screen(False, True), after={"N2.CFG": DEFAULTS}),

    # The end of input counts as a quit: nothing is saved, exit status 0.
    Scenario(
        name="cfgedit end of input at the menu quits",
        program="cfgedit", files={"N2.CFG": bytes([0, 1])}, stdin="",
        stdout=screen(True, True)),
    Scenario(
        name="cfgedit end of input after toggles saves nothing",
        program="cfgedit", stdin="1\n2\n",
        stdout=screen(False, True) + screen(True, True) + screen(True, False)),
    Scenario(
        name="cfgedit end of input before the line end saves nothing",
        program="cfgedit", stdin="1\ns",
        stdout=screen(False, True) + screen(True, True)),

    # The command line: only an exact "--gen-defaults" as the first argument
    # writes the defaults; everything else runs the menu.
    Scenario(
        name="cfgedit --GEN-DEFAULTS runs the menu",
        program="cfgedit", args=["--GEN-DEFAULTS"], stdin="q\n",
        stdout=screen(False, True)),
    Scenario(
        name="cfgedit --gen-defaults as second argument runs the menu",
        program="cfgedit", args=["-x", "--gen-defaults"], stdin="q\n",
        stdout=screen(False, True)),
    Scenario(
        name="cfgedit other first argument runs the menu",
        program="cfgedit", files={"N2.CFG": bytes([0, 1, 0])}, args=["-d"], stdin="q\n",
        stdout=screen(True, False)),
    Scenario(
        name="cfgedit --gen-defaults ignores further arguments",
        program="cfgedit", files={"N2.CFG": bytes([0, 1, 0, 9])},
        args=["--gen-defaults", "extra"], stdin="1\ns\n",
        after={"N2.CFG": DEFAULTS}),
]
