"""cfgedit: the states of "N2.CFG", what the menu reads from each and the
bytes written after, and --gen-defaults."""

from cfg_screen import DEFAULTS, screen
from scenario import Scenario


# Each file state, saved at once: the states shown and the 8 bytes written.
# Bytes 0, 4 to 7 are always written as 0, byte 3 is carried through, and the
# bytes a short file lacks keep their defaults.
STATES = [
    ("missing", None, (False, True), DEFAULTS),
    ("empty", b"", (False, True), DEFAULTS),
    ("1 byte", bytes([5]), (False, True), DEFAULTS),
    ("2 bytes", bytes([0, 1]), (True, True), bytes([0, 1, 1, 2, 0, 0, 0, 0])),
    ("3 bytes", bytes([0, 1, 0]), (True, False), bytes([0, 1, 0, 2, 0, 0, 0, 0])),
    ("4 bytes with flags of 2", bytes([0xFF, 2, 2, 7]), (False, False),
     bytes([0, 0, 0, 7, 0, 0, 0, 0])),
    ("5 bytes", bytes([0, 0, 1, 9, 1]), (False, True), bytes([0, 0, 1, 9, 0, 0, 0, 0])),
    ("6 bytes", bytes([0, 1, 1, 0xFF, 1, 5]), (True, True),
     bytes([0, 1, 1, 0xFF, 0, 0, 0, 0])),
    ("7 bytes", bytes([0x11, 1, 0x81, 3, 4, 5, 6]), (True, False),
     bytes([0, 1, 0, 3, 0, 0, 0, 0])),
    ("8 bytes", bytes([9, 1, 1, 0x80, 7, 8, 9, 10]), (True, True),
     bytes([0, 1, 1, 0x80, 0, 0, 0, 0])),
    ("8 bytes of 0", bytes(8), (False, False), bytes(8)),
]

SCENARIOS = []
for label, content, (autosave, frame_limiter), written in STATES:
    files = {} if content is None else {"N2.CFG": content}
    SCENARIOS.append(Scenario(
        name="cfgedit file %s saved" % label, program="cfgedit", files=files,
        stdin="s\n", stdout=screen(autosave, frame_limiter),
        after={"N2.CFG": written}))
    SCENARIOS.append(Scenario(
        name="cfgedit file %s quit" % label, program="cfgedit", files=files,
        stdin="q\n", stdout=screen(autosave, frame_limiter)))

SCENARIOS += [
    # A flag byte of 2 reads as off; two toggles write it as 0, not as 2.
    Scenario(
        name="cfgedit flag of 2 toggled twice is written as 0",
        program="cfgedit", files={"N2.CFG": bytes([0, 2, 1, 2, 0, 0, 0, 0])},
        stdin="1\n1\ns\n",
        stdout=screen(False, True) + screen(True, True) + screen(False, True),
        after={"N2.CFG": DEFAULTS}),
    Scenario(
        name="cfgedit file of 9 bytes is refused before the menu",
        program="cfgedit", files={"N2.CFG": bytes(range(9))}, stdin="s\n",
        stderr="N2.CFG: Invalid file size", status=-1),
    Scenario(
        name="cfgedit file of 4096 bytes is refused before the menu",
        program="cfgedit", files={"N2.CFG": bytes(4096)}, stdin="s\n",
        stderr="N2.CFG: Invalid file size", status=-1),

    # --gen-defaults writes the default record without reading the file and
    # prints nothing.
    Scenario(
        name="cfgedit --gen-defaults without a file creates it",
        program="cfgedit", args=["--gen-defaults"], after={"N2.CFG": DEFAULTS}),
    Scenario(
        name="cfgedit --gen-defaults over an empty file",
        program="cfgedit", files={"N2.CFG": b""}, args=["--gen-defaults"],
        after={"N2.CFG": DEFAULTS}),
    Scenario(
        name="cfgedit --gen-defaults over an oversized file",
        program="cfgedit", files={"N2.CFG": bytes(range(1, 21))}, args=["--gen-defaults"],
        after={"N2.CFG": DEFAULTS}),
    Scenario(
        name="cfgedit --gen-defaults over a changed file",
        program="cfgedit", files={"N2.CFG": bytes([0, 1, 0, 7, 0, 0, 0, 0])},
        args=["--gen-defaults"], stdin="q\n", after={"N2.CFG": DEFAULTS}),
]
