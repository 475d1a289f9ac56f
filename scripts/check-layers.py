#!/usr/bin/env python3
"""Checks that the program's libraries keep their layers.

Three rules, read from the CMakeLists.txt files under src/:

  * A file includes a header of another folder only when the folder's
    library is linked, by name, by the library the file belongs to: a
    header that compiles only because some other library happens to bring
    its folder along (a PUBLIC link of a library it links) is a dependency
    nobody declared, and it breaks the day that library stops.
  * No library links a library that src/CMakeLists.txt adds after it, so
    the order of the add_subdirectory lines is the order of the layers.
  * No library links one whose headers none of its files include: a link
    that nothing uses hides which layer a library really stands on.

A CMakeLists.txt under src/ that src/CMakeLists.txt never adds is reported
as well: its libraries would have no place in the order.

A file belongs to the target that lists it among its sources, or else to the
library of the nearest folder (itself or above) whose CMakeLists.txt defines
one. Includes of the file's own folder, and any include that resolves to a
file of that folder, are always fine; an include that resolves to no file
under src/ (a system or generated header) is not the project's business.

scripts/layer-exceptions.txt lists the known breaches that are still
allowed, one "library include-path" a line ("#" starts a comment). A line
that no longer matches anything is reported too, so the list only shrinks.

Exit status: 0 when every rule holds, 1 with one line per violation
otherwise, 2 when the build files cannot be read. Python 3 standard library
only; run from anywhere: scripts/check-layers.py [PROJECT_ROOT]
"""

import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inl", ".ipp"}
TARGET_OPTIONS = {
    "STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE",
}
LINK_KEYWORDS = {
    "PUBLIC": "PUBLIC", "INTERFACE": "INTERFACE", "PRIVATE": "PRIVATE",
    "LINK_PUBLIC": "PUBLIC", "LINK_PRIVATE": "PRIVATE", "LINK_INTERFACE_LIBRARIES": "INTERFACE",
}
# Links that hand a library's headers on to whoever links the linker.
PASSED_ON = {"PUBLIC", "INTERFACE"}
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


class BuildFileError(Exception):
    pass


class Target:
    def __init__(self, name, kind, folder, cmake_file, position):
        self.name = name
        self.kind = kind  # "library" or "executable"
        self.folder = folder  # Path of the folder whose CMakeLists.txt defines it
        self.cmake_file = cmake_file
        self.position = position  # order of definition, bottom layer first
        self.sources = set()  # resolved Paths
        self.links = []  # (name, visibility)


# ---- Reading CMake ------------------------------------------------------

def strip_cmake_comments(text):
    text = re.sub(r"#\[(=*)\[.*?\]\1\]", " ", text, flags=re.S)
    out = []
    for line in text.splitlines():
        in_quote = False
        cut = len(line)
        for i, ch in enumerate(line):
            if ch == '"' and (i == 0 or line[i - 1] != "\\"):
                in_quote = not in_quote
            elif ch == "#" and not in_quote:
                cut = i
                break
        out.append(line[:cut])
    return "\n".join(out)


def cmake_commands(text):
    """Yields (command in lower case, [arguments]) in file order."""
    text = strip_cmake_comments(text)
    pos = 0
    call = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(")
    while True:
        m = call.search(text, pos)
        if not m:
            return
        depth, i, in_quote = 1, m.end(), False
        while i < len(text) and depth:
            ch = text[i]
            if ch == '"' and text[i - 1] != "\\":
                in_quote = not in_quote
            elif not in_quote and ch == "(":
                depth += 1
            elif not in_quote and ch == ")":
                depth -= 1
            i += 1
        if depth:
            raise BuildFileError(f"unbalanced parentheses after {m.group(1)}(")
        body = text[m.end():i - 1]
        args = [a.group(1) if a.group(1) is not None else a.group(2)
                for a in re.finditer(r'"((?:[^"\\]|\\.)*)"|([^\s"]+)', body)]
        yield m.group(1).lower(), args
        pos = i


def expand(arg, variables):
    return re.sub(r"\$\{([A-Za-z0-9_]+)\}", lambda m: variables.get(m.group(1), m.group(0)), arg)


def expand_list(args, variables):
    out = []
    for arg in args:
        value = expand(arg, variables)
        out.extend(v for v in value.split(";") if v)
    return out


class Project:
    def __init__(self, root):
        self.root = root
        self.src = (root / "src").resolve()
        self.targets = {}  # name -> Target
        self.folders = {}  # folder Path -> [Target] in definition order
        self.read_files = []

    def read(self, cmake_file, variables):
        folder = cmake_file.parent
        self.read_files.append(cmake_file)
        variables = dict(variables)
        variables["CMAKE_CURRENT_SOURCE_DIR"] = str(folder)
        try:
            commands = list(cmake_commands(cmake_file.read_text(encoding="utf-8")))
        except (OSError, UnicodeDecodeError, BuildFileError) as error:
            raise BuildFileError(f"{self.rel(cmake_file)}: {error}") from error
        for command, raw in commands:
            args = expand_list(raw, variables)
            if command == "set" and args:
                variables[args[0]] = ";".join(a for a in args[1:] if a != "PARENT_SCOPE")
            elif command == "add_subdirectory" and args:
                sub = (folder / args[0]).resolve()
                if not (sub / "CMakeLists.txt").is_file():
                    raise BuildFileError(f"{self.rel(cmake_file)}: add_subdirectory({args[0]}) has no CMakeLists.txt")
                self.read(sub / "CMakeLists.txt", variables)
            elif command in ("add_library", "add_executable") and args:
                self.define(command, args, folder, cmake_file)
            elif command == "target_sources" and args and args[0] in self.targets:
                self.add_sources(self.targets[args[0]], args[1:], folder)
            elif command == "target_link_libraries" and args:
                target = self.targets.get(args[0])
                if target is None:
                    continue  # a target from outside src/, not ours to judge
                visibility = "PUBLIC"  # the plain signature passes links on
                for arg in args[1:]:
                    if arg in LINK_KEYWORDS:
                        visibility = LINK_KEYWORDS[arg]
                    else:
                        target.links.append((arg, visibility))

    def define(self, command, args, folder, cmake_file):
        name, rest = args[0], args[1:]
        if "IMPORTED" in rest or "ALIAS" in rest:
            return
        kind = "library" if command == "add_library" else "executable"
        target = Target(name, kind, folder, cmake_file, len(self.targets))
        self.targets[name] = target
        self.folders.setdefault(folder, []).append(target)
        self.add_sources(target, [a for a in rest if a not in TARGET_OPTIONS], folder)

    def add_sources(self, target, args, folder):
        for arg in args:
            if arg in LINK_KEYWORDS or "$<" in arg or "${" in arg:
                continue
            path = Path(arg)
            target.sources.add((path if path.is_absolute() else folder / path).resolve())

    def rel(self, path):
        try:
            return str(path.resolve().relative_to(self.root))
        except ValueError:
            return str(path)


# ---- Who owns a file, who may see whom -----------------------------------

def primary_target(targets):
    libraries = [t for t in targets if t.kind == "library"]
    return (libraries or targets)[0]


def owning_folder(project, path):
    for folder in [path.parent, *path.parent.parents]:
        if folder in project.folders:
            return folder
        if folder == project.src:
            return None
    return None


def owner(project, path):
    folder = owning_folder(project, path)
    if folder is None:
        return None
    for target in project.folders[folder]:
        if path in target.sources:
            return target
    return primary_target(project.folders[folder])


def visible_targets(project, target):
    """The targets whose headers `target` may include: those it links by
    name. One that only reaches it through another library's PUBLIC link is
    a dependency of that other library, not a declared one of its own."""
    return {name for name, _ in target.links if name in project.targets}


def resolve_include(project, including_file, written, quoted):
    candidates = [project.src / written]
    if quoted:
        candidates.insert(0, including_file.parent / written)
    for candidate in candidates:
        if candidate.is_file():
            return candidate.resolve()
    return None


def read_exceptions(path):
    allowed = {}
    if not path.is_file():
        return allowed
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 2:
            raise BuildFileError(f"{path.name}:{number}: expected \"library include-path\", got \"{line}\"")
        allowed[(fields[0], fields[1])] = number
    return allowed


# ---- The checks ---------------------------------------------------------

def check_includes(project, allowed, used, included):
    """Also fills `included`: for each target, the targets whose headers its
    files include."""
    violations = []
    checked = 0
    files = sorted(p for p in project.src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    for path in files:
        path = path.resolve()
        target = owner(project, path)
        if target is None:
            continue
        visible = None
        text = path.read_text(encoding="utf-8", errors="replace")
        for line in text.splitlines():
            m = INCLUDE_LINE.match(line)
            if not m:
                continue
            written = m.group(1) or m.group(2)
            header = resolve_include(project, path, written, m.group(1) is not None)
            if header is None or project.src not in header.parents:
                continue
            checked += 1
            other = owner(project, header)
            if other is None or other is target:
                continue
            included.setdefault(target.name, set()).add(other.name)
            if other.folder == target.folder:
                continue
            if visible is None:
                visible = visible_targets(project, target)
            if other.name in visible:
                continue
            shown = header.relative_to(project.src).as_posix()
            if (target.name, shown) in allowed:
                used.add((target.name, shown))
                continue
            violations.append(
                f"{target.name}: {project.rel(path)} includes {shown} but does not link {other.name}")
    return violations, checked


def check_order(project):
    violations = []
    for target in sorted(project.targets.values(), key=lambda t: t.position):
        for name, _ in target.links:
            other = project.targets.get(name)
            if other is target:
                violations.append(f"{target.name}: links itself")
            elif other is not None and other.position > target.position:
                violations.append(f"{target.name}: links {name}, which src/CMakeLists.txt adds after it "
                                  f"({project.rel(other.cmake_file)})")
    return violations


def check_unused(project, included):
    violations = []
    for target in sorted(project.targets.values(), key=lambda t: t.position):
        for name, _ in target.links:
            if name in project.targets and name != target.name and name not in included.get(target.name, ()):
                violations.append(f"{target.name}: links {name} but includes none of its headers")
    return violations


def check_unread(project):
    read = {p.resolve() for p in project.read_files}
    return [f"{project.rel(p)}: not added by src/CMakeLists.txt, so its libraries have no layer"
            for p in sorted(project.src.rglob("CMakeLists.txt")) if p.resolve() not in read]


def main(argv):
    root = Path(argv[1]).resolve() if len(argv) > 1 else Path(__file__).resolve().parent.parent
    exceptions_file = root / "scripts" / "layer-exceptions.txt"
    project = Project(root)
    try:
        project.read((project.src / "CMakeLists.txt").resolve(), {
            "PROJECT_SOURCE_DIR": str(root), "CMAKE_SOURCE_DIR": str(root)})
        allowed = read_exceptions(exceptions_file)
    except BuildFileError as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2

    used, included = set(), {}
    include_violations, checked = check_includes(project, allowed, used, included)
    violations = (check_unread(project) + check_order(project) + include_violations
                  + check_unused(project, included))
    for library, include in sorted(set(allowed) - used, key=allowed.get):
        violations.append(f"{project.rel(exceptions_file)}:{allowed[(library, include)]}: "
                          f"{library} including {include} breaks no layer any more; remove the line")
    for violation in violations:
        print(violation)
    if violations:
        print(f"check-layers: {len(violations)} violation(s)", file=sys.stderr)
        return 1
    print(f"check-layers: {len(project.targets)} targets in {len(project.folders)} folders, "
          f"{checked} project includes, layer order kept, no unused link, {len(used)} allowed exception(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
