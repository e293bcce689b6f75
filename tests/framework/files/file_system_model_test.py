#!/usr/bin/python3
"""Native files as the Linux side sees them: whole-file writes, ranged writes
and appends checked byte for byte; reads with caps against Python slices; a
whole-file write cut short by a file-size limit keeps the old file. Under
Wine also: folder listings against os.scandir, item information against
os.stat, every special folder inside the Wine prefix, the maker's support
folder, and DeleteTree over a tree holding links to the outside."""
import os
import random
import resource
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

probe = sys.argv[1]
rng = random.Random(1131)
IS_FILE = -55042
NOT_PERMITTED = -55030
TRUNCATED = -55070
UNEXPECTED_EOF = -55072


def hx(data):
    if isinstance(data, str):
        data = data.encode()
    return data.hex() if data else "-"


def path_hex(path):
    return hx(pwtest.native_path(path))


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def check(ok, message):
    if not ok:
        pwtest.fail(message)


def check_bytes(root):
    payloads = [b"", b"x", bytes(range(256)) * 3, os.urandom(65537), "é€\r\n\0".encode() * 10]
    queries, wants = [], []
    for i, data in enumerate(payloads):
        target = os.path.join(root, f"whole {i} é.bin")
        with open(target, "wb") as f:
            f.write(b"old contents that are longer than some payloads" * 50)
        queries.append(f"write {path_hex(target)} {hx(data)}")
        wants.append((target, data))
    base = os.urandom(300)
    at = os.path.join(root, "at.bin")
    with open(at, "wb") as f:
        f.write(base)
    queries.append(f"writeat {path_hex(at)} 250 {hx(b'Z' * 100)}")
    wants.append((at, base[:250] + b"Z" * 100))
    app = os.path.join(root, "appended.bin")
    queries.append(f"append {path_hex(app)} {hx(b'one')}")
    queries.append(f"append {path_hex(app)} {hx(b'two')}")
    wants += [(None, None), (app, b"onetwo")]
    answers = pwtest.ask(probe, queries)
    for query, answer, (path, data) in zip(queries, answers, wants):
        check(answer == "0", f"{query[:60]}: {answer}")
        if path:
            with open(path, "rb") as f:
                got = f.read()
            check(got == data, f"{path}: {len(got)} bytes on disk, {len(data)} written")
    leftovers = [n for n in os.listdir(root) if n.endswith(".pwsave")]
    check(not leftovers, f"temporary files left: {leftovers}")

    # Reads of files made here, with caps and ranges, against slices.
    src = os.path.join(root, "source.bin")
    data = os.urandom(5000)
    with open(src, "wb") as f:
        f.write(data)
    queries, expected = [], []
    for cap in (-1, 0, 1, 4999, 5000, 5001, 9000):
        queries.append(f"read {path_hex(src)} {cap}")
        if cap < 0 or cap >= len(data):
            expected.append(f"0 {hx(data)}")
        else:
            expected.append(f"{TRUNCATED} {hx(data[:cap])}")
    for _ in range(40):
        offset, length = rng.randrange(0, 5001), rng.choice([-1, 0, rng.randrange(1, 6000)])
        queries.append(f"range {path_hex(src)} {offset} {length}")
        piece = data[offset:] if length < 0 else data[offset:offset + length]
        short = length >= 0 and offset + length > len(data)
        expected.append(f"{UNEXPECTED_EOF if short else 0} {hx(piece)}")
    pwtest.check_answers(queries, pwtest.ask(probe, queries), expected)


def check_failed_write_keeps_old_file(root):
    """A file-size limit makes the write fail part way: the old file stays."""
    if pwtest.is_windows() and not os.environ.get("PW_WINE_SESSION"):
        print("skipped: the size limit would reach a wineserver started here")
        return
    target = os.path.join(root, "settings.txt")
    old = b"KEY1=old\r\n" * 100
    with open(target, "wb") as f:
        f.write(old)
    limit = 64 * 1024

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    answers = pwtest.ask(probe, [f"write {path_hex(target)} {hx(os.urandom(4 * limit))}"], preexec=limited)
    check(answers[0] != "0", "a write over the size limit reported success")
    with open(target, "rb") as f:
        check(f.read() == old, "the old file changed after a failed whole-file write")
    leftovers = [n for n in os.listdir(root) if n.endswith(".pwsave")]
    check(not leftovers, f"temporary files stayed behind: {leftovers}")


def check_write_through_link(root):
    """A whole-file write to a link (under Wine a host link, which Windows
    does not mark) lands in the file it names; the link stays a link."""
    real = os.path.join(root, "real settings.txt")
    link = os.path.join(root, "settings link.txt")
    with open(real, "wb") as f:
        f.write(b"old")
    os.symlink(real, link)
    answers = pwtest.ask(probe, [f"write {path_hex(link)} {hx(b'new')}"])
    check(answers[0] == "0", f"write through a link: {answers[0]}")
    check(os.path.islink(link), "the link was replaced by a file")
    with open(real, "rb") as f:
        check(f.read() == b"new", "the file the link names kept its old contents")
    leftovers = [n for n in os.listdir(root) if n.endswith(".pwsave")]
    check(not leftovers, f"temporary files stayed behind: {leftovers}")


def check_write_in_folder_ending_in_a_dot(root):
    """A folder whose name ends in a dot (Windows' own calls drop the dot;
    Wine hands back the resolved name without it): every save lands in the
    file it names, also beside a folder of the name without the dot."""
    for sibling in (False, True):
        base = os.path.join(root, f"AppData {int(sibling)}")
        dotted = os.path.join(base + ".", "prefs.txt")
        os.makedirs(os.path.dirname(dotted))
        if sibling:
            os.makedirs(base)
            with open(os.path.join(base, "prefs.txt"), "wb") as f:
                f.write(b"the other file")
        saves = [b"first", b"second", b"third"]
        answers = pwtest.ask(probe, [f"write {path_hex(dotted)} {hx(data)}" for data in saves])
        check(answers == ["0"] * len(saves), f"saves in a folder ending in a dot: {answers}")
        with open(dotted, "rb") as f:
            got = f.read()
        check(got == saves[-1], f"{dotted} holds {got!r} after the saves")
        if sibling:
            with open(os.path.join(base, "prefs.txt"), "rb") as f:
                check(f.read() == b"the other file", "a save changed the file in the folder without the dot")
        else:
            check(not os.path.exists(base), "a save made the folder without the dot")
        leftovers = [n for n in os.listdir(os.path.dirname(dotted)) if n.endswith(".pwsave")]
        check(not leftovers, f"temporary files stayed behind: {leftovers}")


def make_tree(root):
    tree = os.path.join(root, "tree")
    names = ["plain.txt", "Ünïcödé name.jpeg", "no extension", ".hidden", "archive.PWTOME", "two.dots.tar.gz"]
    for sub in ("", "sub", os.path.join("sub", "deeper"), "Folder é", "folder.with.dots"):
        os.makedirs(os.path.join(tree, sub), exist_ok=True)
        for name in names:
            with open(os.path.join(tree, sub, name), "wb") as f:
                f.write(os.urandom(rng.randrange(0, 100)))
    os.makedirs(os.path.join(tree, ".hiddenfolder"))
    return tree


def expected_listing(folder, flags, tomes, portable_prefix):
    files, folders = [], []

    def entry(name, prefix):
        text = prefix + name if flags & 8 else name
        if flags & 0x20:
            slash, dot = text.rfind("/"), text.rfind(".")
            if dot > slash:
                text = text[:dot]
        return text

    def walk(path, prefix, tomes_here):
        for item in os.scandir(path):
            if item.name.startswith(".") and not flags & 4:
                continue  # Wine shows dot files as hidden
            is_dir = item.is_dir()
            text = entry(item.name, prefix)
            if is_dir or (tomes_here and item.name.lower().endswith(".pwtome")):
                folders.append(text)
                if is_dir and flags & 0x10:
                    walk(item.path, prefix + item.name + "/", False)
            else:
                files.append(text)

    walk(folder, portable_prefix, tomes)
    return sorted(files), sorted(folders)


def check_listings(root):
    tree = make_tree(root)
    prefix = "/Volumes/Z" + tree + "/"
    cases = [(flags, tomes) for flags in (0, 4, 8, 0x10, 0x14, 0x18, 0x20, 0x3C) for tomes in (0, 1)]
    queries = [f"list {path_hex(tree)} {flags} {tomes}" for flags, tomes in cases]
    answers = pwtest.ask(probe, queries)
    for (flags, tomes), answer in zip(cases, answers):
        err, files, folders = answer.split(" ")
        got = (sorted(unhex(x).decode() for x in files.split(",") if x != "-"),
               sorted(unhex(x).decode() for x in folders.split(",") if x != "-"))
        want = expected_listing(tree, flags, tomes, prefix)
        check(err == "0" and got == want, f"list flags {flags:#x} tomes {tomes}: {err}\n got {got}\n want {want}")

    plain = os.path.join(tree, "plain.txt")
    answers = pwtest.ask(probe, [f"list {path_hex(plain)} 0 0", f"list {path_hex(tree + 'missing')} 0 0",
                                 f"info {path_hex(plain)}", f"info {path_hex(tree)}"])
    check(answers[0].startswith(f"{IS_FILE} "), f"listing a file: {answers[0]}")
    check(answers[1].startswith("-55027 "), f"listing nothing: {answers[1]}")
    st = os.stat(plain)
    check(answers[2].split()[:3] == ["0", "1", str(st.st_size)] and int(answers[2].split()[4]) == int(st.st_mtime),
          f"info of a file: {answers[2]} against size {st.st_size} time {int(st.st_mtime)}")
    check(answers[3].split()[:3] == ["0", "2", "0"], f"info of a folder: {answers[3]}")
    return tree


def check_delete_tree(root, tree):
    outside = os.path.join(root, "outside")
    os.makedirs(os.path.join(outside, "inner"))
    with open(os.path.join(outside, "precious"), "wb") as f:
        f.write(b"keep me")
    os.symlink(outside, os.path.join(tree, "sub", "folder link"))
    os.symlink(os.path.join(outside, "precious"), os.path.join(tree, "file link"))
    answers = pwtest.ask(probe, [f"deltree {path_hex(tree)}"])
    check(answers[0] == str(NOT_PERMITTED), f"DeleteTree over links: {answers[0]}")
    check(os.path.isfile(os.path.join(outside, "precious")) and os.path.isdir(os.path.join(outside, "inner")),
          "DeleteTree reached outside its tree through a link")
    for dirpath, dirnames, filenames in os.walk(tree):
        for name in dirnames + filenames:
            if os.path.islink(os.path.join(dirpath, name)):
                os.unlink(os.path.join(dirpath, name))
    answers = pwtest.ask(probe, [f"deltree {path_hex(tree)}", f"deltree {path_hex(tree)}"])
    check(answers[0] == "0" and not os.path.exists(tree), f"DeleteTree: {answers[0]}, tree left: {os.path.exists(tree)}")
    check(answers[1] == "-55027", f"DeleteTree of nothing: {answers[1]}")
    with open(os.path.join(outside, "precious"), "rb") as f:
        check(f.read() == b"keep me", "the file behind a link changed")


def windows_to_prefix(path):
    check(path[:3].upper() == "C:\\" or path.upper() == "C:", f"not on the prefix's drive C: {path}")
    rest = path[3:].replace("\\", "/")
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", rest)


def check_special_folders():
    kinds = list(range(1, 12)) + [0, 99]
    answers = pwtest.ask(probe, [f"special {k}" for k in kinds])
    seen = {}
    for kind, answer in zip(kinds, answers):
        err, text = answer.split(" ")
        path = unhex(text).decode()
        check(err == "0", f"special folder {kind}: {answer}")
        linux = windows_to_prefix(path)
        check(os.path.isdir(linux), f"special folder {kind} is {path}: no folder at {linux}")
        seen[kind] = path
    check(seen[9] == "C:\\", f"system drive: {seen[9]}")
    check(seen[7] == seen[8], "kinds 7 and 8 differ")
    check(seen[11].lower() == seen[5].lower().rsplit("\\", 1)[0], f"profile {seen[11]} against desktop {seen[5]}")
    check(seen[4].lower() == seen[2].lower().rsplit("\\", 1)[0], f"{seen[4]} is not the parent of {seen[2]}")

    name = f"PW Test {os.getpid()}"
    answers = pwtest.ask(probe, [f"support {hx(name)} 0", f"support {hx(name)} 3"])
    for answer, kind in zip(answers, (8, 3)):
        err, text = answer.split(" ")
        path = unhex(text).decode()
        check(err == "0" and path.lower() == (seen[kind] + "\\Pellucidworks\\" + name).lower(),
              f"support folder of kind {kind}: {answer} ({path})")
        linux = windows_to_prefix(path)
        check(os.path.isdir(linux), f"support folder not made: {linux}")
        os.rmdir(linux)
        try:
            os.rmdir(os.path.dirname(linux))  # the maker's folder, when nothing else is in it
        except OSError:
            pass


def main():
    # Under Wine the files live where Z: shows them.
    with tempfile.TemporaryDirectory(prefix="pwfiles-") as root:
        check_bytes(root)
        check_failed_write_keeps_old_file(root)
        check_write_through_link(root)
        check_write_in_folder_ending_in_a_dot(root)
        if pwtest.is_windows():
            tree = check_listings(root)
            check_delete_tree(root, tree)
            check_special_folders()
    print("ok")


main()
