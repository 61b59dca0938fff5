#!/usr/bin/env python3
"""Checks that every message the guides quote is one that the programs print.

    guide_messages.py [GUIDE...]   (default: doc/player_guide.txt and
                                    doc/author_guide.txt)

How the guides quote: a line indented by four blanks is a line as a program
prints it from the fifth column on (a line of the program's that begins with
a blank is indented by five), and every line indented by exactly six blanks
right after it continues that line (joined to it with one blank), for a line
too long for the guide's 78 columns. Nothing else in a guide is taken for a
message: text in double quotes, or indented otherwise, is what a player
types, a name, or a table.

A quoted line counts as printed when
- it is a line of an expected output of a scenario (tests/scenarios/*.py:
  standard output and error of each run, of the runs that follow it and of
  each target's variant; a question's line ends after "(Y/N): ", where the
  output that follows the answer begins), or
- it is made of at most three string literals of the programs' sources
  (common/, patcher/, makepatch/, mapreset/, cfgedit/, dos/; not their unit
  tests), each piece one line of a literal with what its conversions print in
  their place: digits for a number, and for a string a word without blanks
  (a file's name, a word) or again such a line (the reason a program puts in).
  A literal line with a conversion and neither a letter nor a blank of its
  own ("%s") is no piece, and one with a conversion and no letter
  ("%s: %s") only a whole line.
Blanks at the ends of lines are not compared.

It also checks that the guides are plain ASCII, at most 78 columns once
release.sh has put in the longest text of each placeholder, and that the
contents list on the first screen of each guide names its headings, in
order. Before all that it shows that it refuses lines no program prints.
"""

import functools
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

SOURCE_FOLDERS = ("common", "patcher", "makepatch", "mapreset", "cfgedit", "dos")
# Not the programs: the unit tests, the DOS runtime's tests and smoke program.
NOT_PROGRAM = re.compile(r"(_test\.cpp$|^dos/(test|smoke)/)")
GUIDES = ("doc/player_guide.txt", "doc/author_guide.txt")
WIDTH = 78
# The longest text that release.sh puts in for each placeholder; @START@ is
# lines of their own.
PLACEHOLDERS = {"@SYSTEM@": "32-bit Windows", "@PATCHER@": "PATCHER", "@MAPRESET@": "MAPRESET",
                "@CFGEDIT@": "CFGEDIT", "@MAKEPATCH@": "MAKEPATCH", "@START@": ""}
MOST_PIECES = 3
MOST_DEPTH = 3

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "a": "\a",
           "b": "\b", "f": "\f", "v": "\v", "?": "?"}


# ---- The programs' string literals -------------------------------------------------

def read_literal(text, at, quote):
    """The value of the literal whose opening quote is at text[at], and the
    index after its closing quote."""
    out = []
    i = at + 1
    while text[i] != quote:
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        c = text[i + 1]
        if c == "x":
            m = re.match(r"[0-9a-fA-F]+", text[i + 2:])
            out.append(chr(int(m.group(), 16) & 0xFF))
            i += 2 + len(m.group())
        elif c in "01234567":
            m = re.match(r"[0-7]{1,3}", text[i + 1:])
            out.append(chr(int(m.group(), 8)))
            i += 1 + len(m.group())
        else:
            out.append(ESCAPES.get(c, c))
            i += 2
    return "".join(out), i + 1


def string_literals(text):
    """The string literals of a C++ source, adjacent ones joined as the
    compiler joins them; comments and character literals passed over."""
    found = []
    pending = None
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or
                                                          text[i - 1] == "_")):
            delimiter = text[i + 2:text.index("(", i)]
            end = text.index(")" + delimiter + '"', i)
            value = text[text.index("(", i) + 1:end]
            pending = value if pending is None else pending + value
            i = end + len(delimiter) + 2
        elif text[i] == '"':
            value, i = read_literal(text, i, '"')
            pending = value if pending is None else pending + value
        elif text[i] == "'" and not (i > 0 and text[i - 1].isalnum()):
            _, i = read_literal(text, i, "'")
        elif text[i].isspace():
            i += 1
        else:
            if pending is not None:
                found.append(pending)
                pending = None
            i += 1
    if pending is not None:
        found.append(pending)
    return found


def program_literals():
    literals = []
    for folder in SOURCE_FOLDERS:
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                path = os.path.join(base, name)
                relative = os.path.relpath(path, ROOT).replace(os.sep, "/")
                if name.endswith((".cpp", ".h")) and not NOT_PROGRAM.search(relative):
                    with open(path, encoding="latin-1") as f:
                        literals.extend(string_literals(f.read()))
    return literals


CONVERSION = re.compile(r"%([-+ #0]*)(\d+|\*)?(?:\.(\d+|\*))?(hh|h|ll|l|z|j|t)?([diouxXcsp%])")


def pattern_of(line):
    """A literal's line as pieces: ("text", s) or ("slot", conversion)."""
    pieces = []
    at = 0
    for m in CONVERSION.finditer(line):
        if m.start() > at:
            pieces.append(("text", line[at:m.start()]))
        pieces.append(("text", "%") if m.group(5) == "%" else ("slot", m.group(5)))
        at = m.end()
    if at < len(line):
        pieces.append(("text", line[at:]))
    return tuple(pieces)


# ---- The check -----------------------------------------------------------------------

NUMBER = {"d": r" *-?\d+", "i": r" *-?\d+", "u": r" *\d+", "o": r" *[0-7]+",
          "x": r" *[0-9a-f]+", "X": r" *[0-9A-F]+", "c": r".", "p": r"\S+"}


class Printed:
    """Whether a line is one the programs print: from the scenarios' lines and
    the literals' patterns."""

    def __init__(self, output_lines, literals):
        self.output_lines = {line.rstrip() for line in output_lines}
        patterns = set()
        for literal in literals:
            for line in literal.split("\n"):
                line = line.rstrip()
                fixed = re.sub(CONVERSION, "", line)
                if line and "\r" not in line and (fixed == line or
                                                  re.search(r"[A-Za-z ]", fixed)):
                    patterns.add(pattern_of(line))
        # Found by the first character of their text; those that begin with
        # a conversion are tried everywhere.
        self.by_first = {}
        self.open_start = []
        for pattern in patterns:
            if pattern[0][0] == "text":
                self.by_first.setdefault(pattern[0][1][0], []).append(pattern)
            else:
                self.open_start.append(pattern)
        # What may stand beside another piece: a pattern with a word of its
        # own, or fixed text alone (".").
        # A quick test that a pattern may match at a place: its texts in order.
        self.rough = {p: re.compile("".join(re.escape(value) if kind == "text" else ".*?"
                                            for kind, value in p), re.S)
                      for p in patterns}
        self.joinable = {p for p in patterns
                         if all(kind == "text" for kind, _ in p)
                         or any(kind == "text" and re.search("[A-Za-z]", value)
                                for kind, value in p)}

    def __call__(self, line):
        line = line.rstrip()
        return line in self.output_lines or len(line) in _Line(self, line).spans(0, 0, False)


class _Line:
    """The pieces that one line may be made of, position by position."""

    def __init__(self, printed, text):
        self.printed = printed
        self.text = text

    @functools.lru_cache(maxsize=None)
    def spans(self, start, depth, joined):
        """The ends e for which text[start:e] is made of literal lines, at
        most MOST_PIECES of them; joined: a piece stands before it."""
        return self.pieces_from(start, MOST_PIECES, depth, joined)

    @functools.lru_cache(maxsize=None)
    def pieces_from(self, start, pieces, depth, joined):
        text, printed = self.text, self.printed
        ends = set()
        for pattern in printed.by_first.get(text[start:start + 1], []) + printed.open_start:
            joinable = pattern in printed.joinable
            if (joined and not joinable) or not printed.rough[pattern].match(text, start):
                continue
            found = self.ends(pattern, start, depth)
            ends |= found
            if joinable and pieces > 1:
                for end in found:
                    if end > start:
                        ends |= self.pieces_from(end, pieces - 1, depth, True)
        return frozenset(ends)

    def ends(self, pattern, start, depth):
        """Where a match of pattern that begins at text[start] can end."""
        text = self.text
        at = {start}
        for kind, value in pattern:
            following = set()
            for i in at:
                if kind == "text":
                    if text.startswith(value, i):
                        following.add(i + len(value))
                elif value == "s":
                    following |= self.string_ends(i, depth)
                else:
                    m = re.compile(NUMBER[value]).match(text, i)
                    if m:
                        # A shorter number is also a number.
                        digits = m.group().lstrip(" -")
                        following.update(range(m.end() - len(digits) + 1, m.end() + 1))
            at = following
            if not at:
                break
        return at

    @functools.lru_cache(maxsize=None)
    def string_ends(self, start, depth):
        """Where a string that a conversion prints at text[start] can end: a
        word without blanks, or literal lines that the program puts in."""
        blank = self.text.find(" ", start)
        word_end = len(self.text) if blank < 0 else blank
        ends = set(range(start, word_end + 1))
        if depth < MOST_DEPTH:
            ends |= self.spans(start, depth + 1, False)
        return frozenset(ends)


def scenario_outputs():
    """Every line that a scenario expects a program to print."""
    from scenario import Unordered, load_scenarios

    def texts(value):
        if value is None:
            return []
        if isinstance(value, bytes):
            return [value.decode("latin-1")]
        if isinstance(value, str):
            return [value]
        if isinstance(value, Unordered):
            return [line for item in value.lines for line in texts(item)] + texts(value.rest)
        if isinstance(value, (tuple, list)):
            return [t for item in value for t in texts(item)]
        return []

    lines = set()
    folder = os.path.join(HERE, "scenarios")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".py"):
            continue
        for scenario in load_scenarios(os.path.join(folder, name)):
            runs = [scenario] + list(scenario.then)
            outputs = []
            for run in runs:
                outputs += texts(run.stdout) + texts(run.stderr)
            for changes in scenario.targets.values():
                outputs += texts(changes.get("stdout")) + texts(changes.get("stderr"))
            for output in outputs:
                for line in output.replace("\r\n", "\n").split("\n"):
                    # The answer is not echoed: what follows it stands on the
                    # question's line.
                    question, mark, rest = line.partition("(Y/N): ")
                    lines.add(question + mark if mark else line)
                    if mark:
                        lines.add(rest)
    return lines


# ---- The guides ------------------------------------------------------------------------

def guide_messages(text):
    """(line number, message) for each quoted message of a guide: a line of
    four or five blanks' indent with the six blanks' lines right after it."""
    messages = []
    last = None  # the line number that the message in hand reached
    for number, line in enumerate(text.split("\n"), 1):
        indent = len(line) - len(line.lstrip(" "))
        if indent in (4, 5) and line.strip():
            messages.append((number, line[4:].rstrip()))
            last = number
        elif indent == 6 and line.strip() and last == number - 1:
            start, message = messages[-1]
            messages[-1] = (start, message + " " + line[6:].rstrip())
            last = number
        else:
            last = None
    return messages


def form_faults(path, text):
    faults = []
    for number, line in enumerate(text.split("\n"), 1):
        where = "%s:%d" % (path, number)
        if re.search(r"[^\x20-\x7e]", line):
            faults.append("%s: a character that is not plain ASCII text" % where)
        shown = line
        for placeholder, value in PLACEHOLDERS.items():
            shown = shown.replace(placeholder, value)
        if len(shown) > WIDTH:
            faults.append("%s: %d columns, more than %d" % (where, len(shown), WIDTH))
        if line != line.rstrip():
            faults.append("%s: blanks at the end of the line" % where)
    return faults


HEADING = re.compile(r"^(\d+|[A-Z])\. (\S.*)$")
# A DOS screen shows 24 lines above the prompt of "more".
FIRST_SCREEN = 24


def contents_faults(path, text):
    """The contents list (the lines after "CONTENTS" up to a blank line) must
    end on the guide's first screen and name every heading ("1. NAME" or
    "A. NAME"), in order, and nothing else."""
    lines = text.split("\n")
    if "CONTENTS" not in lines:
        return ["%s: no CONTENTS list" % path]
    at = lines.index("CONTENTS") + 1
    listed = []
    while at < len(lines) and lines[at].strip():
        if HEADING.match(lines[at].strip()):
            listed.append(lines[at].strip())
        at += 1
    headings = [line for line in lines[at:] if HEADING.match(line)]
    faults = ["%s: the contents list names %r, which is no heading" % (path, entry)
              for entry in listed if entry not in headings]
    faults += ["%s: the contents list lacks the heading %r" % (path, heading)
               for heading in headings if heading not in listed]
    if not faults and listed != headings:
        faults.append("%s: the contents list is not in the headings' order" % path)
    if faults:
        return faults
    if at > FIRST_SCREEN:
        return ["%s: the contents list ends below the first screen" % path]
    return []


def self_check(printed):
    """The checker takes real lines and refuses made-up ones."""
    cases = [
        ("Found patch N2UP02.PAT", True),
        ("Cannot apply patch! File './LEVEL1.DAT' cannot be opened for writing.", True),
        ("LEVEL1.DAT: Could not open file", True),
        ("is_patch_unapplied: file './GAME.EXE' size 0 expected 20", True),
        ("The interrupted upgrade had finished.", False),
        ("Cannot apply patch! File './GAME.EXE' is made of cheese.", False),
        ("PLAYER: Could not open the file", False),
        ("is_patch_unapplied: file './GAME.EXE' size zero expected 20", False),
        ("Found patches N2UP02.PAT", False),
    ]
    wrong = [(line, want) for line, want in cases if printed(line) != want]
    return ["self-check: %r taken for %s" % (line, "not printed" if want else "printed")
            for line, want in wrong]


def main():
    paths = sys.argv[1:] or [os.path.join(ROOT, guide) for guide in GUIDES]
    printed = Printed(scenario_outputs(), program_literals())
    faults = self_check(printed)
    count = 0
    for path in paths:
        with open(path, encoding="latin-1") as f:
            text = f.read()
        faults += form_faults(path, text)
        faults += contents_faults(path, text)
        messages = guide_messages(text)
        if not messages:
            faults.append("%s: quotes no message" % path)
        for number, message in messages:
            count += 1
            if not printed(message):
                faults.append("%s:%d: no program prints %r" % (path, number, message))
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print("each of the %d messages that the guides quote is one that the programs print"
          % count)


if __name__ == "__main__":
    main()
