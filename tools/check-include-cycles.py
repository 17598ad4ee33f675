#!/usr/bin/env python3
"""Checks that the program's modules include one another without a cycle.

A module is a .h/.cpp pair (or a lone header or source) named by its path without the
extension. Module A depends on module B when A's header or source includes B's header
("B.h" by its path from the root). Fails, printing each cycle found, when a module reaches
itself again through these dependencies, directly or through others; the tests, fuzz targets
and benchmarks are not modules of the program and are left out.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("app", "frame", "catalogue", "launch", "screens", "platform")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)


def module_graph():
    """Each module with the modules it includes."""
    listed = subprocess.run([os.path.join(ROOT, "tools/source-files.sh"), "cpp"],
                            capture_output=True, text=True, check=True).stdout.split()
    graph = {}
    for path in listed:
        if path.split("/")[0] not in FOLDERS:
            continue
        module = os.path.splitext(path)[0]
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            included = set(INCLUDE.findall(f.read()))
        graph.setdefault(module, set()).update(included - {module})
    return {m: {d for d in deps if d in graph} for m, deps in graph.items()}


def find_cycles(graph):
    """One cycle through each strongly connected group of modules (Tarjan's algorithm)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(start):
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    group = set()
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        group.add(member)
                        if member == node:
                            break
                    if len(group) > 1:
                        groups.append(group)
            elif child not in index:
                index[child] = low[child] = len(index)
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(graph[child]))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])

    for module in sorted(graph):
        if module not in index:
            visit(module)
    return [cycle_in(graph, group) for group in groups]


def cycle_in(graph, group):
    """A path from the group's first module back to itself, inside the group."""
    start = min(group)
    paths = {start: [start]}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for child in sorted(graph[node] & group):
            if child == start:
                return paths[node] + [start]
            if child not in paths:
                paths[child] = paths[node] + [child]
                queue.append(child)
    return [start]


def main():
    cycles = find_cycles(module_graph())
    for cycle in cycles:
        print("include cycle: " + " -> ".join(cycle), file=sys.stderr)
    if cycles:
        return 1
    print("include cycles: none among the program's modules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
