"""Plans for bench/floor0.c: the calls no program doing a run's job can do
without, worked out from what the run wrote.

  floor0_plan.py descbuild TRACE SCREEN FOLDER PLAN
      from the record `strace -X raw -y -o TRACE descbuild` made in FOLDER,
      whose screen output is in SCREEN; floor0 PLAN then runs in FOLDER
  floor0_plan.py listing LISTING OUTPUT LENGTH PLAN
      LISTING read, LENGTH bytes written to OUTPUT

A plan is a count, that many steps of four little-endian 64-bit numbers (a
letter and three arguments) and the bytes the steps point into; floor0.c
says what each step does.
"""
import os
import struct
import sys

from strace_record import file_writes

BLOCK = 512  # the output channel writes out 512 bytes at a time
SWITCH_MESSAGE_END = b"\\descript.ion\r\n"


class Plan:
    def __init__(self):
        self.steps, self.data = [], bytearray()

    def bytes_at(self, data):
        offset = len(self.data)
        self.data.extend(data)
        return offset

    def path(self, path):
        return self.bytes_at(os.fsencode(path) + b"\0")

    def add(self, letter, a=0, b=0, c=0):
        self.steps.append((ord(letter), a, b, c))

    def read(self, path):
        self.add("R", self.path(path))

    def screen(self, text):
        if text:
            self.add("S", self.bytes_at(text), len(text))

    def write_blocks(self, output, start, end, length):
        """The write-outs of a channel that took the bytes from start to end
        of its file, whose length was length: a block each time 512 of them
        have come, then the rest at its close. A write-out that leaves old
        bytes after it is followed by a cut, since the file holds nothing
        but the new bytes once the channel has written out (which makes one
        cut at the first write-out of a file that was longer). Returns the
        file's new length."""
        for offset in range(start, end, BLOCK):
            written = min(BLOCK, end - offset)
            self.add("W", output, offset, written)
            length = max(length, offset + written)
            if length > offset + written:
                self.add("T", output, offset + written)
                length = offset + written
        return length

    def save(self, path):
        with open(path, "wb") as out:
            out.write(struct.pack("<q", len(self.steps)))
            for step in self.steps:
                out.write(struct.pack("<4q", *step))
            out.write(self.data)


def visits(writes):
    """Each stretch of writes to one file (from an open of it to its close,
    as far as the writes show): the path, where the stretch started and
    where it ended. A file is written from its start when first opened and
    continued when opened again in the same run."""
    found = []
    for path, offset, length in writes:
        if not found or found[-1][0] != path or offset < found[-1][2]:
            found.append([path, offset, offset])
        found[-1][2] = max(found[-1][2], offset + length)
    return found


def screen_pieces(screen):
    """The screen text cut before each folder switch's message: what comes
    before the first one, then one piece per switch."""
    pieces = [b""]
    for line in screen.splitlines(keepends=True):
        if line.endswith(SWITCH_MESSAGE_END):
            pieces.append(b"")
        pieces[-1] += line
    return pieces


def descbuild_plan(trace, screen_path, folder, plan_path):
    """The floor of the recorded descbuild run in folder: the catalogue and
    the folder list read, each descript.ion opened once at its first use,
    at each visit the channel's write-outs of what the file got and a cut
    where old bytes are left after one, one screen write per folder switch. The
    writes carry the bytes the files hold after the run (zeros past them),
    so the floor leaves the same files. Returns the number of folder
    switches."""
    root = os.path.realpath(folder)
    stretches = visits([write for write in file_writes(trace) if os.path.basename(write[0]) == "descript.ion"])
    with open(screen_path, "rb") as f:
        head, *switches = screen_pieces(f.read())
    # Two folder switches in a row to one file show as one stretch of writes.
    if len(stretches) > len(switches):
        raise ValueError(f"{trace}: {len(stretches)} visits to descript.ion files, "
                         f"but only {len(switches)} folder switches on the screen")
    plan = Plan()
    plan.read("IONFILES.TXT")
    plan.read("FILEDIR.1ST")
    plan.screen(head)
    outputs, lengths = {}, {}
    for (path, start, end), message in zip(stretches, switches):
        plan.screen(message)
        relative = os.path.relpath(path, root)
        if relative not in outputs:
            with open(os.path.join(folder, relative), "rb") as f:
                final = f.read()
            outputs[relative] = len(outputs)
            lengths[relative] = len(final)  # the run found the file as it left it
            plan.add("O", plan.path(relative), plan.bytes_at(final), len(final))
        lengths[relative] = plan.write_blocks(outputs[relative], start, end, lengths[relative])
    for message in switches[len(stretches):]:
        plan.screen(message)
    plan.save(plan_path)
    return len(switches)


def listing_plan(listing, output, length, plan_path):
    """The floor of a listing conversion: the listing read in 64 KB pieces,
    length bytes (zeros) written to output 512 at a time. The output was
    as long before, so the first write-out leaves old bytes after it and is
    followed by the cut, as the rule for every output file has it: once a
    channel has written out, the file holds nothing but the new bytes."""
    plan = Plan()
    plan.read(listing)
    plan.add("O", plan.path(output))
    plan.write_blocks(0, 0, length, length)
    plan.save(plan_path)


def main(arguments):
    if len(arguments) == 5 and arguments[0] == "descbuild":
        descbuild_plan(*arguments[1:])
    elif len(arguments) == 5 and arguments[0] == "listing":
        listing_plan(arguments[1], arguments[2], int(arguments[3]), arguments[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
