#!/usr/bin/python3
"""The timed-text splitter against a splitter written from its rules: random
texts with stamps bare, quoted, escaped and in parentheses, split into pieces,
stamps and due times (the durations read with the framework's number
readers)."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest
from pwnumber import nearest_double, text_to_int  # the framework's number readers

DIGITS = b"0123456789"


def duration(stamp):
    """Milliseconds of [[h:]m:]s[.fraction], clamped to 32 bits."""
    colons = [i for i, c in enumerate(stamp) if c == 0x3A][:2]
    h = m = 0
    frm = 0
    if len(colons) == 2:
        h, m, frm = text_to_int(stamp[:colons[0]]), text_to_int(stamp[colons[0] + 1:colons[1]]), colons[1] + 1
    elif colons:
        m, frm = text_to_int(stamp[:colons[0]]), colons[0] + 1
    ms = h * 3600000.0 + m * 60000.0 + nearest_double(stamp[frm:]) * 1000.0
    if ms != ms:
        return 0
    if ms >= 2147483647.0:
        return 2147483647
    if ms <= -2147483648.0:
        return -2147483648
    return int(ms)


def split(t):
    """[(piece, stamp, due)] and the last piece."""
    out, scan = [], 0
    while True:
        depth, quoted, found = 0, False, None
        for i in range(scan, len(t)):
            c = t[i]
            if quoted:
                if c == 0x22 and t[i - 1] != 0x5C:
                    quoted = False
            elif c == 0x22:
                quoted = True
            elif c == 0x28:
                depth += 1
            elif c == 0x29:
                depth -= 1
            elif (c == 0x3A and depth == 0 and i > 0 and len(t) - i > 2 and t[i - 1] in DIGITS
                  and t[i + 1] in DIGITS and t[i + 2] in DIGITS):
                found = i
                break
        if found is None:
            return out, t[scan:]
        start = found - 1
        while start > scan and t[start - 1] in DIGITS:
            start -= 1
        end = found + 1
        while end < len(t) and (t[end] in DIGITS or t[end] in b".:"):
            end += 1
        out.append((t[scan:start], t[start:end], duration(t[start:end])))
        scan = end


def random_text(rng):
    parts = []
    for _ in range(rng.randint(0, 12)):
        k = rng.random()
        if k < 0.3:
            parts.append(f"{rng.randint(0, 99)}:{rng.randint(0, 59):02d}"
                         + (f".{rng.randint(0, 999)}" if rng.random() < 0.3 else "")
                         + (f":{rng.randint(0, 99)}" if rng.random() < 0.1 else ""))
        elif k < 0.4:
            parts.append('"' + rng.choice(["1:30", "a\\\"0:05", "x"]) + '"')
        elif k < 0.5:
            parts.append("(" + rng.choice(["1:30", "2:00)", "", "((0:01"]) + ")")
        elif k < 0.6:
            parts.append(rng.choice(["1:3", ":12", "9:", "a:12", "3::45", "7:1x", "1.5:22"]))
        else:
            parts.append(rng.choice(["print(1);", " ", "\n", "x=2;", "s(\"a\");", "\t", "abc", "12", ";"]))
    return "".join(parts).encode()


def main():
    rng = random.Random(3112)
    fixed = [b"", b"print(1);", b"0:00print(1);", b"1:30", b"a 1:30 b 0:05.5 c", b"\"1:30\" (2:00) 3:00x",
             b"1:2:3:4.5x", b"12:345", b"99999999999:99"]
    texts = fixed + [random_text(rng) for _ in range(1500)]
    probe = sys.argv[1]
    answers = pwtest.ask(probe, ["split " + (t.hex() or "-") for t in texts])
    wants = []
    for ans in answers:
        # The model splits the text as the object holds it after preprocessing.
        held = bytes.fromhex(ans.split(" ")[0]) if ans.split(" ")[0] != "-" else b""
        pieces, last = split(held)
        w = held.hex() or "-"
        for piece, stamp, due in pieces:
            w += f" {piece.hex() or '-'},{stamp.hex()},{due}"
        wants.append(w + f" {last.hex() or '-'}.")
        pwtest.check(b"".join(p + s for p, s, _ in pieces) + last == held, f"pieces do not rebuild {held!r}")
    pwtest.check_answers(texts, answers, wants)
    # The preprocessor must leave ordinary texts alone, or the split above
    # would say little about the texts callers send.
    # (it ends each text with a CR)
    same = sum(1 for t, a in zip(texts, answers) if a.split(" ")[0] in ((t + b"\r").hex(), "-" if not t else ""))
    pwtest.check(same > len(texts) // 2, f"only {same} texts kept by preprocessing")
    pwtest.finish()


if __name__ == "__main__":
    main()
