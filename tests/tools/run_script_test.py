#!/usr/bin/env python3
"""./run.sh builds what the editor needs to start and nothing else: the commands its build step makes ninja run
build the program, its plug-ins and the files beside it, and no test or benchmark.

Usage: run_script_test.py <repository> <build folder>"""
import re
import shlex
import subprocess
import sys
from pathlib import Path


def build_targets(script: str) -> list[str]:
    """The targets of run.sh's `cmake --build` line; `all` when it names none."""
    for line in script.splitlines():
        words = shlex.split(line, comments=True)
        if words[:2] == ["cmake", "--build"]:
            targets = [words[i + 1] for i, w in enumerate(words[:-1]) if w in ("--target", "-t")]
            return targets or ["all"]
    raise SystemExit("run.sh has no `cmake --build` line")


def own_folder(path: Path, repo: Path, build: Path) -> str:
    """The first folder of `path` inside the build folder or the repository; empty outside both."""
    path = (path if path.is_absolute() else build / path).resolve()
    for root in (build.resolve(), repo.resolve()):
        if path.is_relative_to(root):
            return path.relative_to(root).parts[0]
    return ""


def main() -> int:
    repo, build = Path(sys.argv[1]), Path(sys.argv[2])
    targets = build_targets((repo / "run.sh").read_text())
    # Every command a build of those targets from scratch runs.
    commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", *targets], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    made = [Path(m) for c in commands for m in re.findall(r"(?:^|\s)-o\s+(\S+)", c)]
    names = {m.name for m in made}
    text = "\n".join(commands)
    failures = []
    for needed in ("KelvoEditor_Professional", "edgecut.so", "edgecut_2.so", "keyshade_3.so"):
        if needed not in names:
            failures.append(f"{needed} is not built")
    # The files copied beside the program: the shader list and the font.
    for copied in ("resources/materials.json", "fonts/JBMR.ttf"):
        if copied not in text:
            failures.append(f"{copied} is not copied")
    extra = sorted({str(m) for m in made if own_folder(m, repo, build) in ("tests", "bench", "fuzz")})
    if extra:
        failures.append(f"{len(extra)} test or benchmark files are built, e.g. {extra[:3]}")
    for failure in failures:
        print(f"run.sh ({' '.join(targets)}): {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
