#!/usr/bin/env python3
"""Makes large, realistic inputs for the benchmarks.

  generate_inputs.py listing OUT_DIR [--entries N]
      OUT_DIR/MAKEDATA.001: N numbered entries (600 000 by default, about
      37 MB), entry numbers below and above 100, some under D:\\SCRAP\\.
  generate_inputs.py collection OUT_DIR --groups G --folders F [--per-parent P]
      OUT_DIR/IONFILES.TXT with G groups in F folders (a blank line between
      groups, a few without), OUT_DIR/FILEDIR.1ST listing the folders in
      random order, and the folders' directories under OUT_DIR/ARC, P to a
      parent folder (100 by default), so that OUT_DIR serves as drive C.
  generate_inputs.py flat OUT_DIR --groups G --folders F --order sorted|cycling
      F folders side by side in one folder, spelled in mixed case as a Linux
      copy of a CD has them (OUT_DIR/Files/Area0000 ...), and G groups, in
      upload order (each group in the next folder, cycling through them) or
      sorted by folder (the same groups, each folder's in the same order), so
      that both orders give the same descript.ion files.

The same arguments always give the same bytes (fixed random seed).
"""
import argparse
import os
import random

CRLF = b"\r\n"

WORDS = (
    "text editor archive packer shareware game adventure arcade puzzle utility "
    "disk copy backup sound music module player viewer graphics picture font "
    "printer driver mouse memory manager menu shell batch compiler pascal basic "
    "assembler debugger library source demo intro tracker modem terminal bbs "
    "door chess cards strategy board word processor spreadsheet database "
    "address calendar clock screen saver virus scanner cleaner tools notes"
).split()
PATH_WORDS = (
    "TOOLS EDIT UTIL ARC GAMES BBS CD1 DISK1 MEDIA MOD PICS GFX SND DOCS SRC "
    "PASCAL BASIC ASM DRIVERS PRINT FONTS DEMOS INTROS COMM DOORS BOARD WORD "
    "DATA MISC OLD NEW WIN3 DOS6 SYSTEM HELP"
).split()
TOPICS = (
    "Utilities Games Archivers Editors Graphics Sound Programming Drivers "
    "Communications Demos Business Education Fonts Printing Viruses Misc"
).split()


def phrase(rng, length):
    """A run of random words, at most length bytes."""
    words = []
    size = 0
    while True:
        word = rng.choice(WORDS)
        if rng.random() < 0.3:
            word = word.capitalize()
        if size + len(word) + (1 if words else 0) > length:
            break
        size += len(word) + (1 if words else 0)
        words.append(word)
    return " ".join(words) or rng.choice(WORDS)[:length]


def dos_path(rng):
    drive = rng.choice("CCCDE")
    parts = [rng.choice(PATH_WORDS) for _ in range(rng.choice((1, 2, 3, 3)))]
    return drive + ":\\" + "\\".join(parts) + "\\"


def listing_line(rng):
    # About a third of the entries number below 100: the other column layout.
    number = rng.randint(1, 99) if rng.random() < 0.35 else rng.randint(100, 999)
    description = phrase(rng, rng.randint(12, 40)).ljust(40)
    roll = rng.random()
    if roll < 0.05:
        path = "D:\\SCRAP\\" + rng.choice(PATH_WORDS) + "\\"
    elif roll < 0.06:
        path = "d:\\SCRAP\\" + rng.choice(PATH_WORDS) + "\\"  # lower case: kept
    else:
        path = dos_path(rng)
    if number < 100:
        return f"{number:3d}  {description}{path}"
    return f"{number:3d}{description}{path}"


def write_listing(out_dir, entries):
    rng = random.Random(1001)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "MAKEDATA.001"), "wb") as out:
        chunk = []
        for _ in range(entries):
            chunk.append(listing_line(rng).encode("ascii") + CRLF)
            if len(chunk) == 10000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))


def folder_directory(index, per_parent=100):
    return f"\\ARC\\G{index // per_parent:03d}\\F{index:05d}"


def folder_name(rng, index):
    return f"{rng.choice(TOPICS)} {index:05d}"


def file_name(rng):
    stem = rng.choice(WORDS).upper()[:8]
    if rng.random() < 0.5:
        stem = (stem + str(rng.randint(1, 99)))[:8]
    return stem + "." + rng.choice(("ZIP", "ARJ", "LZH", "TXT", "EXE", "COM", "DOC"))


def description_record(rng):
    roll = rng.random()
    if roll < 0.06:
        return "3 " + rng.choice("-=*_") * rng.randint(5, 30)  # a ruling line
    if roll < 0.08:
        return "3 x"  # one character: adds nothing
    if roll < 0.10:
        return "3 " + "\xc4" * 20  # box drawing: dropped
    text = phrase(rng, rng.randint(10, 70))
    if rng.random() < 0.1:
        text = "   " + text  # indented
    if rng.random() < 0.1:
        text = text.replace(" ", "\t", 1)
    if rng.random() < 0.1:
        text = text + " ===== " + phrase(rng, 15)
    if rng.random() < 0.05:
        text = text + " \x82\x8a"  # accented letters of the code page: dropped
    if rng.random() < 0.1:
        text = text + "   "
    return "3 " + text


def group_lines(rng, folder, name):
    lines = ["1 " + folder + ("  " if rng.random() < 0.05 else "")]
    date = f"199{rng.randint(0, 9)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
    lines.append("2 " + name.ljust(12) + date + f" {rng.randint(100, 999999):6d}")
    lines += [description_record(rng) for _ in range(rng.choice((0, 1, 1, 2, 2, 2, 3, 4)))]
    return lines


def folder_list_line(number, label, drive, directory, name):
    """One line of FILEDIR.1ST. Its fields stand in fixed columns whatever
    the line number: the number and a label fill columns 1 to 17 (not read;
    cut short when the number grows wide), the drive is column 18, the
    directory columns 19 to 48, column 49 is blank and the folder name
    starts at column 50."""
    if len(directory) > 30:
        raise ValueError(f"directory {directory!r} is wider than its 30 columns")
    head = f"{number:05d} {label}"[:16]
    return f"{head:<16} {drive}{directory:<30} {name}"


def write_collection(out_dir, groups, folders, per_parent=100):
    rng = random.Random(groups * 7919 + folders)
    os.makedirs(out_dir, exist_ok=True)
    names = [folder_name(rng, index) for index in range(folders)]

    # Groups per folder vary around the average; every folder gets one.
    counts = [1] * folders
    for _ in range(groups - folders):
        counts[rng.randrange(folders)] += 1
    order = [index for index in range(folders) for _ in range(counts[index])]
    # A few groups stand away from the rest of their folder.
    for _ in range(groups // 100):
        a, b = rng.randrange(groups), rng.randrange(groups)
        order[a], order[b] = order[b], order[a]

    lines = ["Catalogue of the archive", "=" * 24, ""]
    for position, index in enumerate(order):
        lines += group_lines(rng, names[index], file_name(rng))
        if rng.random() < 0.01:
            continue  # no blank line: the next folder record ends the group
        lines.append("")
        if position % 50 == 49:
            lines += ["3 a stray description line", "2 STRAY.TXT", ""]  # skipped
    with open(os.path.join(out_dir, "IONFILES.TXT"), "wb") as out:
        out.write(CRLF.join(line.encode("latin-1") for line in lines) + CRLF)

    # One in 64 folders is missing from the list; some are listed twice,
    # the later line pointing at an old place.
    listed = [index for index in range(folders) if index % 64 != 13]
    rng.shuffle(listed)
    entries = []
    for number, index in enumerate(listed, 1):
        directory = folder_directory(index, per_parent)
        if number % 3 == 0:
            directory = directory.replace("\\", "/")
        entries.append(folder_list_line(number, "collection", "C", directory, names[index]))
    for number, index in enumerate(listed[: max(1, len(listed) // 50)], len(listed) + 1):
        old_directory = "\\OLD" + folder_directory(index, per_parent)
        entries.append(folder_list_line(number, "old copy", "C", old_directory, names[index]))
    with open(os.path.join(out_dir, "FILEDIR.1ST"), "wb") as out:
        out.write(CRLF.join(line.encode("latin-1") for line in ["Folder list of the archive"] + entries) + CRLF)

    for index in range(folders):
        os.makedirs(os.path.join(out_dir, folder_directory(index, per_parent)[1:].replace("\\", "/")), exist_ok=True)


def flat_folder(index):
    return f"Files/Area{index:04d}"


def write_flat_collection(out_dir, groups, folders, order):
    rng = random.Random(groups * 31 + folders)
    os.makedirs(out_dir, exist_ok=True)
    names = [f"Area {index:04d}" for index in range(folders)]
    uploads = [(position % folders, group_lines(rng, names[position % folders], file_name(rng)))
               for position in range(groups)]
    if order == "sorted":
        uploads.sort(key=lambda upload: upload[0])  # stable: each folder keeps its order
    lines = ["Catalogue of the archive", ""]
    for _, group in uploads:
        lines += group + [""]
    with open(os.path.join(out_dir, "IONFILES.TXT"), "wb") as out:
        out.write(CRLF.join(line.encode("latin-1") for line in lines) + CRLF)

    # The folder list spells the directories as they are on disk.
    entries = []
    for number, index in enumerate(range(folders), 1):
        directory = "\\" + flat_folder(index).replace("/", "\\")
        entries.append(folder_list_line(number, "area list", "C", directory, names[index]))
    with open(os.path.join(out_dir, "FILEDIR.1ST"), "wb") as out:
        out.write(CRLF.join(line.encode("latin-1") for line in ["Folder list of the areas"] + entries) + CRLF)
    for index in range(folders):
        os.makedirs(os.path.join(out_dir, flat_folder(index)), exist_ok=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=("listing", "collection", "flat"))
    parser.add_argument("out_dir")
    parser.add_argument("--entries", type=int, default=600000)
    parser.add_argument("--groups", type=int, default=20000)
    parser.add_argument("--folders", type=int, default=2000)
    parser.add_argument("--order", choices=("sorted", "cycling"), default="cycling")
    parser.add_argument("--per-parent", type=int, default=100)
    args = parser.parse_args()
    if args.kind == "listing":
        write_listing(args.out_dir, args.entries)
    elif args.kind == "flat":
        write_flat_collection(args.out_dir, args.groups, args.folders, args.order)
    else:
        write_collection(args.out_dir, args.groups, args.folders, args.per_parent)


if __name__ == "__main__":
    main()
