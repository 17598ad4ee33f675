#!/usr/bin/env python3
"""Checks that the state inventory in frame/program_state.h names every file that keeps state.

Finds the mutable variables of the program's sources (app/, frame/, catalogue/, launch/,
screens/, platform/): those at namespace scope, the static data members of classes, and the static and
thread_local variables inside functions; and the files that load a terminal description into
ncurses' cur_term. Fails on a file with such state that the inventory's comment does not name,
and on a file the inventory names that keeps none. frame/program_state.cpp holds State itself.

A grep, not a compiler: comments and literals are blanked out, braces tell namespaces, classes,
function bodies and initialisers apart, and a statement counts as a variable when it declares
a name without a parameter list and without const or constexpr on the name itself.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("app", "frame", "catalogue", "launch", "screens", "platform")
INVENTORY = "frame/program_state.h"
STATE_ITSELF = "frame/program_state.cpp"
NCURSES_LOADS = re.compile(r"\b(setupterm|set_curterm|del_curterm|newterm|initscr)\s*\(")
NOT_VARIABLES = re.compile(
    r"^(using|typedef|template|namespace|friend|extern|return|static_assert|enum|struct|class|"
    r"union|public|private|protected|case|default|goto|break|continue|delete|throw)\b")


def source_files():
    """The program's C++ files, relative to the root."""
    listed = subprocess.run([os.path.join(ROOT, "tools/source-files.sh"), "cpp"],
                            capture_output=True, text=True, check=True).stdout.split()
    return [f for f in listed if f.split("/")[0] in FOLDERS]


def blanked(text):
    """The text with comments, string and character literals and preprocessor lines turned
    into blanks, line ends kept, so that positions and line numbers stay."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n" or (c in " \t" and line_start):
            out.append(c)
            line_start = c == "\n" or line_start
            i += 1
            continue
        if line_start and c == "#" or text.startswith("//", i):  # to the line's end
            end = i
            while True:
                end = text.find("\n", end)
                end = n if end < 0 else end
                if c == "#" and end < n and text[end - 1] == "\\":  # a continued directive
                    end += 1
                    continue
                break
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            delimiter = re.match(r'R"([^(]*)\(', text[i:]).group(1)
            end = text.find(")" + delimiter + '"', i) + len(delimiter) + 2
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):  # not 1'000
            end = i + 1
            while end < n and text[end] != c:
                end += 2 if text[end] == "\\" else 1
            end += 1
        else:
            out.append(c)
            line_start = False
            i += 1
            continue
        line_start = False
        out.append(re.sub(r"[^\n]", " ", text[i:end]))
        i = end
    return "".join(out)


CLASS_HEAD = re.compile(r"\b(struct|class|union|enum(\s+(class|struct))?)(\s+[\w:]+)?(\s+final)?"
                        r"(\s*:[\w:<>,\s]+)?$")
FUNCTION_END = re.compile(r"(\)|\b(else|do|try)|:)\s*((const|noexcept|override|final|mutable)\s*)*"
                          r"(->\s*[\w:<>*&\s]+)?$")


def opening_kind(head):
    """What a "{" opens, from the statement text before it: a namespace, a class, a function
    or statement body (block), or a brace initialiser (a lambda's body counts as one)."""
    head = " ".join(head.split())
    if re.search(r"\bnamespace(\s+[\w:]+)?$", head) or re.search(r'\bextern\s*""$', head):
        return "namespace"
    if CLASS_HEAD.search(head):
        return "class"
    if head == "" or FUNCTION_END.search(head) and not re.search(r"\]\s*(\([^()]*\))?\s*"
                                                                 r"(mutable\s*)?$", head):
        return "block"
    return "initializer"


def declared_name(statement):
    """The name a statement declares as a mutable variable, or None."""
    s = " ".join(statement.split())
    s = re.sub(r"^((public|private|protected|default)\s*:|case [^:]+:)\s*", "", s)
    s = re.sub(r"\[\[[^\]]*\]\]\s*", "", s)  # attributes
    s = re.sub(r"^(struct|class|union|enum)\s+(?=[\w:]+\s*[*&\s]\s*\w)", "", s)  # struct stat x
    if not s or NOT_VARIABLES.match(s):
        return None
    s = re.sub(r"\balignas\s*\([^()]*\)\s*", "", s)
    s = re.split(r"\s*=\s*|\s*\{", s, maxsplit=1)[0]  # the initialiser
    pointer = re.search(r"\(\s*\*\s*(const\s+|volatile\s+)*(\w+)\s*\)\s*\(", s)
    if pointer and s.index("(") == pointer.start():  # a pointer to a function
        return None if (pointer.group(1) or "").strip() == "const" else pointer.group(2)
    if "(" in s or "operator" in s:
        return None  # a function (a variable initialised in parentheses is not told apart)
    words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*|::|[*&<>,\[\]]", s)
    if len(words) < 2 or "constexpr" in words or "constinit" in words:
        return None
    names = [i for i, w in enumerate(words) if re.match(r"[A-Za-z_]", w) and
             (i + 1 == len(words) or words[i + 1] == "[") and "<" not in words[i:]]
    if not names:
        return None
    name_at = names[0]
    # const on the object itself: a leading const without a pointer, or "* const" before it
    pointer = "*" in words[:name_at]
    if ("const" in words[:name_at] and not pointer) or words[name_at - 1] == "const":
        return None
    return words[name_at]


def state_of(path):
    """[(line, name, where)] for each piece of mutable state the file keeps."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        text = blanked(f.read())
    found = []
    scopes = []  # the kinds of the braces open
    start = 0  # where the statement now read began
    for i, c in enumerate(text):
        if c not in "{};":
            continue
        if scopes and scopes[-1] == "initializer":
            if c == "{":
                scopes.append("initializer")
            elif c == "}":
                scopes.pop()
            continue
        if c == "{":
            kind = opening_kind(text[start:i])
            scopes.append(kind)
            if kind != "initializer":
                start = i + 1
            continue
        statement = text[start:i]
        if c == "}":
            if scopes:
                scopes.pop()
            start = i + 1
            continue
        start = i + 1
        inner = [kind for kind in scopes if kind != "initializer"]
        here = inner[-1] if inner else "namespace"
        line = text.count("\n", 0, i - len(statement.lstrip())) + 1
        name = declared_name(statement)
        if name is None:
            continue
        words = statement.split()
        if here == "namespace" or (here == "class" and "static" in words) or \
                (here == "block" and ("static" in words[:3] or "thread_local" in words[:3])):
            found.append((line, name, {"namespace": "namespace scope", "class":
                                       "static member", "block": "static local"}[here]))
    if NCURSES_LOADS.search(text):
        found.append((text[:NCURSES_LOADS.search(text).start()].count("\n") + 1, "cur_term",
                      "ncurses' terminal loaded"))
    return found


def named_in_inventory():
    """The files the inventory's comment names."""
    with open(os.path.join(ROOT, INVENTORY), encoding="utf-8") as f:
        text = f.read()
    comments = "\n".join(line for line in text.split("\n") if line.startswith("//"))
    return set(re.findall(r"\b((?:%s)/[a-z0-9_/]+\.(?:cpp|h))\b" % "|".join(FOLDERS), comments))


def main():
    named = named_in_inventory()
    failures = []
    keeping = set()
    for path in source_files():
        state = state_of(path)
        if not state or path == STATE_ITSELF:
            continue
        keeping.add(path)
        if path not in named:
            for line, name, where in state:
                failures.append("%s:%d: %s (%s) is state the inventory in %s does not name"
                                % (path, line, name, where, INVENTORY))
    for path in sorted(named - keeping):
        failures.append("%s: named in the inventory in %s, but it keeps no state"
                        % (path, INVENTORY))
    if "-v" in sys.argv:
        for path in sorted(keeping):
            print(path + ": " + ", ".join("%s (%d)" % (n, l) for l, n, _ in state_of(path)))
    for failure in failures:
        print(failure)
    if not failures:
        print("state inventory: the %d files that keep state are all named in %s"
              % (len(keeping), INVENTORY))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
