"""Reads the record strace -X raw -y makes of a run: the arguments of its
calls, and its calls in the form bench/replay_calls.c replays."""
import codecs
import re
import struct

# A descriptor as strace -y shows it: its number, then the path it is open on.
ANNOTATED_FD = re.compile(r"(?<![\w\"])(-?\d+)<[^<>]*>")
CALL_LINE = re.compile(r"^(\w+)\((.*)\)\s+= (-?\d+|0x[0-9a-f]+)")


def split_arguments(text):
    """The arguments of one strace line, split at the commas between them."""
    parts, current, depth, quoted, escaped = [], "", 0, False, False
    for c in text:
        if quoted:
            current += c
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                quoted = False
            continue
        if c == '"':
            quoted = True
        elif c in "{[":
            depth += 1
        elif c in "}]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += c
    parts.append(current.strip())
    return parts


def decoded(argument):
    """The bytes of a quoted strace string."""
    return codecs.escape_decode(argument[1:-1].encode("latin-1"))[0]


def number(argument):
    """A number as strace -X raw prints it: decimal, 0x hex or 0 octal."""
    if argument.startswith("0x") or not argument.startswith("0") or argument == "0":
        return int(argument, 0)
    return int(argument, 8)


def calls_of_trace(trace, calls_path):
    """The calls of an strace -X raw -y record in the form bench/replay_calls.c
    reads; those on files outside the run's folder (the loader's, the sound
    library's), and the kinds it does not replay, are left out. Returns how
    many calls of each kind the record holds, all of them counted."""
    foreign = set()
    records, paths = [], bytearray()
    made = {}

    def path(argument):
        """Offset and length of the path in the paths of the file."""
        raw = decoded(argument)
        offset = len(paths)
        paths.extend(raw + b"\0")
        return offset, len(raw)

    def add(call, *arguments):
        records.append((ord(call),) + tuple(arguments) + (0,) * (4 - len(arguments)))

    with open(trace, encoding="latin-1") as record:
        for line in record:
            match = CALL_LINE.match(ANNOTATED_FD.sub(r"\1", line))
            if not match:
                continue
            name, arguments, result = match.group(1), split_arguments(match.group(2)), int(match.group(3), 0)
            made[name] = made.get(name, 0) + 1
            fd = number(arguments[0]) if arguments[0].lstrip("-").isdigit() else None
            if name in ("openat", "openat2"):
                if decoded(arguments[1]).startswith(b"/"):
                    foreign.add(result)
                    continue
                foreign.discard(result)
                # openat2 takes its flags in a struct ({flags=..., resolve=...}); its
                # paths are below a drive's root, the working folder in a benchmark.
                flags = arguments[2] if name == "openat" else re.search(r"flags=([^,}]+)", arguments[2]).group(1)
                add("O", *path(arguments[1]), number(flags), result)
                continue
            if fd in foreign:
                if name == "close":
                    foreign.discard(fd)
                continue
            if name == "newfstatat":
                if arguments[1] == '""':
                    add("F", fd)
                else:
                    add("S", fd, *path(arguments[1]), number(arguments[3]))
            elif name == "faccessat2":
                add("A", *path(arguments[1]), number(arguments[2]), number(arguments[3]))
            elif name == "getdents64":
                add("D", fd)
            elif name == "close":
                add("C", fd)
            elif name in ("pwrite64", "pread64"):
                add("W" if name == "pwrite64" else "R", fd, number(arguments[2]), number(arguments[3]))
            elif name in ("write", "read"):
                add(name[0], fd, number(arguments[2]))
            elif name in ("ftruncate", "flock"):
                add("T" if name == "ftruncate" else "L", fd, number(arguments[1]))
            elif name == "fcntl" and len(arguments) > 2 and "l_type=" in arguments[2]:
                add("K", fd, number(arguments[1]), number(re.search(r"l_type=(\w+)", arguments[2]).group(1)))
            elif name == "lseek":
                add("E", fd, number(arguments[1]), number(arguments[2]))
    with open(calls_path, "wb") as calls:
        calls.write(struct.pack("<q", len(records)))
        for call in records:
            calls.write(struct.pack("<5q", *call))
        calls.write(paths)
    return made


def file_writes(trace):
    """The writes of the record to files the run opened (not to its standard
    streams): the path each went to, its offset and its length, in the order
    made. Writes by position (write, writev) cannot be placed without
    following every seek, so a record holding one on a file is refused."""
    write_line = re.compile(r"^(pwrite64|write|writev|pwritev2?)\((\d+)<([^<>]*)>, (.*)\)\s+= (-?\d+)")
    writes = []
    with open(trace, encoding="latin-1") as record:
        for line in record:
            match = write_line.match(line)
            if not match or int(match.group(2)) <= 2 or not match.group(3).startswith("/"):
                continue  # the screen, a pipe or a socket
            name, path, written = match.group(1), match.group(3), int(match.group(5))
            if name != "pwrite64":
                raise ValueError(f"{name} on {path} in {trace}: only pwrite64 can be placed")
            if written > 0:
                writes.append((path, number(split_arguments(match.group(4))[2]), written))
    return writes
