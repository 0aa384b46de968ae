#!/usr/bin/env python3
"""Checks the generated message catalogue and the generator's refusals.

The generated files are decoded here on their own terms (UTF-16 string tables,
define lines), and read a second time by scanning them character by character
the way the solver's loader does, so that a text the loader would cut short or
a name it would miss shows up as a difference.

Usage: test_catalogue.py --bin-dir BIN --source-dir MESSAGES_SOURCE [unittest args]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN_DIR = None
SOURCE_DIR = None

LANGUAGES = ["English", "Chinese", "French", "German", "Japanese", "Chinese-simplified",
             "Russian", "Italian", "Korean", "Spanish", "Polish", "Czech"]
END_OF_FILE = "\uffff"

# Messages the shell and the run control show by number; each needs a real text.
REQUIRED = ([901, 902, 904, 905, 921, 923, 932, 935, 936, 937, 938, 939, 4914, 6137]
            + list(range(10019, 10033)) + [10097, 10098] + list(range(10554, 10572))
            + [10585, 10646])

# How many argument values the callers hand over and the text shows.
SHOWN_VALUES = [
    (939, 3),     # nodes, elements, model count of the end-of-run log line
    (4914, 0),    # allocation failure: the caller's single 0 is not shown
    (901, 0), (902, 0), (6137, 0), (10585, 0), (10646, 0),
    (10000, 1),   # coordinate system number
    (10032, 1),   # contact penalty
    (10042, 1),   # iteration limit
    (10045, 1), (10046, 1),   # load parameter
    (10097, 4), (10098, 4),   # step, start time or load parameter, retry, increment
    (10100, 1), (10101, 1), (10102, 1),   # strain-increment limit
    (10147, 1), (10152, 1), (10160, 1),
    (10176, 1), (10182, 0), (10194, 0), (10208, 1), (10215, 0), (10216, 0), (10226, 1),
    (10240, 1), (10269, 1), (10270, 1), (10278, 2), (10284, 2), (10331, 2), (10356, 1),
    (10363, 1), (10484, 1), (10523, 3), (10541, 1), (10578, 1), (10579, 1), (10584, 1),
    (10595, 2),
]


def parse_header(data):
    """Returns [(name, number)] from anlmsg.h; every line must be a plain definition."""
    text = data.decode("ascii")
    if not text.endswith("\n"):
        raise AssertionError("anlmsg.h does not end with a line feed")
    entries = []
    for line_number, line in enumerate(text.split("\n")[:-1], 1):
        match = re.fullmatch(r"#define ([A-Z][A-Z0-9_]*) ([0-9]+)", line)
        if not match:
            raise AssertionError("anlmsg.h line %d is not a definition: %r" % (line_number, line))
        entries.append((match.group(1), int(match.group(2))))
    return entries


def decode_table(data, path):
    if data[:2] != b"\xff\xfe":
        raise AssertionError("%s: no UTF-16LE byte-order mark" % path)
    if len(data) % 2:
        raise AssertionError("%s: odd byte count %d" % (path, len(data)))
    return data[2:].decode("utf-16-le")   # strict: a lone surrogate raises


def parse_table(text, path):
    """Strict reading of STRINGTABLE / BEGIN / NAME "text" ... / END blocks."""
    token = re.compile(r'\s*(?:(STRINGTABLE)\s+BEGIN\b|(END)\b|([A-Z][A-Z0-9_]*)[ \t]+"([^"\n]*)"|(\S+))')
    entries = []
    in_block = False
    pos = 0
    while text[pos:].strip():
        match = token.match(text, pos)
        if match.group(1):
            if in_block:
                raise AssertionError("%s: block opened inside a block at %d" % (path, pos))
            in_block = True
        elif match.group(2):
            if not in_block:
                raise AssertionError("%s: END outside a block at %d" % (path, pos))
            in_block = False
        elif match.group(3) and in_block:
            entries.append((match.group(3), match.group(4).replace("\\n", "\n")))
        else:
            raise AssertionError("%s: unexpected %r at %d" % (path, text[pos:pos + 40], pos))
        pos = match.end()
    if in_block:
        raise AssertionError("%s: last block has no END" % path)
    return entries


def loader_read(header_text, table_text):
    """Reads the two files by the loader's character scan; returns {number: text}."""
    # Header: after each "#", up to and including the next "d", the rest of that
    # word and the blanks; then the name and the number as runs above blank.
    h = header_text + END_OF_FILE
    names = []
    i = 0
    def run(i):
        start = i
        while h[i] != END_OF_FILE and ord(h[i]) > 32:
            i += 1
        return h[start:i], i
    def blanks(i):
        while h[i] != END_OF_FILE and ord(h[i]) < 33:
            i += 1
        return i
    while h[i] != END_OF_FILE:
        if h[i] != "#":
            i += 1
            continue
        while h[i] != END_OF_FILE and h[i] != "d":
            i += 1
        if h[i] == END_OF_FILE:
            break
        _, i = run(i + 1)
        name, i = run(blanks(i))
        number, i = run(blanks(i))
        names.append((name, int(number)))
    by_name = dict(names)

    # String table: a block starts at "S" followed by B, E, G, I, N; entries
    # until a token that names no message.
    t = table_text
    n = len(t)
    texts = {}
    pos = 0
    def at_end(p):
        return p >= n or t[p] == END_OF_FILE
    while not at_end(pos):
        for letter in "SBEGIN":
            while not at_end(pos) and t[pos] != letter:
                pos += 1
            if at_end(pos):
                return texts
            pos += 1
        while True:
            while not at_end(pos) and ord(t[pos]) <= 32:
                pos += 1
            start = pos
            while not at_end(pos) and ord(t[pos]) >= 33:
                pos += 1
            number = by_name.get(t[start:pos])
            if number is None:
                break
            while not at_end(pos) and t[pos] != '"':
                pos += 1
            pos += 1
            chars = []
            while not at_end(pos) and t[pos] != '"':
                if t[pos] == "\\" and pos + 1 < n:
                    chars.append("\n" if t[pos + 1] == "n" else t[pos:pos + 2])
                    pos += 2
                else:
                    chars.append(t[pos])
                    pos += 1
            pos += 1
            texts[number] = "".join(chars)
    return texts


def shown_values(text):
    """Argument values a text consumes; fails on a specifier the formatter drops."""
    count = 0
    for match in re.finditer(r"%(.?)", text, re.DOTALL):
        kind = match.group(1)
        if kind == "%":
            continue
        if kind not in ("d", "f", "g", "c", "s"):
            raise AssertionError("specifier %r in %r" % ("%" + kind, text))
        count += 1
    return count


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_bin(*parts):
    return read_bytes(os.path.join(BIN_DIR, *parts))


def run_generator(source, output):
    return subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "make_catalogue.py"),
                           source, output], capture_output=True, text=True, timeout=60)


class GeneratedCatalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.header_bytes = read_bin("anlmsg.h")
        cls.header = parse_header(cls.header_bytes)
        cls.numbers = {name: number for name, number in cls.header}
        cls.tables = {}
        for language in LANGUAGES:
            path = os.path.join("VwLang", language, "anlmsg.rc")
            cls.tables[language] = decode_table(read_bin(path), path)

    def english(self):
        return {self.numbers[name]: text
                for name, text in parse_table(self.tables["English"], "English")}

    def test_header_defines_each_number_and_name_once_within_limits(self):
        names = [name for name, _ in self.header]
        numbers = [number for _, number in self.header]
        self.assertGreater(len(self.header), 600)
        self.assertEqual(len(names), len(set(names)), "a name is defined twice")
        self.assertEqual(len(numbers), len(set(numbers)), "a number is defined twice")
        for name, number in self.header:
            self.assertTrue(1 <= number <= 12999, "%s = %d" % (name, number))
            self.assertLessEqual(len(name), 50, name)

    def test_every_language_gives_every_message_a_text(self):
        for language, text in self.tables.items():
            with self.subTest(language=language):
                entries = parse_table(text, language)
                names = [name for name, _ in entries]
                self.assertEqual(len(names), len(set(names)), "a message appears twice")
                self.assertEqual(set(names), set(self.numbers), "names differ from anlmsg.h")
                for name, message in entries:
                    self.assertTrue(message.strip(), "%s has no text" % name)
                    shown_values(message)

    def test_loader_scan_reads_the_same_texts(self):
        header_text = self.header_bytes.decode("ascii")
        for language, text in self.tables.items():
            with self.subTest(language=language):
                expected = {self.numbers[name]: message
                            for name, message in parse_table(text, language)}
                self.assertEqual(loader_read(header_text, "\ufeff" + text), expected)

    def test_shell_and_run_control_messages_have_real_texts(self):
        english = self.english()
        for number in REQUIRED:
            with self.subTest(number=number):
                self.assertIn(number, english)
                self.assertNotIn("notice %d" % number, english[number])

    def test_texts_show_the_values_their_callers_pass(self):
        english = self.english()
        for number, count in SHOWN_VALUES:
            with self.subTest(number=number):
                self.assertEqual(shown_values(english[number]), count, english[number])

    def test_percent_sign_and_line_feed_survive(self):
        english = self.english()
        self.assertIn("40 %%", english[10096])      # formats as "40 %"
        self.assertIn("\n", english[6137])

    def test_build_output_matches_the_masters(self):
        with tempfile.TemporaryDirectory() as out:
            result = run_generator(SOURCE_DIR, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            for relative in ["anlmsg.h"] + [os.path.join("VwLang", l, "anlmsg.rc") for l in LANGUAGES]:
                self.assertEqual(read_bytes(os.path.join(out, relative)), read_bin(relative),
                                 relative + " is stale")


GOOD_LINE = "901 STOP_QUESTION [] Do you want to stop?"


class GeneratorRefusals(unittest.TestCase):
    def generate(self, english, french=None):
        source = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, source, True)
        output = os.path.join(source, "out")
        with open(os.path.join(source, "english.txt"), "w", encoding="utf-8") as f:
            f.write(english)
        if french is not None:
            with open(os.path.join(source, "french.txt"), "w", encoding="utf-8") as f:
                f.write(french)
        return source, output, run_generator(source, output)

    def test_bad_lines_are_refused_with_file_line_and_value(self):
        cases = [
            ("repeated number", "901 OTHER_NAME [] Text", "number 901"),
            ("repeated name", "902 STOP_QUESTION [] Text", "STOP_QUESTION"),
            ("name too long", "902 %s [] Text" % ("N" * 51), "longer than 50"),
            ("number too high", "13000 HIGH [] Text", "13000"),
            ("number zero", "0 ZERO [] Text", "number 0"),
            ("width in specifier", "902 WIDTH [value] Value %5.2f", "%5"),
            ("double quote", '902 QUOTE [] Say "hi"', "double quote"),
            ("stray backslash", "902 TAB [] A\\tB", "backslash"),
            ("specifier without argument", "902 COUNT [] Value %d", "shows 1 values but declares 0"),
            ("argument without specifier", "902 COUNT [value] Value", "shows 0 values but declares 1"),
            ("empty text", "902 EMPTY []  ", "empty text"),
            ("lower-case name", "902 lower [] Text", "expected"),
        ]
        for title, line, detail in cases:
            with self.subTest(title):
                source, output, result = self.generate(GOOD_LINE + "\n" + line + "\n")
                self.assertEqual(result.returncode, 1)
                self.assertIn(os.path.join(source, "english.txt") + " line 2", result.stderr)
                self.assertIn(detail, result.stderr)
                self.assertFalse(os.path.exists(output), "files written despite the error")

    def test_translation_replaces_its_texts_and_keeps_english_for_the_rest(self):
        english = GOOD_LINE + "\n939 LOG_LINE [count] Count %d\n"
        french = "901 STOP_QUESTION [] Arrêter l'analyse ?\n"
        _, output, result = self.generate(english, french)
        self.assertEqual(result.returncode, 0, result.stderr)
        header = parse_header(read_bytes(os.path.join(output, "anlmsg.h")))
        self.assertEqual(header, [("STOP_QUESTION", 901), ("LOG_LINE", 939)])
        for language, expected in [("French", "Arrêter l'analyse ?"), ("German", "Do you want to stop?")]:
            path = os.path.join(output, "VwLang", language, "anlmsg.rc")
            entries = dict(parse_table(decode_table(read_bytes(path), path), path))
            self.assertEqual(entries, {"STOP_QUESTION": expected, "LOG_LINE": "Count %d"})

    def test_translation_must_match_the_english_message(self):
        english = GOOD_LINE + "\n939 LOG_LINE [count] Count %d\n"
        cases = [
            ("other name", "901 STOP [] Arrêter ?", "named STOP, in English STOP_QUESTION"),
            ("unknown number", "903 EXTRA [] Texte", "no English message"),
            ("other values", "939 LOG_LINE [] Nombre", "shows 0 values, in English 1"),
        ]
        for title, line, detail in cases:
            with self.subTest(title):
                source, output, result = self.generate(english, line + "\n")
                self.assertEqual(result.returncode, 1)
                self.assertIn("french.txt", result.stderr)
                self.assertIn(detail, result.stderr)
                self.assertFalse(os.path.exists(output))


def main():
    global BIN_DIR, SOURCE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    BIN_DIR, SOURCE_DIR = args.bin_dir, args.source_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
