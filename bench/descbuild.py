#!/usr/bin/env python3
"""descript.ion building as a plain Python script, for comparison with descbuild.

Run it in the folder that holds IONFILES.TXT and FILEDIR.1ST; that folder is
drive C. Same output bytes on well-formed CR LF inputs whose directories are
spelled in upper case on disk.
"""
import os
import re

NOT_PRINTABLE = bytes(range(0, 32)) + bytes(range(127, 256))
BLANK_RUNS = re.compile(rb" +")
RULING_RUNS = re.compile(rb"([-=+#<>_*])\1+")


def read_lines(name):
    with open(name, "rb") as f:
        lines = f.read().split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def folder_index():
    """Folder name (column 50 on) to the first line that carries it."""
    index = {}
    for line in read_lines("FILEDIR.1ST"):
        if len(line) >= 50:
            index.setdefault(line[49:], line)
    return index


def cleaned(record):
    """The description text a record adds, or None when it adds nothing."""
    text = record[2:]
    if len(text) < 2:
        return None
    text = text.rstrip(b" ")
    if len(text) <= 1:
        return None
    text = RULING_RUNS.sub(rb"\1", BLANK_RUNS.sub(b" ", text.translate(None, NOT_PRINTABLE)))
    return text[1:] if text.startswith(b" ") else text


def output_path(line):
    directory = line[18:48].rstrip(b" ") or line[18:19]
    return line[17:18] + b":" + directory.replace(b"/", b"\\") + b"\\descript.ion"


class Writer:
    def __init__(self):
        self.index = folder_index()
        self.current = None
        self.out = None
        self.opened = set()
        self.written = 0

    def write_entry(self, folder, name, description):
        if folder != self.current:
            line = self.index.get(folder)
            if line is None:
                return
            self.current = folder
            if self.out:
                self.out.close()
            path = output_path(line)
            print(" \u221e " + path.decode("latin-1"))
            # Drive C is this folder; a folder met again is continued.
            host = path[3:].replace(b"\\", b"/").decode("latin-1")
            key = path.upper()
            self.out = open(host, "ab" if key in self.opened else "wb")
            self.opened.add(key)
        self.out.write(name + b"  " + description + b"\r\n")
        self.written += 1


def is_folder_record(line):
    return len(line) >= 3 and line[:1] == b"1" and line[2:3] != b" "


def main():
    writer = Writer()
    lines = read_lines("IONFILES.TXT")
    folder = name = description = None
    step = "folder"
    for line in lines:
        if step == "folder":
            if is_folder_record(line):
                folder, step = line[2:].rstrip(b" "), "file"
        elif step == "file":
            if line[:1] != b"2":
                print("IONFILES.TXT sequence error 2")
                break
            name, description, step = line[2:14].lower(), b"", "descriptions"
        elif line[:1] == b"3":
            text = cleaned(line)
            if text is not None:
                description += (b" " if description and not description.endswith(b" ") else b"") + text
        else:
            writer.write_entry(folder, name, description)
            if is_folder_record(line):
                folder, step = line[2:].rstrip(b" "), "file"
            else:
                step = "folder"
    if step == "descriptions":
        writer.write_entry(folder, name, description)
    if writer.out:
        writer.out.close()
    print(f"Records READ: {len(lines)}  Records WRITTEN: {writer.written}")


if __name__ == "__main__":
    main()
