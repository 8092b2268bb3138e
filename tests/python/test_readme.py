"""The README's Python section runs as written: its Python code, with the printed values it
shows, and its commands that run the module and the examples (in a folder of the test's own
holding the samples and the examples, with the tree's module). The build and install commands
are what made this tree, and the scheduler commands need machines, so those are not run."""

import os
import re
import shlex
import subprocess
import sys

import pytest

from conftest import DATA, EXAMPLES, SOURCE_ROOT

SECTION = "## Python: the `harrissift` module"
MODULE_COMMAND = "PYTHONPATH=build/release/python python3 "


def blocks():
    """The indented code blocks of the section, each as its lines without the indent."""
    text = (SOURCE_ROOT / "README.md").read_text()
    section = text[text.index(SECTION):]
    section = section[:section.index("\n## ", 1)]
    found, current = [], []
    for line in section.splitlines():
        if line.startswith("    ") or (current and not line.strip()):
            current.append(line[4:])
        elif current:
            found.append([item for item in current])
            current = []
    if current:
        found.append(current)
    return [[line for line in block] for block in found]


@pytest.fixture
def readme_folder(workdir):
    os.symlink(DATA, workdir / "data")
    os.symlink(EXAMPLES, workdir / "examples")
    return workdir


def module_environment(folder):
    environment = dict(os.environ)
    environment.update({"TMPDIR": str(folder), "MPLCONFIGDIR": str(folder / "matplotlib")})
    return environment


def test_python_code_prints_what_it_shows(readme_folder):
    code = [block for block in blocks() if block[0].startswith("import harrissift")]
    assert len(code) == 1
    source = "\n".join(code[0])
    expected = re.findall(r"# -> (.*)$", source, flags=re.MULTILINE)
    completed = subprocess.run([sys.executable, "-c", source], cwd=readme_folder,
                               env=module_environment(readme_folder), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, check=False, timeout=300)
    assert completed.returncode == 0, completed.stderr.decode()
    printed = completed.stdout.decode().splitlines()
    for value in expected:
        assert value in printed


def test_module_commands_run(readme_folder):
    commands = [line[len(MODULE_COMMAND):] for block in blocks() for line in block
                if line.startswith(MODULE_COMMAND)]
    assert len(commands) == 5
    for command in commands:
        completed = subprocess.run([sys.executable, *shlex.split(command)], cwd=readme_folder,
                                   env=module_environment(readme_folder),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                                   timeout=600)
        assert completed.returncode == 0, command + "\n" + completed.stderr.decode()
    assert (readme_folder / "matches.png").is_file()
