#!/usr/bin/env python3
"""Runs the code of the README and of every guide it links to in docs/ as a reader would, the
documents taken in the order the README links them, as one text.

Every C++ block is built with the README's own pkg-config line against the library installed
into a scratch prefix, and run; every Python block runs against the built module, when one is built. A block after
the comment <!-- continues the program above --> is put where the nearest whole program above
it ends. Programs that want a brick get the virtual brick the README's tool section starts
(`ostrel sim --set ...`); the tool block under it then runs line by line on that brick, each
line expected to succeed unless its comment says "exits N", and so does every `$ ostrel` line
of a transcript (a console block).

usage: readme_test.py README TOOL BUILD_DIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

CONTINUES = "<!-- continues the program above -->"
LISTENING = re.compile(r"listening on (tcp://\S+)")
EXITS = re.compile(r"exits (\d+)")
TIME_LIMIT = 120


GUIDE = re.compile(r"\]\((docs/[\w.-]+\.md)\)")


class Block:
    def __init__(self, language, text, line, continues, where):
        self.language = language
        self.text = text
        self.line = line  # counted through the documents one after the other
        self.continues = continues
        self.where = where  # "docs/tool.md line 12"


def documents(readme):
    """The README, then each guide it links to, once, in the order of the links."""
    found = [readme]
    for name in GUIDE.findall(readme.read_text(encoding="utf-8")):
        guide = readme.parent / name
        if guide not in found:
            found.append(guide)
    return found


def read_blocks(readme):
    blocks = []
    offset = 0
    for document in documents(readme):
        lines = document.read_text(encoding="utf-8").split("\n")
        name = document.relative_to(readme.parent).as_posix()
        for block in read_document(lines, offset, name):
            blocks.append(block)
        offset += len(lines)
    return blocks


def read_document(lines, offset, name):
    blocks = []
    index = 0
    while index < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[index])
        if not fence:
            index += 1
            continue
        end = index + 1
        while not lines[end].startswith("```"):
            end += 1
        before = [line for line in lines[:index] if line.strip()]
        continues = bool(before) and before[-1].strip() == CONTINUES
        blocks.append(Block(fence.group(1), "\n".join(lines[index + 1:end]) + "\n",
                            offset + index + 1, continues, f"{name} line {index + 1}"))
        index = end + 1
    return blocks


def programs(blocks, language):
    """(line, source) for each program of the language: whole ones, and each continuation put
    at the end of the nearest whole program before it."""
    whole = None
    for block in blocks:
        if block.language != language:
            continue
        if not block.continues:
            whole = block.text
            yield block, block.text
            continue
        if whole is None:
            raise SystemExit(f"{block.where}: continues no program")
        if language == "cpp":
            end = whole.rstrip().rfind("}")
            yield block, whole[:end] + block.text + whole[end:]
        else:
            yield block, whole + block.text


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, what, result, expected=0):
        if result.returncode != expected:
            self.messages.append(f"{what}: exit {result.returncode}, not {expected}\n"
                                 f"{result.stdout}{result.stderr}")


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=TIME_LIMIT,
                          **options)


def start_sim(tool, blocks, environment):
    """The virtual brick the README's tool section starts, on a port of the system's choice."""
    for block in blocks:
        first = block.text.split("\n", 1)[0]
        if block.language == "sh" and first.startswith("ostrel sim "):
            words = shlex.split(first, comments=True)
            server = subprocess.Popen([tool] + words[1:] + ["--port", "0"], env=environment,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True)
            found = LISTENING.search(server.stdout.readline())
            if not found:
                server.kill()
                raise SystemExit("ostrel sim did not say where it listens")
            return server, found.group(1), block
    raise SystemExit("the README starts no virtual brick (a sh block beginning `ostrel sim`)")


def main():
    readme, tool, build = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
    blocks = read_blocks(readme)
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="ostrel-readme-") as scratch:
        scratch = Path(scratch)
        environment = dict(os.environ, XDG_CONFIG_HOME=str(scratch / "config"))
        environment.pop("OSTREL_LINK", None)
        server, link, sim_block = start_sim(tool, blocks, environment)
        try:
            served = dict(environment, OSTREL_LINK=link)

            # The tool block: the first sh block after the one that starts the brick.
            tool_block = next(block for block in blocks
                              if block.language == "sh" and block.line > sim_block.line
                              and block.text.startswith("ostrel "))
            work = scratch / "tool"
            work.mkdir()
            # The demo drives for some seconds of real time in a world of its own, as its
            # comment says: it runs beside the other lines rather than before them.
            demo = None
            for line in tool_block.text.splitlines():
                words = shlex.split(line, comments=True)
                if not words:
                    continue
                expected = EXITS.search(line.partition("#")[2])
                what = f"{tool_block.where}: {line.strip()}"
                if words[1:] == ["demo"]:
                    demo = (what, subprocess.Popen([tool, "demo"], cwd=work, env=environment,
                                                   stdout=subprocess.PIPE,
                                                   stderr=subprocess.PIPE, text=True))
                    continue
                failures.check(what, run([tool] + words[1:], cwd=work, env=served),
                               int(expected.group(1)) if expected else 0)
            # A transcript (a console block) shows what its `$ ostrel` lines print: each runs on
            # the same brick, and must work; what it prints depends on the brick's state.
            for block in blocks:
                if block.language != "console":
                    continue
                for line in block.text.splitlines():
                    words = shlex.split(line[2:], comments=True) if line.startswith("$ ") else []
                    if words[:1] != ["ostrel"] or words[1:2] in (["sim"], ["serve"]):
                        continue
                    failures.check(f"{block.where}: {line}", run([tool] + words[1:], cwd=work,
                                                                 env=served))
            if demo:
                what, process = demo
                stdout, stderr = process.communicate(timeout=TIME_LIMIT)
                failures.check(what, subprocess.CompletedProcess(process.args, process.returncode,
                                                                 stdout, stderr))

            prefix = scratch / "prefix"
            installed = run(["cmake", "--install", str(build), "--prefix", str(prefix),
                             "--component", "dev"])
            failures.check("installing the library", installed)
            pc_dirs = sorted({str(pc.parent) for pc in prefix.rglob("ostrel.pc")})
            compile_line = next(line for block in blocks if block.language == "sh"
                                for line in block.text.splitlines()
                                if line.startswith("g++ ") and "pkg-config" in line)
            compiling = dict(environment, PKG_CONFIG_PATH=":".join(pc_dirs))
            # A build made with other compiler flags (the sanitizers') installs a library only
            # a program compiled alike links with: build the README's programs the same way.
            if os.environ.get("CXXFLAGS") or os.environ.get("LDFLAGS"):
                compile_line = (os.environ.get("CXX", "g++") + compile_line[len("g++"):] + " "
                                + os.environ.get("CXXFLAGS", "") + " "
                                + os.environ.get("LDFLAGS", ""))
            for block, source in programs(blocks, "cpp"):
                place = scratch / f"cpp{block.line}"
                place.mkdir()
                (place / "app.cpp").write_text(source, encoding="utf-8")
                built = run(["sh", "-c", compile_line], cwd=place, env=compiling)
                failures.check(f"{block.where}: building\n{source}", built)
                if built.returncode == 0:
                    failures.check(f"{block.where}: running", run(["./app"], cwd=place,
                                                                       env=served))

            python = dict(served, PYTHONPATH=str(build / "python"))
            module = list((build / "python" / "ostrel").glob("_core*"))
            if not module:
                print("no Python module built: the Python blocks are not run")
            for block, source in programs(blocks, "python") if module else ():
                failures.check(f"{block.where}: Python\n{source}",
                               run([sys.executable, "-c", source], cwd=scratch, env=python))
        finally:
            server.terminate()
            server.wait(timeout=10)
    for message in failures.messages:
        print(message, file=sys.stderr)
    return 1 if failures.messages else 0


if __name__ == "__main__":
    sys.exit(main())
