"""The vocabulary of the black-box scenarios.

A scenario is a folder before, a command line, standard input, and what must
come out: standard output, the first line of standard error, the exit status
and the folder after. Scenario files (tests/scenarios/*.py) define a list
SCENARIOS of Scenario objects; run_scenarios.py runs them against one build.

Patch files are described here as records and written by the host tool
write_patch, which builds every record with the patch tool's own builders.
"""

import dataclasses
import itertools
import runpy
from typing import Dict, List, Optional, Union


class Dir:
    """A folder entry that is a directory (only its existence is checked)."""

    def __repr__(self):
        return "Dir()"


DIR = Dir()


@dataclasses.dataclass(frozen=True)
class Unordered:
    """Standard output whose first lines may come in any order (one for each
    entry of a folder that the program lists), followed by the rest exactly:
    for folders with too many entries to list every order in a tuple."""
    lines: tuple
    rest: str = ""


@dataclasses.dataclass
class Sparse:
    """A file of this size that takes no disk space, all zeros but for the
    bytes of writes, (offset, bytes) pairs; after a run only its size is
    compared."""
    size: int
    writes: tuple = dataclasses.field(default=(), compare=False)


@dataclasses.dataclass
class DataRecord:
    type: int
    offset: int
    size: int
    payload: bytes  # the bytes that follow the 16-byte header


@dataclasses.dataclass
class FileRecord:
    type: int
    src: bytes
    dst: bytes
    size: int
    data: List[object]  # DataRecord or Raw


@dataclasses.dataclass
class Raw:
    """Bytes written as they stand, between or inside records."""
    payload: bytes


@dataclasses.dataclass
class Patch:
    records: List[object]  # FileRecord, DataRecord or Raw
    size: Optional[int] = None  # header size; None means the true length
    tag: bytes = b"PZ"
    version: bytes = b"1"

    def length(self) -> int:
        """The length of the patch file these records make."""
        total = 8

        def count(record):
            nonlocal total
            if isinstance(record, FileRecord):
                total += 136
                for inner in record.data:
                    count(inner)
            elif isinstance(record, DataRecord):
                total += 16 + len(record.payload)
            else:
                total += len(record.payload)

        for record in self.records:
            count(record)
        return total

    def description(self) -> str:
        """The text that write_patch reads: one record a line."""
        head = "header size=%s tag=%s version=%s" % (
            "auto" if self.size is None else self.size, self.tag.hex() or "-",
            self.version.hex() or "-")
        lines = [head]

        def emit(record):
            if isinstance(record, FileRecord):
                lines.append("file %d %s %s %d" % (record.type, _name(record.src),
                                                   _name(record.dst), record.size))
                for inner in record.data:
                    emit(inner)
            elif isinstance(record, DataRecord):
                lines.append("data %d %d %d %s" % (record.type, record.offset, record.size,
                                                   record.payload.hex() or "-"))
            elif isinstance(record, Raw):
                lines.append("raw %s" % (record.payload.hex() or "-"))
            else:
                raise TypeError("not a patch record: %r" % (record,))

        for record in self.records:
            emit(record)
        return "\n".join(lines) + "\n"


def _name(name: bytes) -> str:
    return name.hex() if name else "-"


def _bytes(value: Union[str, bytes]) -> bytes:
    return value.encode("latin-1") if isinstance(value, str) else bytes(value)


def _size(size: Union[int, bytes]) -> int:
    return size if isinstance(size, int) else len(size)


def patch(*records, size=None, tag=b"PZ", version=b"1") -> Patch:
    return Patch(list(records), size=size, tag=_bytes(tag), version=_bytes(version))


def filerec(type, src, dst, size, *data) -> FileRecord:
    return FileRecord(type, _bytes(src or b""), _bytes(dst or b""), _size(size), list(data))


def inplace(name, size, *data) -> FileRecord:
    """Patch name in place; size is the source's length (or its bytes)."""
    return filerec(0, name, b"", size, *data)


def copy(src, dst, size, *data) -> FileRecord:
    return filerec(1, src, dst, size, *data)


def rename(src, dst, size, *data) -> FileRecord:
    return filerec(2, src, dst, size, *data)


def add(dst, *data) -> FileRecord:
    return filerec(3, b"", dst, 0, *data)


def replace(offset, old, new) -> DataRecord:
    old, new = _bytes(old), _bytes(new)
    assert len(old) == len(new), "a replace record's blocks have one length"
    return DataRecord(0, offset, len(old), old + new)


def append(offset, new) -> DataRecord:
    new = _bytes(new)
    return DataRecord(1, offset, len(new), new)


def truncate(offset, old) -> DataRecord:
    old = _bytes(old)
    return DataRecord(2, offset, len(old), old)


def datarec(type, offset, size, payload=b"") -> DataRecord:
    return DataRecord(type, offset, size, _bytes(payload))


def raw(payload) -> Raw:
    return Raw(_bytes(payload))


def asked_to_apply(name: str = "01.PAT") -> str:
    """What patcher prints up to its question when the folder holds the one
    patch name and offers it to apply."""
    return "Found patch %s\nApplying patch %s.\nContinue? (Y/N): " % (name, name)


def asked_to_remove(name: str = "01.PAT") -> str:
    """What patcher prints up to its question when the folder holds the one
    patch name, applied, and offers to take it off."""
    return ("Found patch %s\nLatest patch %s is already applied.\nUnapply? (Y/N): "
            % (name, name))


def malformed(offset: int, reason: str, name: str = "01.PAT") -> str:
    """What patcher prints when the survey finds the one patch name malformed
    at offset (it then changes nothing)."""
    return ("Found patch %s\nMalformed patchfile %s at offset %d: %s\n"
            % (name, name, offset, reason))


def found(*names) -> list:
    """The survey's lines in every order the folder may list the patches."""
    return ["".join("Found patch %s\n" % n for n in order)
            for order in itertools.permutations(names)]


def line(word: str, size: int, offset: int) -> str:
    """The line an engine prints for one data record."""
    return " -> %s %d bytes at offset %d\n" % (word, size, offset)


def pattern(length: int, seed: int = 1) -> bytes:
    """length reproducible bytes that differ from spot to spot."""
    out = bytearray(length)
    state = seed & 0xFFFFFFFF or 1
    for i in range(length):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (state >> 16) & 0xFF
    return bytes(out)


@dataclasses.dataclass
class Link:
    """A symbolic link to target (which need not exist); after a run only
    where it points is compared."""
    target: str


@dataclasses.dataclass
class Fifo:
    """A named pipe (FIFO); after a run only that it is one is compared."""


FIFO = Fifo()


@dataclasses.dataclass
class Hardlink:
    """Another name of the file of that name in the folder (a hard link),
    which must stand before it in files; after a run each name is compared
    as a file of its own."""
    name: str


@dataclasses.dataclass(frozen=True)
class Intent:
    """The intent file that patcher writes while a run changes the folder:
    walks is a tuple of (word, Patch, name), word "apply" or "remove". The
    runner writes it as patcher does, from the patch files' bytes."""
    walks: tuple
    line_end: str = "\r\n"
    # The position that the run recorded last: (walk, step, record, length)
    # with the walk's index, the index of the step's file record in its patch,
    # that of the data record within the step counted from 1 (0: the step's
    # start) and the file's length then; None for an intent file that
    # records none.
    at: Optional[tuple] = (0, 0, 0, 0)


def intent(*walks, line_end="\r\n", at=(0, 0, 0, 0)) -> Intent:
    return Intent(tuple(walks), line_end, at)


def record_offsets(data: bytes) -> list:
    """The offsets of a patch file's file records, each with those of its
    data records: [(file_at, [data_at, ...]), ...]."""
    import struct
    steps = []
    at = 8
    while at + 2 <= len(data):
        if data[at:at + 2] == b"FZ":
            steps.append((at, []))
            at += 136
        else:
            steps[-1][1].append(at)
            offset, size, kind = struct.unpack_from("<iiH", data, at + 4)
            at += 16 + size * (2 if kind == 0 else 1)
    return steps


def position_line(walk: int, step_at: int, record_at: int, length: int, sequence: int) -> bytes:
    """One of the intent file's two lines of the run's position."""
    import zlib
    body = b"step %d %010d %010d %010d %08x" % (walk, step_at, record_at, length, sequence)
    return body + b" %08x\r\n" % zlib.crc32(body)


def position_lines(patches: list, at) -> bytes:
    """Both position lines: the start of the first walk as the run writes
    it, and at (Intent.at) as the run records it over the first line."""
    start = (0, 8, 0, 0)
    if at is None:
        return b""
    walk, step, record, length = at
    steps = record_offsets(patches[walk])
    position = (walk, steps[step][0], steps[step][1][record - 1] if record else 0, length)
    if position == start:
        return position_line(*start, 0) + position_line(*start, 1)
    return position_line(*position, 2) + position_line(*start, 1)


def header_check(data: bytes) -> int:
    """The CRC-32 of a patch file's record headers, in order."""
    import struct
    import zlib
    crc = zlib.crc32(data[:8])
    at = 8
    while at + 2 <= len(data):
        if data[at:at + 2] == b"FZ":
            crc = zlib.crc32(data[at:at + 136], crc)
            at += 136
        else:
            crc = zlib.crc32(data[at:at + 16], crc)
            offset, size, kind = struct.unpack_from("<iiH", data, at + 4)
            at += 16 + size * (2 if kind == 0 else 1)
    return crc


def intent_bytes(walks, line_end="\r\n", at=(0, 0, 0, 0)) -> bytes:
    """walks: (word, patch bytes, name) triples."""
    return b"".join(b"%s %d %08x %s%s" % (word.encode(), len(data), header_check(data),
                                         name.encode("latin-1"), line_end.encode())
                    for word, data, name in walks) + position_lines([w[1] for w in walks], at)


FileContent = Union[bytes, str, Patch, Dir, Sparse, Link, Fifo, Hardlink, Intent, None]


@dataclasses.dataclass
class Step:
    """A further run in the same folder after the scenario's first one."""
    program: Optional[str] = None     # None: the scenario's program
    args: List[str] = dataclasses.field(default_factory=list)
    stdin: Union[str, bytes] = b""
    stdout: Union[str, bytes, tuple, Unordered] = b""
    stderr: Optional[str] = None
    status: int = 0
    stdout_closed: bool = False  # as Scenario's


@dataclasses.dataclass
class Scenario:
    name: str
    program: str                      # "patcher", "mapreset" or "cfgedit"
    files: Dict[str, FileContent] = dataclasses.field(default_factory=dict)
    args: List[str] = dataclasses.field(default_factory=list)
    stdin: Union[str, bytes] = b""
    # A tuple of outputs accepts any one of them (for output that shows the
    # order in which the folder lists its entries).
    stdout: Union[str, bytes, tuple, Unordered] = b""
    # The first line of standard error, without its line end, or None when
    # standard error must stay empty; a text of several lines is the whole of
    # standard error, without the last line end.
    stderr: Optional[str] = None
    status: int = 0
    # Files whose content after the run differs from before: bytes, a Patch,
    # DIR, or None for a file that must be gone. Every other file must be
    # unchanged and no other file may appear.
    after: Dict[str, FileContent] = dataclasses.field(default_factory=dict)
    # Runs that follow the first in the same folder; the folder is compared
    # with `after` once all of them have run.
    then: List[Step] = dataclasses.field(default_factory=list)
    # Environment variables for the program's run (and its launcher), e.g.
    # KIT_TEST_READ_ONLY for the test builds' fault hook.
    env: Dict[str, str] = dataclasses.field(default_factory=dict)
    # The program starts with standard output closed (`>&-`, on the Linux
    # builds' launcher only); what it prints is then nowhere.
    stdout_closed: bool = False
    # When set, the folder is a file system of its own of this many bytes (a
    # tmpfs, which needs root); where none can be mounted the scenario is
    # skipped, and the run says so.
    disk_size: Optional[int] = None
    # When set, the program runs as this ordinary user (it needs root to
    # switch): the folder and its files become the user's, but for the names
    # in foreign, which stay root's. modes then sets the permission bits of
    # names in the folder ("." for the folder itself), e.g. 0o444.
    user: Optional[str] = None
    foreign: List[str] = dataclasses.field(default_factory=list)
    modes: Dict[str, int] = dataclasses.field(default_factory=dict)
    # Per-target replacements of any of the fields above, e.g.
    # {"dos": {"stdout": ...}}; a target named in skip is not run, and the
    # reason must say why.
    targets: Dict[str, dict] = dataclasses.field(default_factory=dict)
    skip: Dict[str, str] = dataclasses.field(default_factory=dict)

    def for_target(self, target: str) -> "Scenario":
        changes = self.targets.get(target, {})
        return dataclasses.replace(self, **changes) if changes else self


def load_scenarios(path):
    """The SCENARIOS of a scenario file."""
    return runpy.run_path(path)["SCENARIOS"]

