#!/usr/bin/python3
"""Messages of pwscript and pwcmd name the line and column of their cause in
the file as written (an include's own), whatever comment stripping, line
continuations, macros and white-space normalising took out before the stage
that found it, with LF, CRLF and CR line ends alike; the excerpt is that line
of that file. A tab counts as one column."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

BOTH, SCRIPT = ("pwscript", "pwcmd"), ("pwscript",)

# (tools, files with the first one run, the file, line and column wanted).
CASES = [
    (BOTH, {"main": "/* one\n   two\n   three */\n#foo\n"}, ("main", 4, 2)),
    (BOTH, {"main": "x = 1; \\\ny = 2;\n#foo\n"}, ("main", 3, 2)),
    (BOTH, {"main": "#if 1\n/* a\n b */ x;\n#endif\n#endif\n"}, ("main", 5, 2)),
    (BOTH, {"main": '/* c */\n#include "inc.h"\n', "inc.h": "/* one\n two */\n#foo\n"}, ("inc.h", 3, 2)),
    (BOTH, {"main": '/* one\n */\n#include "none.h"\n'}, ("main", 3, 2)),
    (BOTH, {"main": "/* one\n */\n\t\t#foo\n"}, ("main", 3, 4)),
    (BOTH, {"main": "/* one\n */ #define A 1\n  A;  #foo\n#bar\n"}, ("main", 4, 2)),
    (SCRIPT, {"main": "void main() {\n    int   a  =   oops;\n}\n"}, ("main", 2, 18)),
    (SCRIPT, {"main": "void main() {\n    /* x */ oops = 2;\n}\n"}, ("main", 2, 13)),
    (SCRIPT, {"main": "#define LONGNAME 1\nvoid main() {\n    int a = LONGNAME + oops;\n}\n"}, ("main", 3, 24)),
    (SCRIPT, {"main": "void main() {\n    int a = 1; /* start\n    end */ oops = 2;\n}\n"}, ("main", 3, 12)),
    # a name in a macro's body: where the macro is used
    (SCRIPT, {"main": "#define BAD (1 + oops)\nvoid main() {\n\tint a = BAD;\n}\n"}, ("main", 3, 10)),
    # joined strings, a continued line, a comment inside a line
    (SCRIPT, {"main": 'void main() {\n  string s = "ab"   "cd"; oops = 1;\n}\n'}, ("main", 2, 27)),
    (SCRIPT, {"main": "void main() {\n  int a = 1 + \\\n     2; oops = 1;\n}\n"}, ("main", 3, 9)),
    (SCRIPT, {"main": "void main() { // start\n  int a /* wide\n  */ = 2; int b = a +/**/oops;\n}\n"},
     ("main", 3, 26)),
    # after an include, and inside one
    (SCRIPT, {"main": '#include "inc.h"\nvoid main() {\n  oops = 1;\n}\n', "inc.h": "/* c\n */\nint x = 1;\n"},
     ("main", 3, 3)),
    (SCRIPT, {"main": '// top\n#include "inc.h"\nvoid main() { }\n', "inc.h": "/* one\n two */\nint g() { return qq; }\n"},
     ("inc.h", 3, 18)),
    # the end of the text, after a last line without its line end
    (SCRIPT, {"main": "/* a\n b */\nvoid main() { int a = 1;"}, ("main", 3, 25)),
    (SCRIPT, {"main": "void main() {\n  int a = 1; // open"}, ("main", 2, 21)),
]

ENDS = {"LF": "\n", "CRLF": "\r\n", "CR": "\r"}
EVERY_END = {0, 1, 13}
FIRST = re.compile(r"^(.*):(\d+):(\d+): ")


def run(tool, exe, path):
    r = pwtest.run(exe, pwtest.native_path(path))
    out = (r.stdout if tool == "pwscript" else r.stderr).decode(errors="replace")
    return out.replace("\r\n", "\n").split("\n")


def main():
    exes = dict(zip(("pwscript", "pwcmd"), sys.argv[1:3]))
    with tempfile.TemporaryDirectory() as tmp:
        for number, (tools, files, (file, line, column)) in enumerate(CASES):
            # The cases take the three line ends in turn (a run costs a
            # second under Wine); a block comment and a continuation take all.
            ends = list(ENDS.items())
            if number not in EVERY_END:
                ends = [ends[number % len(ends)]]
            for end_name, end in ends:
                folder = os.path.join(tmp, f"{number}-{end_name}")
                os.makedirs(folder)
                texts = {}
                for name, text in files.items():
                    texts[name] = text.replace("\n", end)
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(texts[name].encode())
                want_line = re.split(r"\r\n|\r|\n", texts[file])[line - 1]
                for tool in tools:
                    lines = run(tool, exes[tool], os.path.join(folder, "main"))
                    what = f"{tool} case {number} ({end_name}) {files}: {lines[:2]}"
                    found = FIRST.match(lines[0])
                    if not found:
                        pwtest.check(False, f"{what}: no file:line:column")
                        continue
                    named = re.split(r"[\\/]", found.group(1))[-1]
                    pwtest.check((named, int(found.group(2)), int(found.group(3))) == (file, line, column),
                                 f"{what}: wanted {file}:{line}:{column}")
                    # The excerpt is the line of that file, named by its path.
                    pwtest.check(len(lines) > 1 and lines[1] == f"   {found.group(1)}: {want_line}",
                                 f"{what}: wanted the excerpt {want_line!r}")
    pwtest.finish()


main()
