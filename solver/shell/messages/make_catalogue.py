#!/usr/bin/env python3
"""Builds the solver's message catalogue from the master text files.

Writes, into the output folder:
  anlmsg.h                          "#define NAME number" lines, one per message (ASCII)
  VwLang/<Language>/anlmsg.rc       the string table of each language, UTF-16LE with a
                                    byte-order mark: STRINGTABLE / BEGIN / NAME "text" / END

english.txt holds every message. A language may have a master of its own
(<language in lower case>.txt, same format, same numbers and names); its
entries replace the English ones, and every message it lacks keeps its
English text, so each language file defines every message.

Usage: make_catalogue.py SOURCE_DIR OUTPUT_DIR
"""

import os
import re
import sys

# Language folders in the order of the language index stored with a model.
LANGUAGES = ["English", "Chinese", "French", "German", "Japanese", "Chinese-simplified",
             "Russian", "Italian", "Korean", "Spanish", "Polish", "Czech"]

LOWEST_NUMBER = 1
HIGHEST_NUMBER = 12999   # the loader keeps 13,000 slots, indexed by number - 1
LONGEST_NAME = 50        # the loader's token buffer holds 50 characters
# A string table holds the messages in blocks of this many numbers (readability only).
BLOCK_SPAN = 1000

ENTRY = re.compile(r"(\d+) ([A-Z][A-Z0-9_]*) \[([^\]]*)\] (.*)")
SPECIFIER = re.compile(r"%(.?)", re.DOTALL)
VALUE_SPECIFIERS = "dfgcs"


class CatalogueError(Exception):
    pass


def specifier_count(text, where):
    """Number of argument values the text shows; refuses specifiers the formatter drops."""
    count = 0
    for match in SPECIFIER.finditer(text):
        kind = match.group(1)
        if kind == "%":
            continue
        if kind == "" or kind not in VALUE_SPECIFIERS:
            raise CatalogueError("%s: specifier %r is not one of %%d %%f %%g %%c %%s %%%%"
                                 % (where, "%" + kind))
        count += 1
    return count


def check_text(text, where):
    if not text.strip():
        raise CatalogueError("%s: empty text" % where)
    if '"' in text:
        raise CatalogueError("%s: a double quote would end the text early" % where)
    rest = text.replace("\\n", "")
    if "\\" in rest:
        raise CatalogueError("%s: a backslash other than \\n" % where)
    for ch in text:
        code = ord(ch)
        if code < 32 or 0xD800 <= code <= 0xDFFF or code == 0xFFFF:
            raise CatalogueError("%s: character U+%04X is not allowed in a text" % (where, code))


def read_master(path):
    """Reads a master file into {number: (name, argument names, text)}."""
    messages = {}
    names = {}
    with open(path, encoding="utf-8") as f:
        for line_number, line in enumerate(f, 1):
            line = line.rstrip("\n").rstrip("\r")
            if not line or line.startswith("#"):
                continue
            where = "%s line %d" % (path, line_number)
            match = ENTRY.fullmatch(line)
            if not match:
                raise CatalogueError("%s: expected 'NUMBER NAME [ARGUMENTS] TEXT', found %r"
                                     % (where, line[:80]))
            number = int(match.group(1))
            name, arguments, text = match.group(2), match.group(3), match.group(4)
            if not LOWEST_NUMBER <= number <= HIGHEST_NUMBER:
                raise CatalogueError("%s: number %d is outside %d to %d"
                                     % (where, number, LOWEST_NUMBER, HIGHEST_NUMBER))
            if len(name) > LONGEST_NAME:
                raise CatalogueError("%s: name %s is longer than %d characters"
                                     % (where, name, LONGEST_NAME))
            if number in messages:
                raise CatalogueError("%s: number %d is defined again" % (where, number))
            if name in names:
                raise CatalogueError("%s: name %s is already used by number %d"
                                     % (where, name, names[name]))
            check_text(text, where)
            argument_names = [a.strip() for a in arguments.split(",")] if arguments.strip() else []
            shown = specifier_count(text, where)
            if shown != len(argument_names):
                raise CatalogueError("%s: message %d shows %d values but declares %d arguments"
                                     % (where, number, shown, len(argument_names)))
            messages[number] = (name, argument_names, text)
            names[name] = number
    return messages


def language_texts(english, master, path):
    """English texts overlaid by a language's own master."""
    texts = {number: entry[2] for number, entry in english.items()}
    for number, (name, arguments, text) in master.items():
        if number not in english:
            raise CatalogueError("%s: number %d has no English message" % (path, number))
        if name != english[number][0]:
            raise CatalogueError("%s: number %d is named %s, in English %s"
                                 % (path, number, name, english[number][0]))
        if len(arguments) != len(english[number][1]):
            raise CatalogueError("%s: number %d shows %d values, in English %d"
                                 % (path, number, len(arguments), len(english[number][1])))
        texts[number] = text
    return texts


def header_text(english):
    # Nothing but define lines: the loader treats every "#" as the start of a definition.
    return "".join("#define %s %d\n" % (english[n][0], n) for n in sorted(english))


def string_table_text(english, texts):
    lines = []
    block = None
    for number in sorted(english):
        if number // BLOCK_SPAN != block:
            if block is not None:
                lines.append("END")
                lines.append("")
            block = number // BLOCK_SPAN
            lines.append("STRINGTABLE")
            lines.append("BEGIN")
        lines.append('    %s "%s"' % (english[number][0], texts[number]))
    lines.append("END")
    return "\n".join(lines) + "\n"


def write_file(path, data):
    """Writes the bytes through a temporary file, so a reader never sees half a file."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def build(source_dir, output_dir):
    english_path = os.path.join(source_dir, "english.txt")
    english = read_master(english_path)
    if not english:
        raise CatalogueError("%s: no messages" % english_path)
    # Read and check every master before anything is written.
    files = {"anlmsg.h": header_text(english).encode("ascii")}
    for language in LANGUAGES:
        path = os.path.join(source_dir, language.lower() + ".txt")
        if language != "English" and os.path.exists(path):
            texts = language_texts(english, read_master(path), path)
        else:
            texts = {number: entry[2] for number, entry in english.items()}
        table = string_table_text(english, texts)
        files[os.path.join("VwLang", language, "anlmsg.rc")] = b"\xff\xfe" + table.encode("utf-16-le")
    for relative, data in files.items():
        write_file(os.path.join(output_dir, relative), data)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_catalogue.py SOURCE_DIR OUTPUT_DIR\n")
        return 2
    try:
        build(argv[1], argv[2])
    except (CatalogueError, UnicodeDecodeError, OSError) as error:
        sys.stderr.write("make_catalogue: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
