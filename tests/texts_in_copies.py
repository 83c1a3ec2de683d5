#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Fails when a copy of the programs' German texts differs from what the
programs print.

    texts_in_copies.py SOURCE_FOLDER

The programs keep their texts in their sources (each main.cpp, with its
help, and the readers' messages in util/util.cpp); the tests compare the
programs' output with tests/messages.h, which names each text. This holds messages.h to the
sources, text for text, and each copy to messages.h: the manual pages in
both languages, README, the docs, the package's tests and CI's checks of an
installed program, each holding the texts that its row of COPIES names.
Every failure names the file and the text it lacks or holds in excess."""
import re
import sys
from pathlib import Path

PROGRAM_SOURCES = ["squares/main.cpp", "adder/main.cpp", "util/util.cpp"]
MESSAGES = "tests/messages.h"

# The texts each program prints, by their names in messages.h.
READERS = {"no_input", "out_of_range"}
SQUARES = READERS | {"squares_prompt", "heading_start", "heading_end", "squares_end",
                     "not_int", "not_positive", "overflow_start"}
ADDER = READERS | {"first_prompt", "second_prompt", "result_start", "not_num"}
# What --help prints, each program's whole, which a copy holds word for
# word or not at all: the pages and README say it in words of their own.
HELPS = {"squares_help", "adder_help"}
MESSAGES_ONLY = {"no_input", "not_int", "not_num", "out_of_range", "not_positive"}
DIALOGUES = {"squares_prompt", "heading_start", "heading_end", "squares_end",
             "first_prompt", "second_prompt", "result_start"}
# Each copy, and the texts it must hold.
COPIES = {
    "README.md": SQUARES | ADDER,
    "man/squares.1": SQUARES,
    "man/de/squares.1": SQUARES,
    "man/adder.1": ADDER,
    "man/de/adder.1": ADDER,
    "docs/reliability.md": MESSAGES_ONLY,
    # The package's tests of the installed programs: every text a run can
    # print, which the overflow message is not, and both helps.
    "debian/tests/dialogue": (SQUARES | ADDER | HELPS) - {"overflow_start"},
    # CI's checks that an installed program answers (.ci/package/piuparts
    # holds the piuparts scripts), and the benchmark that sizes squares'
    # output.
    ".ci/answer": DIALOGUES,
    ".ci/package/piuparts": DIALOGUES,
    "bench/runtime.py": {"squares_prompt", "heading_start", "heading_end", "squares_end"},
    "tests/adder_differential.py": {"first_prompt", "second_prompt", "result_start"},
    # The fuzzer that knows the one message a conversion may end in; the
    # suite does not run it.
    "fuzz/fuzz_conversions.cpp": {"out_of_range"},
}

# A C string literal, and the other tokens that may stand between two
# literals that the compiler joins: blanks and comments.
TOKEN = re.compile(r'''"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|//[^\n]*|/\*.*?\*/|\s+|.''',
                   re.DOTALL)
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'"}
# A printf conversion, where a program's text has a number in its midst.
CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|j|z|t|L)?[diouxXeEfFgGcsp]")


def unescape(literal):
    """The text of a C string literal, quotes and escapes undone."""
    def escape(match):
        if match.group(1) not in ESCAPES:
            raise ValueError(f"an escape this check does not know: {match.group(0)}")
        return ESCAPES[match.group(1)]
    return re.sub(r"\\(.)", escape, literal[1:-1])


def literals(code):
    """The string literals of C++ code outside comments and preprocessor
    lines, those that stand side by side joined as the compiler joins
    them."""
    code = re.sub(r"^\s*#.*$", "", code, flags=re.MULTILINE)
    joined, current = [], None
    for token in TOKEN.findall(code):
        if token.startswith('"'):
            current = (current or "") + unescape(token)
        elif token.isspace() or token.startswith(("//", "/*")):
            continue
        elif current is not None:
            joined.append(current)
            current = None
    if current is not None:
        joined.append(current)
    return joined


def printed_texts(source):
    """The texts that the program of this source prints: each literal that
    starts, after its line feeds, with a capital, the help among them, cut
    where printf puts a number; the pieces that hold a letter."""
    texts = set()
    for text in literals(source):
        if not re.match(r"\n*[A-ZÄÖÜ]", text):
            continue
        texts.update(piece for piece in CONVERSION.split(text) if re.search(r"\w", piece))
    return texts


def named_texts(header):
    """The texts of messages.h by name: each constant that one literal, or
    literals side by side, make."""
    definition = re.compile(r'inline const std::string (\w+) =\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+);')
    return {name: "".join(unescape(literal) for literal in
                          re.findall(r'"(?:[^"\\\n]|\\.)*"', value))
            for name, value in definition.findall(header)}


# What roff writes for the characters of the texts, and for a blank that
# must stay; the font changes and the zero-width marks are dropped.
ROFF = {r"\(ss": "ß", r"\(:a": "ä", r"\(:o": "ö", r"\(:u": "ü", r"\(:A": "Ä",
        r"\(:O": "Ö", r"\(:U": "Ü", r"\(aq": "'", r"\(dq": '"', r"\-": "-", r"\ ": " ",
        r"\fB": "", r"\fI": "", r"\fR": "", r"\fP": "", r"\&": "", r"\%": "", r"\e": "\\"}


def as_read(path, text):
    """A copy's text as a reader sees it: the pages' escapes undone, and
    every run of blanks and line ends one blank."""
    if path.endswith(".1"):
        for escape, character in ROFF.items():
            text = text.replace(escape, character)
    return re.sub(r"\s+", " ", text)


def main(top):
    top = Path(top)
    problems = []

    printed = {}
    for source in PROGRAM_SOURCES:
        for text in printed_texts((top / source).read_text(encoding="utf-8")):
            printed.setdefault(text, source)
    named = named_texts((top / MESSAGES).read_text(encoding="utf-8"))
    for text, source in sorted(printed.items()):
        if text not in named.values():
            problems.append(f"{source} prints {text!r}, which {MESSAGES} does not hold")
    for name, text in sorted(named.items()):
        if text not in printed:
            problems.append(f"{MESSAGES} holds {name}, {text!r}, which no program prints")
        if name not in SQUARES | ADDER | HELPS:
            problems.append(f"{MESSAGES} holds {name}, which this check gives to no "
                            "program's texts (SQUARES, ADDER, HELPS)")

    for path, names in COPIES.items():
        copy = as_read(path, (top / path).read_text(encoding="utf-8"))
        for name in sorted(names):
            if name not in named:
                problems.append(f"{MESSAGES} lacks {name}, which {path} is to hold")
                continue
            wanted = re.sub(r"\s+", " ", named[name].strip("\n"))
            if wanted not in copy:
                problems.append(f"{path} lacks {name}: {wanted!r}")

    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print(f"{len(named)} texts of {MESSAGES}, as the programs print them, "
          f"in {len(COPIES)} copies")


if __name__ == "__main__":
    main(sys.argv[1])
