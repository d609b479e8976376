#!/usr/bin/env python3
"""Checks that folders depend only downward and that includes follow links.

Reads the folder order (KELVO_FOLDERS in the top CMakeLists.txt), the targets
each CMakeLists.txt defines and links, and every source's #include "..." lines.
Fails on:
  - an include of a folder whose target the including target does not link,
    directly or through what it links;
  - a link from a folder to one declared later in the folder order;
  - a top-level folder whose folders are not one unbroken run of the folder order;
  - an include from a top-level folder of one listed after it in that order;
  - any cycle of links among folders;
  - a CMakeLists.txt that sets properties on a target another folder defines.
Usage: tools/check-layers.py [repository root]   (exit status 1 on a fault)
"""

import os
import re
import sys

SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")
# Trees that hold programs built on top of every library: only their includes are checked.
CONSUMER_TREES = ("tests", "bench", "fuzz")
# Commands whose first argument names a target being defined.
DEFINING = {"kelvo_folder_library", "add_library", "add_executable", "kelvo_test", "kelvo_plugin"}
# Helpers whose target name is a prefix and the first argument.
PREFIXED = {"kelvo_bench": "bench_", "kelvo_add_fuzzer": "fuzz_"}
# Keywords after which a helper lists the targets it links.
LINK_KEYWORDS = ("DEPS", "LIBS")
# A library's own source compiled straight into a program.
SOURCE_PATH = re.compile(r"\$\{CMAKE_SOURCE_DIR\}/([^\s\"]+\.(?:cpp|cc|c))")
# Commands whose first argument names a target being linked or changed.
CHANGING = {
    "target_link_libraries",
    "target_link_options",
    "target_include_directories",
    "target_compile_options",
    "target_compile_definitions",
    "target_sources",
    "set_target_properties",
    "kelvo_warnings",
    "kelvo_hlsl_shader",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
COMMAND = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(")


def strip_comments(text):
    return "\n".join(_strip_comment(line) for line in text.split("\n"))


def _strip_comment(line):
    """The line up to a '#' outside quotes."""
    out, quoted = [], False
    for ch in line:
        if ch == '"':
            quoted = not quoted
        elif ch == "#" and not quoted:
            break
        out.append(ch)
    return "".join(out)


def commands(text):
    """(name, [arguments]) of each CMake command call, across lines."""
    text = strip_comments(text)
    pos = 0
    while True:
        m = COMMAND.search(text, pos)
        if not m:
            return
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        body = text[m.end() : i - 1]
        yield m.group(1), re.findall(r'"[^"]*"|[^\s()]+', body)
        pos = i


class Project:
    def __init__(self, root):
        self.root = root
        self.faults = []
        top = open(os.path.join(root, "CMakeLists.txt")).read()
        m = re.search(r"set\(KELVO_FOLDERS\s+([^)]*)\)", strip_comments(top))
        if not m:
            raise SystemExit("check-layers: no KELVO_FOLDERS list in CMakeLists.txt")
        self.order = [f for f in m.group(1).split() if os.path.isfile(os.path.join(root, f, "CMakeLists.txt"))]
        self.folders = list(self.order)
        for tree in CONSUMER_TREES:
            for dirpath, dirnames, filenames in os.walk(os.path.join(root, tree)):
                dirnames.sort()
                if "CMakeLists.txt" in filenames:
                    self.folders.append(os.path.relpath(dirpath, root))
        self.defined = {}  # target -> folder
        self.links = {}  # folder -> set of targets named in its link calls
        # target -> what it links; a folder's targets made inside its own helpers go under the folder's name
        self.target_links = {}
        self.changed = {}  # folder -> [(command, target)]
        self.compiled = {}  # folder -> repository paths of other folders' sources it compiles
        for folder in self.folders:
            self._read_cmake(folder)

    def _read_cmake(self, folder):
        text = open(os.path.join(self.root, folder, "CMakeLists.txt")).read()
        links, changed = set(), []
        self.compiled[folder] = SOURCE_PATH.findall(strip_comments(text))
        for name, args in commands(text):
            if not args:
                continue
            if name in DEFINING or name in PREFIXED:
                target = PREFIXED.get(name, "") + args[0]
                if "${" not in target:
                    self.defined.setdefault(target, folder)
                own = self.target_links.setdefault(self._key(target, folder), set())
                for keyword in LINK_KEYWORDS:
                    if keyword in args:
                        own.update(args[args.index(keyword) + 1 :])
                        links.update(args[args.index(keyword) + 1 :])
            elif name in CHANGING:
                changed.append((name, args[0]))
                if name == "target_link_libraries":
                    self.target_links.setdefault(self._key(args[0], folder), set()).update(args[1:])
                    links.update(args[1:])
        self.links[folder] = links
        self.changed[folder] = changed

    @staticmethod
    def _key(target, folder):
        return folder + "/" if "${" in target else target

    def folder_deps(self, folder):
        """Folders whose targets `folder` links directly."""
        deps = set()
        for item in self.links[folder]:
            owner = self.defined.get(item)
            if owner is not None and owner != folder:
                deps.add(owner)
        return deps

    def reach(self, folder, memo):
        """Every folder whose target one of `folder`'s targets links, directly or through what it links."""
        if folder not in memo:
            todo = [t for t, owner in self.defined.items() if owner == folder] + [folder + "/"]
            seen = set(todo)
            while todo:
                for item in self.target_links.get(todo.pop(), ()):
                    if item in self.defined and item not in seen:
                        seen.add(item)
                        todo.append(item)
            memo[folder] = {self.defined[t] for t in seen if t in self.defined} - {folder}
        return memo[folder]

    def owner_of(self, path):
        """The folder (longest match) a repository-relative path belongs to."""
        best = None
        for folder in self.folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
        return best

    def check_order(self):
        position = {f: i for i, f in enumerate(self.order)}
        for folder in self.order:
            for dep in sorted(self.folder_deps(folder)):
                if dep in position and position[dep] > position[folder]:
                    self.faults.append(f"{folder}: links {dep}, which comes later in the folder order")
                elif dep not in position:
                    self.faults.append(f"{folder}: links {dep}, which is not a library folder")

    def top_levels(self):
        """Top-level folders in the order their first folder is listed."""
        return list(dict.fromkeys(f.split("/")[0] for f in self.order))

    def check_top_level_runs(self):
        runs = [f.split("/")[0] for f in self.order]
        for top in self.top_levels():
            first, last = runs.index(top), len(runs) - 1 - runs[::-1].index(top)
            between = sorted(set(runs[first : last + 1]) - {top})
            if between:
                self.faults.append(f"{top}/: its folders are split in the folder order by {', '.join(between)}")

    def check_cycles(self):
        state = {}
        stack = []

        def visit(folder):
            state[folder] = "open"
            stack.append(folder)
            for dep in sorted(self.folder_deps(folder)):
                if state.get(dep) == "open":
                    cycle = stack[stack.index(dep) :] + [dep]
                    self.faults.append("cycle: " + " -> ".join(cycle))
                elif dep not in state:
                    visit(dep)
            stack.pop()
            state[folder] = "done"

        for folder in self.folders:
            if folder not in state:
                visit(folder)

    def check_foreign_targets(self):
        for folder in self.folders:
            for command, target in self.changed[folder]:
                owner = self.defined.get(target)
                if owner is not None and owner != folder:
                    self.faults.append(f"{folder}/CMakeLists.txt: {command} on {target}, a target of {owner}")

    def sources(self):
        for folder in self.folders:
            base = os.path.join(self.root, folder)
            for dirpath, dirnames, filenames in os.walk(base):
                rel_dir = os.path.relpath(dirpath, self.root)
                # Subfolders with a CMakeLists.txt of their own are walked as their own folder.
                dirnames[:] = sorted(
                    d
                    for d in dirnames
                    if os.path.join(rel_dir, d) not in self.folders and not d.startswith(".")
                )
                for name in sorted(filenames):
                    if name.endswith(SOURCE_EXTENSIONS):
                        yield folder, os.path.join(rel_dir, name)

    def consumer(self, folder):
        return folder.split("/")[0] in CONSUMER_TREES

    def check_includes(self):
        memo = {}
        rank = {top: i for i, top in enumerate(self.top_levels())}
        for folder, path in self.sources():
            allowed = set(self.reach(folder, memo))
            if self.consumer(folder):
                # Programs may compile a library's source themselves.
                allowed |= {self.owner_of(p) for p in self.compiled[folder]}
            try:
                text = open(os.path.join(self.root, path), errors="replace").read()
            except OSError as error:
                self.faults.append(f"{path}: cannot be read ({error})")
                continue
            here = os.path.dirname(path)
            for line_no, included in _include_lines(text):
                if os.path.isfile(os.path.join(self.root, here, included)):
                    target_path = os.path.normpath(os.path.join(here, included))
                elif os.path.isfile(os.path.join(self.root, included)):
                    target_path = os.path.normpath(included)
                else:
                    continue  # generated, or found on a system path
                owner = self.owner_of(target_path)
                top, owner_top = folder.split("/")[0], (owner or "").split("/")[0]
                if top in rank and owner_top in rank and rank[owner_top] > rank[top]:
                    self.faults.append(
                        f"{path}:{line_no}: includes {target_path}, of {owner_top}/, which comes after {top}/"
                    )
                if owner is None or owner == folder or owner in allowed:
                    continue
                if self.consumer(folder) and self.consumer(owner):
                    continue  # test programs share their helpers
                self.faults.append(f"{path}:{line_no}: includes {target_path}, but {folder} does not link {owner}")


def _include_lines(text):
    for m in INCLUDE.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    project = Project(os.path.abspath(root))
    project.check_order()
    project.check_top_level_runs()
    project.check_cycles()
    project.check_foreign_targets()
    project.check_includes()
    for fault in project.faults:
        print("check-layers: " + fault, file=sys.stderr)
    if project.faults:
        print(f"check-layers: {len(project.faults)} fault(s)", file=sys.stderr)
        return 1
    print("check-layers: " + " < ".join(project.order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
