#!/usr/bin/env python3
"""Instruction profile of a DOS program of the kit (a benchmark aid, not a test).

DOSBox at its default speed runs about 3,000 real-mode instructions per
millisecond, so a DOS program's run time there is its instruction count.
This runs the program (an MZ executable, whatever its name ends in; see
dos/dos.ld) on an emulated CPU with a small DOS of its own that serves the
int 21h calls on a host folder, counts every instruction executed and tells
which functions of the link map spent them.

  python3 tests/bench/dos_profile.py PROGRAM.COM FOLDER [--stdin FILE]
      [--map MAP] [--top N] [--args TAIL] [--out FILE] [--err FILE]
      [--annotate TEXT]...

FOLDER is drive C: and its current directory C:\\; the program sees its own
path as D:\\NAME, as under tests/launchers/dosbox.sh. --stdin is handed to the
program unchanged on handle 0 (DOS line ends, e.g. "y\\r\\n"); without it,
handle 0 is an empty console. Standard output and error go to the files
"out" and "err" beside FOLDER, or to --out and --err. MAP defaults to the
.map file beside the program, as the DOS build writes it. The run changes
FOLDER as the program would: give it a copy.

Counting follows DOSBox's normal core: one per instruction, and a repeated
string instruction once per element it handles (one when its count is 0
and it does not start a block). A function's self count is every
instruction executed inside it; its inclusive count adds what ran while it
was called, following calls and returns, with a jump to the start of
another function taken as a call that returns for its caller (a tail
call); "calls" counts both kinds of entry. An int 21h function this DOS
does not serve, any other interrupt or a CPU exception stops the run with
AH/AL or the exception and CS:IP named.
"""

import argparse
import bisect
import collections
import ctypes
import os
import stat
import subprocess
import sys
import time

try:
    import capstone
    import unicorn
    from unicorn import x86_const as x86
except ImportError:
    # Debian's python3-unicorn and python3-capstone serve the system's own
    # interpreter; a python3 from elsewhere on PATH does not see them.
    system_python = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(system_python) and \
            os.path.exists(system_python):
        os.execv(system_python, [system_python] + sys.argv)
    sys.exit("dos_profile.py: needs python3-unicorn and python3-capstone "
             "(scripts/packages.sh, group dos_bench)")

INSTRUCTIONS_PER_MS = 3000

# Where this DOS puts things in conventional memory. The program's block
# runs from its PSP to the top of conventional memory, as DOS gives it to a
# header that wants FFFFh paragraphs; every block has its arena header (MCB)
# in the paragraph below it.
ENVIRONMENT_SEGMENT = 0x0180
ENVIRONMENT_PARAGRAPHS = 0x20
PSP_SEGMENT = ENVIRONMENT_SEGMENT + ENVIRONMENT_PARAGRAPHS + 1
MEMORY_TOP = 0xA000
DEFAULT_HANDLES = 20

# What DOSBox's function 36h reports for a folder mounted without options:
# 512-byte sectors, 127 to a cluster, 16,383 clusters of which 4,031 are
# free (about 250 MB).
BYTES_PER_SECTOR = 512
SECTORS_PER_CLUSTER = 127
TOTAL_CLUSTERS = 16383
FREE_CLUSTERS = 4031

# DOS error codes.
E_INVALID_FUNCTION = 0x01
E_FILE_NOT_FOUND = 0x02
E_PATH_NOT_FOUND = 0x03
E_TOO_MANY_FILES = 0x04
E_ACCESS_DENIED = 0x05
E_INVALID_HANDLE = 0x06
E_NO_MEMORY = 0x08
E_INVALID_BLOCK = 0x09
E_INVALID_ACCESS = 0x0C
E_INVALID_DRIVE = 0x0F
E_NO_MORE_FILES = 0x12
E_SEEK = 0x19
E_FILE_EXISTS = 0x50

A_READ_ONLY = 0x01
A_HIDDEN = 0x02
A_SYSTEM = 0x04
A_DIRECTORY = 0x10
A_ARCHIVE = 0x20

CARRY = 0x0001

CPU_EXCEPTIONS = {0x00: "divide error", 0x01: "single step", 0x03: "breakpoint",
                  0x04: "overflow", 0x05: "bound range", 0x06: "invalid opcode",
                  0x07: "no coprocessor", 0x0D: "general protection"}

NAME_CHARACTERS = (set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~")
                   | set(range(128, 256)))


class DosError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class Stop(Exception):
    """The run cannot go on: the profile would not be the program's."""


def demangle(names):
    if not names:
        return {}
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                             text=True, check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        return {name: name for name in names}
    return dict(zip(names, out))


class LinkMap:
    """The functions of the code segment, from the linker's map.

    With link-time optimisation most functions are known only by their
    input sections (.text.NAME, .text.unlikely.NAME for a cold part); a
    section that holds symbols of its own (the start-up, assembly) is split
    at them. A function's hot and cold parts share its name."""

    SECTION_PREFIXES = ("unlikely.", "hot.", "startup.", "exit.")

    def __init__(self, path):
        sections = []   # [start, size, name or None]
        symbols = []    # (address, name)
        in_text = False
        pending = None
        with open(path) as f:
            for line in f:
                line = line.rstrip("\n")
                if not in_text:
                    if line.startswith(".text ") or line == ".text":
                        in_text = True
                    continue
                if line and not line[0].isspace():
                    break   # the next output section
                if line.startswith(" *"):
                    pending = None
                    continue
                fields = line.split()
                if not fields:
                    continue
                if line.startswith(" .") or line.startswith(" _"):
                    # An input section; its address and size may follow on the
                    # next line when its name is long.
                    name = fields[0]
                    if len(fields) >= 3 and fields[1].startswith("0x"):
                        sections.append([int(fields[1], 16), int(fields[2], 16), name])
                        pending = None
                    else:
                        pending = name
                    continue
                if pending is not None and len(fields) >= 3 and fields[0].startswith("0x") \
                        and fields[1].startswith("0x"):
                    sections.append([int(fields[0], 16), int(fields[1], 16), pending])
                    pending = None
                    continue
                if len(fields) >= 2 and fields[0].startswith("0x") and "=" not in line \
                        and not fields[1].startswith("0x"):
                    symbols.append((int(fields[0], 16), line.split(None, 1)[1].strip()))
        mangled = set()
        for s in sections:
            s[2] = self._function_of_section(s[2])
            if s[2]:
                mangled.add(s[2])
        names = demangle(sorted(mangled))
        starts = {}
        for start, size, name in sections:
            if size == 0:
                continue
            starts[start] = names.get(name) if name else None
            starts.setdefault(start + size, None)
        for address, name in symbols:
            starts[address] = name
        # Regions run from each start to the next. One with no name of its
        # own (no function name in its section's name, no symbol at its
        # start) goes on with the symbol before it in the same section; the
        # padding between sections has none.
        self.starts = sorted(starts)
        self.names = []
        ends = set(s[0] + s[1] for s in sections)
        current = None
        for address in self.starts:
            name = starts[address]
            if name is None:
                if address in ends:
                    current = None
                name = current
            else:
                current = name
            self.names.append(name)
        self.end = max(ends) if ends else 0

    @classmethod
    def _function_of_section(cls, section):
        for head in (".text.", ".startup."):
            if section.startswith(head):
                name = section[len(head):]
                for prefix in cls.SECTION_PREFIXES:
                    if name.startswith(prefix):
                        name = name[len(prefix):]
                return name or None
        return None

    def is_start(self, offset):
        i = bisect.bisect_left(self.starts, offset)
        return i < len(self.starts) and self.starts[i] == offset

    def function_at(self, offset):
        i = bisect.bisect_right(self.starts, offset) - 1
        if i < 0 or offset >= self.end or self.names[i] is None:
            return "code at %04Xh" % offset if 0 <= offset < self.end else None
        return self.names[i]


class Handle:
    def __init__(self, kind, file=None, readable=False, writable=False):
        self.kind = kind          # "file", "input", "output", "error"
        self.file = file
        self.readable = readable
        self.writable = writable


class Dos:
    """The int 21h services that the kit's runtime uses, on a host folder."""

    def __init__(self, uc, folder, stdin_bytes, stdin_is_file):
        self.uc = uc
        self.folder = os.path.realpath(folder)
        self.stdin = stdin_bytes if stdin_bytes is not None else b""
        self.stdin_at = 0
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.handles = {
            0: Handle("input", readable=True),
            1: Handle("output", writable=True),
            2: Handle("error", writable=True),
        }
        self.stdin_is_file = stdin_is_file
        self.handle_limit = DEFAULT_HANDLES
        self.dta = None
        self.searches = {}
        self.next_search = 1
        self.blocks = {}          # segment -> paragraphs
        self.exit_status = None
        self.calls = collections.Counter()

    # Registers and memory.
    def reg(self, r):
        return self.uc.reg_read(r)

    def set(self, r, v):
        self.uc.reg_write(r, v)

    def linear(self, segment_reg, offset_reg):
        return (self.reg(segment_reg) << 4) + (self.reg(offset_reg) & 0xFFFF)

    def asciiz(self, address, limit=128):
        data = bytes(self.uc.mem_read(address, limit))
        end = data.find(b"\0")
        if end < 0:
            raise DosError(E_PATH_NOT_FOUND)
        return data[:end]

    # Paths.
    @staticmethod
    def dos_name(host_name):
        """The 8.3 upper-case name DOS shows for a host name, or None."""
        try:
            raw = host_name.upper().encode("latin-1")
        except UnicodeEncodeError:
            return None
        if raw in (b".", b".."):
            return raw
        base, dot, ext = raw.partition(b".")
        if not base or len(base) > 8 or len(ext) > 3 or b"." in ext or (dot and not ext):
            return None
        if any(c not in NAME_CHARACTERS for c in base + ext):
            return None
        return raw

    @staticmethod
    def normal_component(part):
        """A path component as DOS stores it: upper case, cut to 8.3."""
        part = part.upper()
        if part in (b".", b".."):
            return part
        base, dot, ext = part.partition(b".")
        if b"." in ext or any(c not in NAME_CHARACTERS and c not in b"*?" for c in base + ext):
            raise DosError(E_PATH_NOT_FOUND)
        base, ext = base[:8], ext[:3]
        return base + (b"." + ext if ext else b"")

    def split_path(self, path):
        """The components of a path on drive C:, from its root."""
        if len(path) >= 2 and path[1:2] == b":":
            if path[:1].upper() != b"C":
                raise DosError(E_PATH_NOT_FOUND)
            path = path[2:]
        parts = []
        for part in path.replace(b"/", b"\\").split(b"\\"):
            if part in (b"", b"."):
                continue
            if part == b"..":
                if not parts:
                    raise DosError(E_PATH_NOT_FOUND)
                parts.pop()
                continue
            parts.append(self.normal_component(part))
        return parts

    def entries(self, host_dir):
        """The DOS names of a host folder's entries, each to its host name."""
        found = {}
        try:
            names = os.listdir(host_dir)
        except OSError:
            raise DosError(E_PATH_NOT_FOUND)
        for name in names:
            dos = self.dos_name(name)
            if dos is not None and dos not in found:
                found[dos] = name
        return found

    def host_dir(self, parts):
        where = self.folder
        for part in parts:
            name = self.entries(where).get(part)
            if name is None or not os.path.isdir(os.path.join(where, name)):
                raise DosError(E_PATH_NOT_FOUND)
            where = os.path.join(where, name)
        return where

    def resolve(self, path):
        """(host folder, DOS name, host path or None when absent)."""
        parts = self.split_path(path)
        if not parts:
            raise DosError(E_PATH_NOT_FOUND)
        where = self.host_dir(parts[:-1])
        if any(c in b"*?" for c in parts[-1]):
            raise DosError(E_FILE_NOT_FOUND)
        name = self.entries(where).get(parts[-1])
        return where, parts[-1], os.path.join(where, name) if name is not None else None

    # The call.
    def int21(self):
        ax = self.reg(x86.UC_X86_REG_AX)
        ah, al = ax >> 8, ax & 0xFF
        service = self.SERVICES.get(ah)
        if service is None:
            raise Stop("int 21h function AH=%02Xh (AL=%02Xh), which this DOS does not serve"
                       % (ah, al))
        self.calls[ah] += 1
        try:
            service(self, al)
        except DosError as e:
            self.set(x86.UC_X86_REG_AX, e.code)
            self.carry(True)
        else:
            if ah not in self.NO_CARRY:
                self.carry(False)

    def carry(self, on):
        flags = self.reg(x86.UC_X86_REG_EFLAGS)
        self.set(x86.UC_X86_REG_EFLAGS, (flags | CARRY) if on else (flags & ~CARRY))

    def handle(self, number):
        h = self.handles.get(number)
        if h is None:
            raise DosError(E_INVALID_HANDLE)
        return h

    def new_handle(self, h):
        for number in range(self.handle_limit):
            if number not in self.handles:
                self.handles[number] = h
                return number
        raise DosError(E_TOO_MANY_FILES)

    def print_char(self, al):   # 02h
        self.stdout.append(self.reg(x86.UC_X86_REG_DL))

    def print_string(self, al):   # 09h
        at = self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX)
        data = bytes(self.uc.mem_read(at, 0x10000 - (at & 0xF)))
        end = data.find(b"$")
        self.stdout += data[:end if end >= 0 else 0]

    def reset_disk(self, al):   # 0Dh
        for h in self.handles.values():
            if h.file is not None:
                h.file.flush()

    def set_dta(self, al):   # 1Ah
        self.dta = self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX)

    def set_vector(self, al):   # 25h
        self.uc.mem_write(al * 4, (self.reg(x86.UC_X86_REG_DX) & 0xFFFF).to_bytes(2, "little")
                          + self.reg(x86.UC_X86_REG_DS).to_bytes(2, "little"))

    def version(self, al):   # 30h: DOS 5.0, as DOSBox reports
        self.set(x86.UC_X86_REG_AX, 0x0005)
        self.set(x86.UC_X86_REG_BX, 0)
        self.set(x86.UC_X86_REG_CX, 0)

    def break_flag(self, al):   # 33h
        if al == 0:
            self.set(x86.UC_X86_REG_DX, self.reg(x86.UC_X86_REG_DX) & 0xFF00)
        elif al != 1:
            raise Stop("int 21h function AH=33h AL=%02Xh, which this DOS does not serve" % al)

    def get_vector(self, al):   # 35h
        entry = bytes(self.uc.mem_read(al * 4, 4))
        self.set(x86.UC_X86_REG_BX, int.from_bytes(entry[:2], "little"))
        self.set(x86.UC_X86_REG_ES, int.from_bytes(entry[2:], "little"))

    def free_space(self, al):   # 36h; no carry: AX = FFFFh for a drive that is not there
        drive = self.reg(x86.UC_X86_REG_DL)
        if drive not in (0, 3):
            self.set(x86.UC_X86_REG_AX, 0xFFFF)
            return
        self.set(x86.UC_X86_REG_AX, SECTORS_PER_CLUSTER)
        self.set(x86.UC_X86_REG_BX, FREE_CLUSTERS)
        self.set(x86.UC_X86_REG_CX, BYTES_PER_SECTOR)
        self.set(x86.UC_X86_REG_DX, TOTAL_CLUSTERS)

    def create(self, al):   # 3Ch
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        where, name, host = self.resolve(path)
        if host is not None:
            if os.path.isdir(host) or self.read_only(host):
                raise DosError(E_ACCESS_DENIED)
        else:
            host = os.path.join(where, name.decode("latin-1"))
        number = self.new_handle(Handle("file", None, True, True))
        try:
            self.handles[number].file = open(host, "w+b")
        except OSError:
            del self.handles[number]
            raise DosError(E_ACCESS_DENIED)
        if self.reg(x86.UC_X86_REG_CX) & A_READ_ONLY:
            os.chmod(host, os.stat(host).st_mode & ~0o222)
        self.set(x86.UC_X86_REG_AX, number)

    def create_new(self, al):   # 5Bh: 3Ch where nothing stands
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        if self.resolve(path)[2] is not None:
            raise DosError(E_FILE_EXISTS)
        self.create(al)

    @staticmethod
    def read_only(host):
        return not (os.stat(host).st_mode & 0o222)

    def open(self, al):   # 3Dh
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        access = al & 7
        if access > 2:
            raise DosError(E_INVALID_ACCESS)
        where, name, host = self.resolve(path)
        if host is None:
            raise DosError(E_FILE_NOT_FOUND)
        if os.path.isdir(host):
            raise DosError(E_ACCESS_DENIED)
        if access != 0 and self.read_only(host):
            raise DosError(E_ACCESS_DENIED)
        number = self.new_handle(Handle("file", None, access != 1, access != 0))
        try:
            self.handles[number].file = open(host, "rb" if access == 0 else "r+b")
        except OSError:
            del self.handles[number]
            raise DosError(E_ACCESS_DENIED)
        self.set(x86.UC_X86_REG_AX, number)

    def close(self, al):   # 3Eh
        number = self.reg(x86.UC_X86_REG_BX)
        h = self.handle(number)
        if h.file is not None:
            h.file.close()
        del self.handles[number]

    def read(self, al):   # 3Fh
        h = self.handle(self.reg(x86.UC_X86_REG_BX))
        count = self.reg(x86.UC_X86_REG_CX)
        if not h.readable:
            raise DosError(E_ACCESS_DENIED)
        if h.kind == "input":
            data = self.stdin[self.stdin_at:self.stdin_at + count]
            self.stdin_at += len(data)
        elif h.kind == "file":
            data = h.file.read(count)
        else:
            data = b""
        self.uc.mem_write(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX), data)
        self.set(x86.UC_X86_REG_AX, len(data))

    def write(self, al):   # 40h; a count of 0 sets the file's end here
        h = self.handle(self.reg(x86.UC_X86_REG_BX))
        count = self.reg(x86.UC_X86_REG_CX)
        if not h.writable:
            raise DosError(E_ACCESS_DENIED)
        data = bytes(self.uc.mem_read(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX), count))
        if h.kind == "output":
            self.stdout += data
        elif h.kind == "error":
            self.stderr += data
        elif count == 0:
            h.file.truncate()
        else:
            at = h.file.tell()
            h.file.seek(0, os.SEEK_END)
            if h.file.tell() < at:
                h.file.write(b"\0" * (at - h.file.tell()))
            h.file.seek(at)
            h.file.write(data)
        self.set(x86.UC_X86_REG_AX, count)

    def delete(self, al):   # 41h
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        where, name, host = self.resolve(path)
        if host is None:
            raise DosError(E_FILE_NOT_FOUND)
        if os.path.isdir(host) or self.read_only(host):
            raise DosError(E_ACCESS_DENIED)
        os.remove(host)

    def seek(self, al):   # 42h
        h = self.handle(self.reg(x86.UC_X86_REG_BX))
        offset = (self.reg(x86.UC_X86_REG_CX) << 16) | self.reg(x86.UC_X86_REG_DX)
        if offset >= 0x80000000:
            offset -= 0x100000000
        if h.kind != "file":
            position = 0
        else:
            if al == 0:
                base = 0
            elif al == 1:
                base = h.file.tell()
            elif al == 2:
                base = os.fstat(h.file.fileno()).st_size
            else:
                raise DosError(E_INVALID_FUNCTION)
            position = base + offset
            if position < 0:
                raise DosError(E_SEEK)
            h.file.seek(position)
        self.set(x86.UC_X86_REG_AX, position & 0xFFFF)
        self.set(x86.UC_X86_REG_DX, (position >> 16) & 0xFFFF)

    def attributes(self, al):   # 43h
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        where, name, host = self.resolve(path)
        if host is None:
            raise DosError(E_FILE_NOT_FOUND)
        if al == 0:
            self.set(x86.UC_X86_REG_CX, self.attribute_of(host))
        elif al == 1:
            mode = os.stat(host).st_mode
            if self.reg(x86.UC_X86_REG_CX) & A_READ_ONLY:
                mode &= ~0o222
            else:
                mode |= 0o200
            os.chmod(host, mode)
        else:
            raise DosError(E_INVALID_FUNCTION)

    @staticmethod
    def attribute_of(host):
        st = os.stat(host)
        if stat.S_ISDIR(st.st_mode):
            return A_DIRECTORY
        return A_ARCHIVE | (0 if st.st_mode & 0o222 else A_READ_ONLY)

    def ioctl(self, al):   # 44h
        if al not in (0, 7):
            raise Stop("int 21h function AH=44h AL=%02Xh, which this DOS does not serve" % al)
        number = self.reg(x86.UC_X86_REG_BX)
        h = self.handle(number)
        device = h.kind == "error" or (h.kind == "input" and not self.stdin_is_file)
        if al == 7:   # input status: FFh while there is something to read
            ready = h.kind == "file" or (h.kind == "input" and self.stdin_at < len(self.stdin))
            al = 0xFF if ready else 0
            self.set(x86.UC_X86_REG_AX, (self.reg(x86.UC_X86_REG_AX) & 0xFF00) | al)
            return
        if device:
            # The console: a character device, standard input and output.
            self.set(x86.UC_X86_REG_DX, 0x80D3)
        else:
            self.set(x86.UC_X86_REG_DX, 0x0002)   # a file on drive C:, written to
        self.set(x86.UC_X86_REG_AX, self.reg(x86.UC_X86_REG_DX))

    # Memory.
    def gaps(self):
        """Free runs of paragraphs as (first MCB paragraph, paragraphs)."""
        at = PSP_SEGMENT - 1
        for segment in sorted(self.blocks):
            mcb = segment - 1
            if mcb > at:
                yield at, mcb - at
            at = segment + self.blocks[segment]
        if at < MEMORY_TOP:
            yield at, MEMORY_TOP - at

    def allocate(self, al):   # 48h, first fit
        wanted = self.reg(x86.UC_X86_REG_BX)
        largest = 0
        for mcb, length in self.gaps():
            if length - 1 >= wanted:
                self.blocks[mcb + 1] = wanted
                self.set(x86.UC_X86_REG_AX, mcb + 1)
                return
            largest = max(largest, length - 1)
        self.set(x86.UC_X86_REG_BX, largest)
        raise DosError(E_NO_MEMORY)

    def release(self, al):   # 49h
        segment = self.reg(x86.UC_X86_REG_ES)
        if segment not in self.blocks:
            raise DosError(E_INVALID_BLOCK)
        del self.blocks[segment]

    def resize(self, al):   # 4Ah
        segment = self.reg(x86.UC_X86_REG_ES)
        wanted = self.reg(x86.UC_X86_REG_BX)
        if segment not in self.blocks:
            raise DosError(E_INVALID_BLOCK)
        above = [s - 1 for s in self.blocks if s > segment] + [MEMORY_TOP]
        room = min(above) - segment
        if wanted > room:
            self.set(x86.UC_X86_REG_BX, room)
            raise DosError(E_NO_MEMORY)
        self.blocks[segment] = wanted

    def terminate(self, al):   # 4Ch
        self.exit_status = al
        self.uc.emu_stop()

    # Directory search. The DTA's reserved bytes carry the number of this
    # DOS's search, as DOS keeps its own state there.
    @staticmethod
    def fcb_form(name):
        base, _, ext = name.partition(b".")
        def field(text, width):
            out = bytearray()
            for c in text:
                if c == ord("*"):
                    out += b"?" * (width - len(out))
                    break
                out.append(c)
            return bytes(out[:width].ljust(width, b" "))
        return field(base, 8) + field(ext, 3)

    def find_first(self, al):   # 4Eh
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        wanted = self.reg(x86.UC_X86_REG_CX)
        parts = self.split_path(path)
        if not parts:
            raise DosError(E_NO_MORE_FILES)
        where = self.host_dir(parts[:-1])
        pattern = self.fcb_form(parts[-1])
        found = []
        names = self.entries(where)
        listing = sorted(names)
        if parts[:-1]:
            listing = [b".", b".."] + [n for n in listing if n not in (b".", b"..")]
        for name in listing:
            form = self.fcb_form(name) if name not in (b".", b"..") else name.ljust(11, b" ")
            if not all(p == ord("?") or p == c for p, c in zip(pattern, form)):
                continue
            host = os.path.join(where, names.get(name, name.decode("latin-1")))
            try:
                attribute = self.attribute_of(host)
                st = os.stat(host)
            except OSError:
                continue
            if attribute & (A_DIRECTORY | A_HIDDEN | A_SYSTEM) & ~wanted:
                continue
            found.append((name, attribute, st))
        if not found:
            raise DosError(E_NO_MORE_FILES if any(c in b"*?" for c in parts[-1])
                           else E_FILE_NOT_FOUND)
        number = self.next_search
        self.next_search += 1
        self.searches[number] = found
        self.put_found(number)

    def find_next(self, al):   # 4Fh
        number = int.from_bytes(bytes(self.uc.mem_read(self.dta + 13, 4)), "little")
        if number not in self.searches:
            raise DosError(E_NO_MORE_FILES)
        self.put_found(number)

    def put_found(self, number):
        found = self.searches[number]
        if not found:
            del self.searches[number]
            raise DosError(E_NO_MORE_FILES)
        name, attribute, st = found.pop(0)
        t = time.localtime(st.st_mtime)
        dos_time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)
        dos_date = (max(t.tm_year - 1980, 0) << 9) | (t.tm_mon << 5) | t.tm_mday
        size = 0 if attribute & A_DIRECTORY else min(st.st_size, 0xFFFFFFFF)
        record = bytearray(43)
        record[0] = 3   # the drive, C:
        record[13:17] = number.to_bytes(4, "little")
        record[0x15] = attribute
        record[0x16:0x18] = dos_time.to_bytes(2, "little")
        record[0x18:0x1A] = dos_date.to_bytes(2, "little")
        record[0x1A:0x1E] = size.to_bytes(4, "little")
        record[0x1E:0x1E + len(name)] = name
        self.uc.mem_write(self.dta, bytes(record))

    def rename(self, al):   # 56h
        old = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_DX))
        new = self.asciiz(self.linear(x86.UC_X86_REG_ES, x86.UC_X86_REG_DI))
        _, _, old_host = self.resolve(old)
        if old_host is None:
            raise DosError(E_FILE_NOT_FOUND)
        where, name, new_host = self.resolve(new)
        if new_host is not None:
            raise DosError(E_ACCESS_DENIED)
        os.rename(old_host, os.path.join(where, name.decode("latin-1")))

    def true_name(self, al):   # 60h
        path = self.asciiz(self.linear(x86.UC_X86_REG_DS, x86.UC_X86_REG_SI))
        if len(path) >= 2 and path[1:2] == b":" and path[:1].upper() != b"C":
            raise DosError(E_INVALID_DRIVE)
        parts = self.split_path(path)
        name = b"C:\\" + b"\\".join(parts)
        if len(name) >= 128:
            raise DosError(E_PATH_NOT_FOUND)
        self.uc.mem_write(self.linear(x86.UC_X86_REG_ES, x86.UC_X86_REG_DI), name + b"\0")

    def handle_count(self, al):   # 67h
        count = self.reg(x86.UC_X86_REG_BX)
        if count < len(self.handles):
            raise DosError(E_TOO_MANY_FILES)
        self.handle_limit = max(count, DEFAULT_HANDLES)

    def commit(self, al):   # 68h
        h = self.handle(self.reg(x86.UC_X86_REG_BX))
        if h.file is not None:
            h.file.flush()

    SERVICES = {
        0x02: print_char, 0x09: print_string, 0x0D: reset_disk, 0x1A: set_dta,
        0x25: set_vector, 0x30: version, 0x33: break_flag, 0x35: get_vector,
        0x36: free_space, 0x3C: create, 0x3D: open, 0x3E: close, 0x3F: read, 0x40: write,
        0x41: delete, 0x42: seek, 0x43: attributes, 0x44: ioctl, 0x48: allocate,
        0x49: release, 0x4A: resize, 0x4C: terminate, 0x4E: find_first, 0x4F: find_next,
        0x56: rename, 0x5B: create_new, 0x60: true_name, 0x67: handle_count, 0x68: commit,
    }
    # Functions that report nothing through the carry flag.
    NO_CARRY = {0x02, 0x09, 0x0D, 0x1A, 0x25, 0x30, 0x33, 0x35, 0x36, 0x4C}

    def close_all(self):
        for h in self.handles.values():
            if h.file is not None:
                h.file.close()


def load_program(uc, path, tail):
    image = open(path, "rb").read()
    if image[:2] != b"MZ":
        raise Stop("%s is not an MZ executable (see dos/dos.ld)" % path)
    words = [int.from_bytes(image[i:i + 2], "little") for i in range(0, 0x1C, 2)]
    last, pages, relocations, header, _, _, ss, sp, _, ip, cs = words[1:12]
    if relocations:
        raise Stop("%s has relocations, which dos/dos.ld never writes" % path)
    size = pages * 512 - ((512 - last) if last else 0)
    body = image[header * 16:size]
    load = PSP_SEGMENT + 0x10
    if load * 16 + len(body) > MEMORY_TOP * 16:
        raise Stop("%s does not fit in conventional memory" % path)
    uc.mem_write(load * 16, body)

    # The environment: one string (the programs read none), then the
    # program's own path.
    name = os.path.basename(path).upper().encode("latin-1")
    environment = b"PATH=Z:\\\0\0" + b"\1\0" + b"D:\\" + name + b"\0"
    uc.mem_write(ENVIRONMENT_SEGMENT * 16, environment)

    psp = bytearray(256)
    psp[0:2] = b"\xCD\x20"
    psp[2:4] = MEMORY_TOP.to_bytes(2, "little")
    psp[0x2C:0x2E] = ENVIRONMENT_SEGMENT.to_bytes(2, "little")
    psp[0x32:0x34] = DEFAULT_HANDLES.to_bytes(2, "little")
    command = (b" " + tail.encode("latin-1")) if tail else b""
    if len(command) > 126:
        raise Stop("the command tail is longer than DOS allows")
    psp[0x80] = len(command)
    psp[0x81:0x81 + len(command) + 1] = command + b"\r"
    uc.mem_write(PSP_SEGMENT * 16, bytes(psp))

    uc.reg_write(x86.UC_X86_REG_CS, load + cs)
    uc.reg_write(x86.UC_X86_REG_SS, load + ss)
    uc.reg_write(x86.UC_X86_REG_ESP, sp)
    uc.reg_write(x86.UC_X86_REG_DS, PSP_SEGMENT)
    uc.reg_write(x86.UC_X86_REG_ES, PSP_SEGMENT)
    uc.reg_write(x86.UC_X86_REG_EFLAGS, 0x0202)
    return load + cs, ip


class Profiler:
    """Counts instructions per translated block and follows calls and returns.

    A block is counted each time it starts. A repeated string instruction
    ends its block and starts a block of its own for each further element,
    plus one more that finds the count exhausted and does nothing: that
    last entry is not counted. A jump from one function to the start of
    another is a call that returns where its caller would have (a tail
    call)."""

    NORMAL, CALL, RET, REP, JUMP = range(5)
    STRING_INSTRUCTIONS = ("movs", "stos", "lods", "cmps", "scas", "ins", "outs")

    def __init__(self, uc, code_base, link_map):
        self.uc = uc
        self.code_base = code_base
        self.link_map = link_map
        self.disassembler = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
        self.disassembler.detail = True
        # address -> [size, instructions, entries, kind, the rep's counter
        # register or the jump's target]
        self.blocks = {}
        self.odd_blocks = {}   # (address, size) -> the same, when a start has two sizes
        self.total = 0
        self.stack = []     # (return address, callee, total at the call, tail call)
        self.active = collections.Counter()
        self.inclusive = collections.Counter()
        self.entry_calls = collections.Counter()
        self.failure = None

    def function(self, address):
        if self.link_map is None:
            return None
        return self.link_map.function_at(address - self.code_base)

    def learn(self, address, size):
        code = bytes(self.uc.mem_read(address, size))
        # Offsets in the code segment, so that a jump's target is one too.
        instructions = list(self.disassembler.disasm(code, (address - self.code_base) & 0xFFFF))
        if not instructions or sum(i.size for i in instructions) != size:
            raise Stop("cannot decode the code at %05Xh (%d bytes)" % (address, size))
        last = instructions[-1]
        kind, extra = self.NORMAL, None
        groups = last.groups
        if capstone.x86.X86_GRP_CALL in groups:
            kind = self.CALL
        elif capstone.x86.X86_GRP_RET in groups or capstone.x86.X86_GRP_IRET in groups:
            kind = self.RET
        elif capstone.x86.X86_GRP_JUMP in groups:
            operand = last.operands[0] if last.operands else None
            if operand is not None and operand.type == capstone.x86.X86_OP_IMM:
                target = self.code_base + (operand.imm & 0xFFFF)
                if self.link_map is not None and \
                        self.link_map.is_start(target - self.code_base) and \
                        self.function(target) != self.function(address):
                    kind, extra = self.JUMP, target
        elif len(instructions) == 1 and last.prefix[0] in (0xF2, 0xF3) and \
                last.mnemonic.split()[-1].rstrip("bwdq") in self.STRING_INSTRUCTIONS:
            kind = self.REP
            extra = x86.UC_X86_REG_ECX if last.prefix[3] == 0x67 else x86.UC_X86_REG_CX
        return [size, len(instructions), 0, kind, extra]

    def hook(self, read_register):
        """The block hook, for the binding's hook_add or libunicorn's own."""
        blocks = self.blocks
        odd = self.odd_blocks
        learn = self.learn
        NORMAL, CALL, RET, REP, JUMP = self.NORMAL, self.CALL, self.RET, self.REP, self.JUMP
        # How the previous block ended, where, and where its jump went.
        state = [NORMAL, 0, 0]

        def on_block(_, address, size, __):
            try:
                b = blocks.get(address)
                if b is None:
                    b = blocks[address] = learn(address, size)
                elif b[0] != size:
                    b = odd.get((address, size))
                    if b is None:
                        b = odd[(address, size)] = learn(address, size)
                before = state[0]
                if before != NORMAL:
                    if before == CALL:
                        self.enter(state[1], address, False)
                    elif before == RET:
                        self.leave(address)
                    elif address == state[2]:
                        self.enter(None, address, True)
                kind = b[3]
                if kind == REP and read_register(b[4]) == 0:
                    state[0] = NORMAL
                    return
                b[2] += 1
                self.total += b[1]
                state[0] = kind
                state[1] = address + size
                if kind == JUMP:
                    state[2] = b[4]
            except BaseException as e:
                if self.failure is None:
                    self.failure = e
                self.uc.emu_stop()

        return on_block

    def enter(self, return_address, callee, tail):
        if tail:
            # The callee returns where its caller would have.
            return_address = self.stack[-1][0] if self.stack else None
        self.stack.append((return_address, callee, self.total, tail))
        self.active[callee] += 1
        self.entry_calls[callee] += 1

    def leave(self, target):
        stack = self.stack
        for depth in range(len(stack) - 1, -1, -1):
            if stack[depth][0] == target:
                break
        else:
            return   # a return that no call here made: the stack stays
        while depth > 0 and stack[depth][3] and stack[depth - 1][0] == target:
            depth -= 1
        while len(stack) > depth:
            self.close_frame(stack.pop())

    def close_frame(self, frame):
        callee, start = frame[1], frame[2]
        self.active[callee] -= 1
        if self.active[callee] == 0:
            self.inclusive[callee] += self.total - start

    def finish(self):
        while self.stack:
            self.close_frame(self.stack.pop())

    def self_counts(self):
        counts = collections.Counter()
        for address, b in self.blocks.items():
            counts[address] += b[2] * b[1]
        for (address, _), b in self.odd_blocks.items():
            counts[address] += b[2] * b[1]
        return counts


def add_block_hook(uc, profile):
    """Hooks every block, through libunicorn's C interface where the binding
    lets us: its own hook_add wraps each call in two more Python calls, which
    more than doubles the cost of a block."""
    try:
        from unicorn import unicorn as binding
        library, engine = binding._uc, uc._uch
        callback_type, handle_type = binding.UC_HOOK_CODE_CB, binding.uc_hook_h
    except (ImportError, AttributeError):
        uc.hook_add(unicorn.UC_HOOK_BLOCK, profile.hook(uc.reg_read))
        return None
    value = ctypes.c_uint64()

    def read_register(register):
        value.value = 0   # a 16-bit register fills two bytes of it
        library.uc_reg_read(engine, register, ctypes.byref(value))
        return value.value

    callback = callback_type(profile.hook(read_register))
    handle = handle_type()
    status = library.uc_hook_add(engine, ctypes.byref(handle), unicorn.UC_HOOK_BLOCK, callback,
                                 None, ctypes.c_uint64(1), ctypes.c_uint64(0))
    if status != unicorn.UC_ERR_OK:
        raise unicorn.UcError(status)
    return callback   # ctypes frees the callback with the last reference to it


def report(profile, dos_calls, link_map, code_base, entry, top, out):
    by_function = collections.Counter()
    inclusive = collections.Counter()
    calls = collections.Counter()

    def function(address):
        name = link_map.function_at(address - code_base) if link_map else None
        if name is None and 0 <= address - code_base < 0x10000:
            name = "code at %04Xh" % (address - code_base)
        return name or "code at linear %05Xh, outside the code segment" % address

    for address, count in profile.self_counts().items():
        by_function[function(address)] += count
    for callee, count in profile.inclusive.items():
        inclusive[function(callee)] += count
    for callee, count in profile.entry_calls.items():
        calls[function(callee)] += count
    inclusive[function(entry)] = profile.total

    total = profile.total
    out.write("instructions: %d\n" % total)
    out.write("DOSBox time at %d instructions per ms: %.2f s\n"
              % (INSTRUCTIONS_PER_MS, total / INSTRUCTIONS_PER_MS / 1000))
    # DOSBox serves these outside the emulated CPU: their host time is on
    # top of the instructions' time.
    out.write("int 21h calls: %d (%s)\n" % (
        sum(dos_calls.values()),
        ", ".join("%02Xh: %d" % (ah, n) for ah, n in dos_calls.most_common())))
    out.write("\n%14s %6s %14s %6s %10s  %s\n"
              % ("self", "%", "inclusive", "%", "calls", "function"))
    for name, count in by_function.most_common(top):
        share = 100.0 * count / total if total else 0
        inc = inclusive.get(name, 0)
        out.write("%14d %6.2f %14d %6.2f %10d  %s\n"
                  % (count, share, inc, 100.0 * inc / total if total else 0,
                     calls.get(name, 0), name))


def annotate(uc, profile, link_map, code_base, texts, out):
    """The instructions of the named functions in address order, each with
    the times it ran (a repeated string instruction: its elements)."""
    if link_map is None:
        return
    names = {}
    for address, b in profile.blocks.items():
        name = link_map.function_at(address - code_base)
        if name is not None and any(t in name for t in texts):
            names.setdefault(name, []).append((address, b))
    disassembler = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
    for name, blocks in sorted(names.items()):
        out.write("\n%s\n" % name)
        for address, b in sorted(blocks, key=lambda item: item[0]):
            code = bytes(uc.mem_read(address, b[0]))
            runs = b[2]
            for i in disassembler.disasm(code, (address - code_base) & 0xFFFF):
                out.write("%12d  %04X  %s %s\n" % (runs, i.address, i.mnemonic, i.op_str))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("folder")
    parser.add_argument("--stdin", help="standard input, handed over unchanged")
    parser.add_argument("--map", help="the link map (default: the .map beside the program)")
    parser.add_argument("--top", type=int, default=30, help="functions to list (default 30)")
    parser.add_argument("--args", default="", help="the command tail")
    parser.add_argument("--out", help="standard output's file (default: FOLDER/../out)")
    parser.add_argument("--err", help="standard error's file (default: FOLDER/../err)")
    parser.add_argument("--annotate", metavar="TEXT", action="append", default=[],
                        help="also list the instructions of the functions whose name holds "
                             "TEXT, each with how often it ran (repeatable)")
    options = parser.parse_args()

    map_path = options.map or os.path.splitext(options.program)[0] + ".map"
    link_map = LinkMap(map_path) if os.path.exists(map_path) else None
    if link_map is None:
        print("dos_profile.py: no link map at %s; addresses only" % map_path, file=sys.stderr)
    if not os.path.isdir(options.folder):
        sys.exit("dos_profile.py: %s is not a folder" % options.folder)

    uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
    uc.mem_map(0, 0x110000)
    stdin = open(options.stdin, "rb").read() if options.stdin else None
    dos = Dos(uc, options.folder, stdin, options.stdin is not None)
    code_segment, ip = load_program(uc, options.program, options.args)
    dos.blocks[ENVIRONMENT_SEGMENT] = ENVIRONMENT_PARAGRAPHS
    dos.blocks[PSP_SEGMENT] = MEMORY_TOP - PSP_SEGMENT
    code_base = code_segment * 16
    entry = code_base + ip

    profile = Profiler(uc, code_base, link_map)
    failure = []   # (what, CS, IP)

    def on_interrupt(uc, number, _):
        cs = uc.reg_read(x86.UC_X86_REG_CS)
        ip = uc.reg_read(x86.UC_X86_REG_EIP) & 0xFFFF
        # After an int instruction IP is past it; after a fault, at the fault.
        instruction = bytes(uc.mem_read(cs * 16 + ((ip - 2) & 0xFFFF), 2))
        called = instruction == bytes([0xCD, number])
        if called:
            ip = (ip - 2) & 0xFFFF
        try:
            if not called:
                raise Stop("the CPU raised exception %02Xh (%s)"
                           % (number, CPU_EXCEPTIONS.get(number, "see the x86 manuals")))
            if number != 0x21:
                raise Stop("int %02Xh (AX=%04Xh), which this DOS does not serve"
                           % (number, uc.reg_read(x86.UC_X86_REG_AX)))
            dos.int21()
        except Stop as e:
            failure.append((str(e), cs, ip))
            uc.emu_stop()
        except Exception as e:   # a fault of this DOS: stop, and say where
            failure.append(("this DOS failed on int 21h AX=%04Xh: %r"
                            % (uc.reg_read(x86.UC_X86_REG_AX), e), cs, ip))
            uc.emu_stop()

    keep = add_block_hook(uc, profile)
    uc.hook_add(unicorn.UC_HOOK_INTR, on_interrupt)
    started = time.time()
    try:
        # Unicorn takes the start as a linear address in 16-bit mode.
        uc.emu_start(entry, 0x10FFFF)
    except unicorn.UcError as e:
        failure.append(("the CPU stopped: %s" % e, None, None))
    except Stop as e:
        failure.append((str(e), None, None))
    if profile.failure is not None:
        failure.insert(0, (str(profile.failure) if isinstance(profile.failure, Stop)
                           else "the profiler failed: %r" % profile.failure, None, None))
    del keep
    seconds = time.time() - started
    profile.finish()
    dos.close_all()

    cs = uc.reg_read(x86.UC_X86_REG_CS)
    eip = uc.reg_read(x86.UC_X86_REG_EIP) & 0xFFFF
    parent = os.path.dirname(os.path.realpath(options.folder))
    for name, data in (("out", dos.stdout), ("err", dos.stderr)):
        target = getattr(options, name) or os.path.join(parent, name)
        with open(target, "wb") as f:
            f.write(data)
        print("standard %s: %s (%d bytes)"
              % ("output" if name == "out" else "error", target, len(data)))
    if failure:
        what, at_cs, at_ip = failure[0]
        if at_cs is None:
            at_cs, at_ip = cs, eip
        where = ""
        if link_map is not None and at_cs == code_segment:
            where = " in %s" % (link_map.function_at(at_ip) or "no function of the map")
        print("dos_profile.py: stopped at CS:IP %04X:%04X%s: %s" % (at_cs, at_ip, where, what),
              file=sys.stderr)
        return 2
    if dos.exit_status is None:
        print("dos_profile.py: the program ended without function 4Ch at CS:IP %04X:%04X"
              % (cs, eip), file=sys.stderr)
        return 2
    print("exit status: %d (%.1f s of emulation)" % (dos.exit_status, seconds))
    report(profile, dos.calls, link_map, code_base, entry, options.top, sys.stdout)
    if options.annotate:
        annotate(uc, profile, link_map, code_base, options.annotate, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
