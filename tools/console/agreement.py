"""Checks that the host stand-in's switch.h declares what the console system library's switch.h
declares: every function, extern variable, enum constant, typedef, struct (its fields, and the size
and offsets of the plain records the program exchanges with the system) and macro that the stand-in
declares, with the same type, signature or value.

The stand-in's declarations come from clang's JSON dump of its switch.h, compiled for the console's
CPU, and its macros from the preprocessor. A probe compiled against the stand-in gives its values and
sizes; one probe compiled against the real headers then asserts each fact on a line of its own, so
that every failed assertion maps back to the stand-in declaration it came from.
"""

import json
import os
import re
import subprocess
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

import console_build as cb
from console_build import Context, StepResult

STANDIN_INCLUDE = Path("libs/nxhost/include")

# Structs that stand for kernel objects and graphics resources. The simulation keeps state of its own
# in them, so only the fields the stand-in declares are compared, not sizes or offsets: the program
# never looks inside them beyond those fields. Every other struct is laid out as on the console.
SIMULATION_RECORDS = {
    "Thread",                  # the simulated kernel's thread
    "NWindow", "Framebuffer",  # the simulated display's window and buffers
    "NvMap",
}

# Arguments that function-like macros are evaluated with, where they evaluate to integers. Every set
# that gives a constant with the stand-in's definition is compared.
NUMERIC_SAMPLES = [(3, 5, 7, 2, 1), (0x12345, 0x2A, 0x1FF, 0x80, 0x3),
                   (0x7FFFFFFF, 0x7FFFFFFE, 0x7FFFFFFD, 0x7FFFFFFC, 0x7FFFFFFB)]

DIAGNOSTIC = re.compile(r"^(.*?):(\d+):(\d+): (error|warning|fatal error|note): (.*)$")

PRELUDE = """\
#include <switch.h>
#include <cstddef>
#include <type_traits>
template <class T> constexpr bool agreement_integer =
    std::is_integral_v<std::remove_cv_t<T>> || std::is_enum_v<std::remove_cv_t<T>>;
template <class T> constexpr bool agreement_signed() {
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_enum_v<U>) return std::is_signed_v<std::underlying_type_t<U>>;
    else return std::is_signed_v<U>;
}
template <class T> struct agreement_type;
template <long long...> struct agreement_values;
"""


def run(cmd: list[str]) -> subprocess.CompletedProcess:
    return subprocess.run(cmd, capture_output=True, text=True, check=False)


# What the stand-in declares -----------------------------------------------------------------------

@dataclass
class Field:
    name: str
    type: str
    where: str
    bitfield: bool = False


@dataclass
class Record:
    name: str            # how the probes name it: the typedef name, else "struct TAG"
    tag: str | None      # the struct's own tag, when it has one
    where: str
    fields: list[Field] = field(default_factory=list)


@dataclass
class Declarations:
    functions: list[tuple[str, str, str]] = field(default_factory=list)    # name, type, where
    variables: list[tuple[str, str, str]] = field(default_factory=list)
    enumerators: list[tuple[str, str | None, str]] = field(default_factory=list)  # name, enum type name, where
    typedefs: list[tuple[str, str, str, str]] = field(default_factory=list)  # name, type, owned kind, where
    records: list[Record] = field(default_factory=list)
    # name, parameters (None for an object-like macro), replacement, where
    macros: list[tuple[str, list[str] | None, str, str]] = field(default_factory=list)


class LocationWalker:
    """Follows clang's JSON dump in document order: the dump gives a location's file and line only
    where they change from the location before it."""

    def __init__(self, root: Path, files: set[str]):
        self.root = root
        self.files = files
        self.file: str | None = None
        self.line: int | None = None

    def track(self, value) -> None:
        if isinstance(value, dict):
            if "offset" in value:
                if "file" in value:
                    self.file = os.path.normpath(value["file"])
                if "line" in value:
                    self.line = value["line"]
            for k, v in value.items():
                if k != "includedFrom":
                    self.track(v)
        elif isinstance(value, list):
            for v in value:
                self.track(v)

    def enter(self, node: dict) -> str | None:
        """Tracks @p node's own location; its "file:line" if it lies in the stand-in's headers."""
        if "loc" in node:
            self.track(node["loc"])
        where = None
        if self.file in self.files:
            where = f"{Path(self.file).relative_to(self.root)}:{self.line}"
        for k, v in node.items():
            if k not in ("loc", "inner"):
                self.track(v)
        return where


def standin_files(root: Path) -> set[str]:
    inc = root / STANDIN_INCLUDE
    return {os.path.normpath(str(p)) for p in [inc / "switch.h", *sorted((inc / "switch").glob("*.h"))]}


def compile_flags(ctx: Context, headers: str) -> list[str]:
    """How the probes compile: for the console's CPU, against the stand-in's or the real headers."""
    flags = [ctx.tools.clangxx, f"--target={cb.CROSS_TRIPLE}"] + cb.ARCH_FLAGS + cb.CXX_FLAGS
    if headers == "standin":
        return flags + ["-isystem", str(ctx.root / STANDIN_INCLUDE)]
    return flags + ["-D__SWITCH__", "-isystem", str(cb.TOOLS / "include"), "-isystem", str(ctx.libnx_include)]


def collect_declarations(ctx: Context) -> tuple[Declarations, list[str]]:
    files = standin_files(ctx.root)
    unit = ctx.work / "agreement-standin.cpp"
    unit.write_text("#include <switch.h>\n")
    res = run(compile_flags(ctx, "standin") + ["-fsyntax-only", "-Xclang", "-ast-dump=json", str(unit)])
    if res.returncode != 0:
        return Declarations(), [f"the stand-in's switch.h does not compile for the console's CPU:\n{res.stderr}"]
    tu = json.loads(res.stdout)
    decls = Declarations()
    walker = LocationWalker(ctx.root, files)
    enum_names: dict[str, str] = {}     # enum decl id -> its typedef name
    pending_enums: list[tuple[str, list[tuple[str, str]]]] = []  # enum id, constants
    records_by_id: dict[str, Record] = {}

    def record_fields(node: dict, rec: Record) -> None:
        for child in node.get("inner", []):
            where = walker.enter(child)
            kind = child.get("kind")
            if kind == "FieldDecl":
                if child.get("isImplicit"):
                    # The member standing for an anonymous struct or union: its fields count as ours.
                    continue
                rec.fields.append(Field(child["name"], child["type"]["qualType"], where or rec.where,
                                        bool(child.get("isBitfield"))))
            elif kind in ("CXXRecordDecl", "RecordDecl") and not child.get("isImplicit"):
                if "name" not in child:
                    record_fields(child, rec)
                else:
                    walker.track(child.get("inner", []))
            else:
                walker.track(child.get("inner", []))

    def visit(nodes: list[dict]) -> None:
        for node in nodes:
            where = walker.enter(node)
            kind = node.get("kind")
            if kind == "LinkageSpecDecl":
                visit(node.get("inner", []))
                continue
            if where is None or node.get("isImplicit"):
                walker.track(node.get("inner", []))
                continue
            if kind == "FunctionDecl":
                decls.functions.append((node["name"], node["type"]["qualType"], where))
                walker.track(node.get("inner", []))
            elif kind == "VarDecl":
                decls.variables.append((node["name"], node["type"]["qualType"], where))
                walker.track(node.get("inner", []))
            elif kind == "EnumDecl":
                consts = []
                for child in node.get("inner", []):
                    cwhere = walker.enter(child)
                    walker.track(child.get("inner", []))
                    if child.get("kind") == "EnumConstantDecl":
                        consts.append((child["name"], cwhere or where))
                if node.get("name"):
                    enum_names[node["id"]] = node["name"]
                pending_enums.append((node["id"], consts))
            elif kind in ("CXXRecordDecl", "RecordDecl"):
                if not node.get("completeDefinition"):
                    walker.track(node.get("inner", []))
                    continue
                tag = node.get("name")
                rec = Record(name=f"struct {tag}" if tag else "", tag=tag, where=where)
                record_fields(node, rec)
                records_by_id[node["id"]] = rec
                decls.records.append(rec)
            elif kind == "TypedefDecl":
                inner = node.get("inner", [{}])[0]
                owned = inner.get("ownedTagDecl")
                walker.track(node.get("inner", []))
                owned_kind = ""
                if owned is not None:
                    if owned["kind"] == "EnumDecl":
                        enum_names[owned["id"]] = node["name"]
                        owned_kind = "enum"
                    elif owned["id"] in records_by_id:
                        records_by_id[owned["id"]].name = node["name"]
                        owned_kind = "struct"
                decls.typedefs.append((node["name"], node["type"]["qualType"], owned_kind, where))
            else:
                walker.track(node.get("inner", []))

    visit(tu.get("inner", []))
    for enum_id, consts in pending_enums:
        for name, where in consts:
            decls.enumerators.append((name, enum_names.get(enum_id), where))
    decls.records = [r for r in decls.records if r.name]
    decls.macros = collect_macros(ctx, unit, files)
    return decls, []


MARKER = re.compile(r'^# (\d+) "(.*)"')
DEFINE = re.compile(r"^#define ([A-Za-z_]\w*)(\(([^)]*)\))?\s?(.*)$")


def defined_macros(ctx: Context, unit: Path, headers: str) -> dict[str, tuple[list[str] | None, str, str]]:
    """Every macro the headers define: name -> (parameters or None, body, file)."""
    res = run(compile_flags(ctx, headers) + ["-E", "-dD", str(unit)])
    out: dict[str, tuple[list[str] | None, str, str]] = {}
    current = ""
    for line in res.stdout.splitlines():
        m = MARKER.match(line)
        if m:
            current = os.path.normpath(m.group(2))
            continue
        m = DEFINE.match(line)
        if m:
            params = [p.strip() for p in m.group(3).split(",")] if m.group(2) else None
            if params == [""]:
                params = []
            out[m.group(1)] = (params, m.group(4).strip(), current)
    return out


def macro_line(path: str, name: str) -> int:
    """The line of @p path that defines macro @p name (the preprocessor's output does not say)."""
    text = Path(path).read_text(errors="replace").splitlines()
    return next((i + 1 for i, t in enumerate(text) if re.match(rf"\s*#\s*define\s+{name}\b", t)), 1)


def collect_macros(ctx: Context, unit: Path, files: set[str]) -> list[tuple[str, list[str] | None, str, str]]:
    macros = []
    for name, (params, body, path) in defined_macros(ctx, unit, "standin").items():
        if path in files:
            macros.append((name, params, body, f"{Path(path).relative_to(ctx.root)}:{macro_line(path, name)}"))
    return macros


# Facts --------------------------------------------------------------------------------------------

@dataclass
class Fact:
    """One thing the real headers must agree with, as a C++ condition over their declarations."""
    kind: str            # the summary's kind: function, variable, enum constant, ...
    subject: str         # what the diagnostic names: "fsFsOpenFile", "HidTouchState::x", "BIT(3)"
    where: str           # the stand-in's header line
    condition: str       # holds against the real headers when they agree
    standin: str         # what the stand-in says
    name: str            # the identifier whose declaration the real headers must have
    prefix: str = ""     # declarations the condition needs, on the same line
    real_type: str | None = None  # a C++ type that shows the real counterpart
    real_values: list[str] = field(default_factory=list)  # or integers that do, read by describe
    describe: Callable[[list[int]], str] | None = None
    declaration: str = ""  # the stand-in declaration the fact is about, when not the subject

    @property
    def key(self) -> str:
        return self.declaration or self.subject


Integer = tuple[int, int, bool]  # value, size in bytes, signed


def is_anonymous(type_name: str) -> bool:
    return "(unnamed" in type_name or "(anonymous" in type_name


def integer_value(expr: str, value: int) -> str:
    """@p expr == @p value, compared without the usual conversions getting in the way."""
    if value < 0:
        return f"(long long)({expr}) == {value}LL"
    return f"(agreement_signed<decltype({expr})>() ? (long long)({expr}) == {value}LL : " \
           f"(unsigned long long)({expr}) == {value}ULL)"


def describe_integer(value: int, size: int, signed: bool) -> str:
    shown = f"{value:#x}" if value > 255 else str(value)
    return f"{shown} ({size} bytes, {'signed' if signed else 'unsigned'})"


def integer_fact(kind: str, expr: str, where: str, standin: Integer, name: str) -> Fact:
    """@p expr has the stand-in's value, size and signedness."""
    value, size, signed = standin
    return Fact(kind, expr, where,
                f"{integer_value(expr, value)} && sizeof({expr}) == {size} && "
                f"agreement_signed<decltype({expr})>() == {str(signed).lower()}",
                describe_integer(value, size, signed), name,
                real_values=[expr, f"sizeof({expr})", f"agreement_signed<decltype({expr})>()"],
                describe=lambda v: describe_integer(v[0], v[1], bool(v[2])))


def macro_samples(params: list[str], body: str, enumerators: list[str]) -> list[list[str]]:
    """Argument lists to evaluate a function-like macro with: numbers, and for a parameter pasted
    onto a prefix (KernelError_##desc) each suffix the stand-in's enum constants complete it to."""
    if len(params) > len(NUMERIC_SAMPLES[0]):
        return []
    pasted: dict[int, list[str]] = {}
    for i, p in enumerate(params):
        m = re.search(rf"(\w+)\s*##\s*{re.escape(p)}\b", body)
        if m:
            pasted[i] = [e[len(m.group(1)):] for e in enumerators if e.startswith(m.group(1))]
    if not pasted:
        return [[str(n) for n in numbers[:len(params)]] for numbers in NUMERIC_SAMPLES]
    sets = []
    for i, suffixes in pasted.items():
        for suffix in suffixes:
            args = [str(n) for n in NUMERIC_SAMPLES[0][:len(params)]]
            args[i] = suffix
            sets.append(args)
    return sets


def failed_lines(output: str, probe: Path, first: int) -> set[int]:
    return {int(m.group(2)) - first for m in map(DIAGNOSTIC.match, output.splitlines())
            if m and m.group(4) in ("error", "fatal error") and Path(m.group(1)).name == probe.name}


def standin_probe(ctx: Context, decls: Declarations) -> tuple[dict[str, Integer], dict[str, int], list[str]]:
    """The stand-in's integer constants (expression -> value, size, signedness), and its sizes,
    alignments, offsets and enum signedness (expression -> number)."""
    enumerators = [e[0] for e in decls.enumerators]
    # Which macros, with which arguments, are integer constants in the stand-in.
    candidates: list[str] = []
    for name, params, body, _ in decls.macros:
        if params is None:
            candidates.append(name)
        else:
            candidates += [f"{name}({', '.join(args)})" for args in macro_samples(params, body, enumerators)]
    probe = ctx.work / "agreement-macros.cpp"
    lines = PRELUDE.splitlines()
    first = len(lines) + 1
    lines += [f"constexpr auto agreement_m{i} = ({c}); static_assert(agreement_integer<decltype(agreement_m{i})>);"
              for i, c in enumerate(candidates)]
    probe.write_text("\n".join(lines) + "\n")
    res = run(compile_flags(ctx, "standin") + ["-fsyntax-only", "-ferror-limit=0", "-w", str(probe)])
    failed = failed_lines(res.stderr, probe, first)
    integer_macros = [c for i, c in enumerate(candidates) if i not in failed]

    # Their values, the enumerators' and the records' layouts, read back from the compiled table.
    exprs = integer_macros + enumerators
    layout = [f"sizeof({r.name})" for r in decls.records] + [f"alignof({r.name})" for r in decls.records]
    layout += [f"offsetof({r.name}, {f.name})" for r in decls.records for f in r.fields if not f.bitfield]
    enums = [t[0] for t in decls.typedefs if t[2] == "enum"]
    layout += [f"sizeof({e})" for e in enums] + [f"agreement_signed<{e}>()" for e in enums]
    items = []
    for e in exprs:
        items += [e, f"sizeof({e})", f"agreement_signed<decltype({e})>()"]
    items += layout
    probe = ctx.work / "agreement-values.cpp"
    lines = PRELUDE.splitlines() + ['extern "C" const unsigned long long agreement_table[] = {']
    lines += [f"    (unsigned long long)({item})," for item in items] + ["    0", "};"]
    probe.write_text("\n".join(lines) + "\n")
    ir = ctx.work / "agreement-values.ll"
    res = run(compile_flags(ctx, "standin") + ["-w", "-S", "-emit-llvm", "-O0", "-o", str(ir), str(probe)])
    m = re.search(r"@agreement_table = .*?constant \[\d+ x i64\] (zeroinitializer|\[(.*?)\])",
                  ir.read_text()) if res.returncode == 0 else None
    if m is None:
        return {}, {}, [f"the stand-in's values cannot be read:\n{res.stderr.strip()}"]
    numbers = [0] * (len(items) + 1) if m.group(1) == "zeroinitializer" else \
        [int(v.split()[1]) & 0xFFFFFFFFFFFFFFFF for v in m.group(2).split(",")]
    integers: dict[str, Integer] = {}
    for i, e in enumerate(exprs):
        raw, size, signed = numbers[3 * i:3 * i + 3]
        integers[e] = (raw - (1 << 64) if signed and raw >= 1 << 63 else raw, size, bool(signed))
    return integers, dict(zip(layout, numbers[3 * len(exprs):])), []


NORETURN = " __attribute__((noreturn))"


def type_check(expr: str, type_name: str) -> tuple[str, str]:
    """A declaration that names @p type_name as agreement_t, and the condition that @p expr has it.
    A type-id cannot spell a function that does not return, so the attribute goes on a typedef."""
    if NORETURN in type_name:
        base = type_name.replace(NORETURN, "")
        return (f"using agreement_base = {base}; typedef agreement_base agreement_t{NORETURN};",
                f"std::is_same_v<decltype({expr}), agreement_t>")
    return "", f"std::is_same_v<decltype({expr}), {type_name}>"


def build_facts(decls: Declarations, integers: dict[str, Integer], layout: dict[str, int],
                real_macros: dict) -> list[Fact]:
    facts: list[Fact] = []
    for kind, entries in (("function", decls.functions), ("variable", decls.variables)):
        for name, type_name, where in entries:
            prefix, condition = type_check(name, type_name)
            facts.append(Fact(kind, name, where, condition, type_name, name, prefix=prefix,
                              real_type=f"decltype({name})"))

    for name, enum_type, where in decls.enumerators:
        facts.append(integer_fact("enum constant", name, where, integers[name], name))
        if enum_type:
            facts.append(Fact("enum constant", name, where, f"std::is_same_v<decltype({name}), {enum_type}>",
                              f"of type {enum_type}", name, real_type=f"decltype({name})"))

    for name, type_name, owned, where in decls.typedefs:
        if owned == "enum":
            size, signed = layout[f"sizeof({name})"], bool(layout[f"agreement_signed<{name}>()"])
            facts.append(Fact("typedef", name, where,
                              f"std::is_enum_v<{name}> && sizeof({name}) == {size} && "
                              f"agreement_signed<{name}>() == {str(signed).lower()}",
                              f"an enum of {size} bytes, {'signed' if signed else 'unsigned'}", name,
                              real_values=[f"std::is_enum_v<{name}>", f"sizeof({name})", f"agreement_signed<{name}>()"],
                              describe=lambda v: (f"an enum of {v[1]} bytes, {'signed' if v[2] else 'unsigned'}"
                                                  if v[0] else "not an enum")))
        elif owned == "struct":
            facts.append(Fact("typedef", name, where, f"std::is_class_v<{name}>", "a struct", name, real_type=name))
        elif not is_anonymous(type_name):
            facts.append(Fact("typedef", name, where, f"std::is_same_v<{name}, {type_name}>", type_name, name,
                              real_type=name))

    for rec in decls.records:
        owner = rec.name.removeprefix("struct ")
        if rec.tag:
            facts.append(Fact("struct", f"struct {rec.tag}", rec.where, f"sizeof(struct {rec.tag}) > 0",
                              f"a struct named {rec.tag}", rec.tag))
        for f in rec.fields:
            if is_anonymous(f.type):
                continue
            facts.append(Fact("field", f"{owner}::{f.name}", f.where,
                              f"std::is_same_v<decltype({rec.name}::{f.name}), {f.type}>", f.type, owner,
                              real_type=f"decltype({rec.name}::{f.name})"))
            # A bit-field is a field whose address cannot be taken.
            shape = ["not a bit-field", "a bit-field"]
            facts.append(Fact("field", f"{owner}::{f.name}", f.where,
                              f"agreement_addressable<{rec.name}> == {str(not f.bitfield).lower()}",
                              shape[f.bitfield], owner,
                              prefix=f"template <class T> concept agreement_addressable = "
                                     f"requires(T& t) {{ &t.{f.name}; }};",
                              describe=lambda v, other=shape[not f.bitfield]: other))
        if owner in SIMULATION_RECORDS:
            continue
        size, align = layout[f"sizeof({rec.name})"], layout[f"alignof({rec.name})"]
        facts.append(Fact("layout", f"sizeof({owner})", rec.where,
                          f"sizeof({rec.name}) == {size} && alignof({rec.name}) == {align}",
                          f"{size} bytes, aligned to {align}", owner,
                          real_values=[f"sizeof({rec.name})", f"alignof({rec.name})"],
                          describe=lambda v: f"{v[0]} bytes, aligned to {v[1]}"))
        for f in rec.fields:
            if f.bitfield:
                continue  # no offset of its own; the size covers it
            offset = layout[f"offsetof({rec.name}, {f.name})"]
            facts.append(Fact("layout", f"offsetof({owner}, {f.name})", f.where,
                              f"offsetof({rec.name}, {f.name}) == {offset}", f"at {offset}", owner,
                              real_values=[f"offsetof({rec.name}, {f.name})"], describe=lambda v: f"at {v[0]}",
                              declaration=f"{owner}::{f.name}"))

    for name, params, _, where in decls.macros:
        if params is None:
            if name in integers:
                facts.append(integer_fact("macro", name, where, integers[name], name))
        elif name in real_macros:  # else reported with the macros compared by definition
            facts += [integer_fact("macro", e, where, integers[e], name) for e in integers
                      if e.startswith(f"{name}(")]
    return facts


# Comparing with the real headers ------------------------------------------------------------------

def diagnostics_by_line(output: str, probe: Path, first: int) -> dict[int, list[list[str]]]:
    """The probe's diagnostics, by fact index: each a list of its lines, the notes after it included."""
    entries: list[list[str]] = []
    for line in output.splitlines():
        m = DIAGNOSTIC.match(line)
        if m and m.group(4) != "note":
            entries.append([line])
        elif entries and m:
            entries[-1].append(line)
    out: dict[int, list[list[str]]] = {}
    for e in entries:
        m = DIAGNOSTIC.match(e[0])
        if Path(m.group(1)).name == probe.name and int(m.group(2)) >= first:
            out.setdefault(int(m.group(2)) - first, []).append(e)
    return out


def real_location(ctx: Context, note: str) -> str:
    m = DIAGNOSTIC.match(note)
    path = Path(os.path.normpath(m.group(1)))
    try:
        return f"{path.relative_to(ctx.libnx_include)}:{m.group(2)}"
    except ValueError:
        return f"{path}:{m.group(2)}"


def explain(ctx: Context, facts: list[Fact]) -> list[tuple[str | None, str | None]]:
    """For each failed fact: the real headers' counterpart, and where they declare its name. The
    compiler prints both: a type or constants as the arguments of an undefined template, and a
    declaration's place when the name is defined again."""
    lines = PRELUDE.splitlines()
    first = len(lines) + 1
    for i, fact in enumerate(facts):
        if fact.real_type:
            lines.append(f"agreement_type<{fact.real_type}> agreement_e{i};")
        elif fact.real_values:
            lines.append(f"agreement_values<{', '.join(f'(long long)({v})' for v in fact.real_values)}> "
                         f"agreement_e{i};")
        else:
            lines.append(";")
    names = sorted({f.name for f in facts})
    lines += [f"int {n};" for n in names]
    lines += [f"#define {n} agreement" for n in names]
    probe = ctx.work / "agreement-explain.cpp"
    probe.write_text("\n".join(lines) + "\n")
    res = run(compile_flags(ctx, "real") + ["-fsyntax-only", "-ferror-limit=0", str(probe)])
    by_line = diagnostics_by_line(res.stderr, probe, first)

    located: dict[str, str] = {}
    for j, n in enumerate(names):
        for k in (len(facts) + j, len(facts) + len(names) + j):
            for entry in by_line.get(k, []):
                if re.search(r"redefinition of|macro redefined", entry[0]) and "previous definition" in entry[-1]:
                    located.setdefault(n, real_location(ctx, entry[-1]))
    out = []
    for i, fact in enumerate(facts):
        shown = None
        if fact.real_type or fact.real_values:
            for entry in by_line.get(i, []):
                m = re.search(r"undefined template 'agreement_(type|values)<(.*)>'", entry[0])
                if m and m.group(1) == "type":
                    shown = m.group(2)
                elif m and fact.describe:
                    shown = fact.describe([int(v) for v in m.group(2).split(", ")])
        elif fact.describe:
            shown = fact.describe([])
        out.append((shown, located.get(fact.name)))
    return out


MISSING = re.compile(r"(?:use of undeclared identifier|unknown type name|no type named|no member named) '([^']+)'"
                     r"(?: in '([^']+)')?")


def describe_failure(fact: Fact, error: str, shown: str | None, location: str | None) -> str:
    head = f"{fact.where}: {fact.subject} ({fact.kind})"
    there = f" ({location})" if location else ""
    m = MISSING.search(error)
    if m and fact.kind == "field" and "no member named" in error:
        return f"{head}: the system library's {m.group(2) or fact.name} has no field {m.group(1)}{there}"
    if m and m.group(1) == fact.name:
        return f"{head}: no header of the system library declares {fact.name}"
    if m:
        return f"{head}: {fact.standin} here names {m.group(1)}, which no header of the system library declares"
    if "elaborated type refers to a typedef" in error or "cannot be referenced with a struct specifier" in error:
        return f"{head}: the system library names its struct {fact.name} only by its typedef{there}"
    if fact.kind == "struct" and "incomplete type" in error:
        return f"{head}: no header of the system library defines struct {fact.name}"
    if shown is not None:
        return f"{head}: {fact.standin} here, {shown} in the system library{there}"
    return f"{head}: {fact.standin} here; the system library's differs{there}: {error}"


def integer_macro(name: str, values: dict) -> bool:
    return name in values or any(e.startswith(f"{name}(") for e in values)


def compare_text_macros(ctx: Context, decls: Declarations, values: dict, real: dict) -> tuple[int, list[str]]:
    """Function-like macros the real headers lack; and macros that are not integer constants: the
    same parameters, and for object-like ones the same replacement, as the real headers define."""
    diagnostics = []
    count = 0
    for name, params, body, where in decls.macros:
        head = f"{where}: {name} (macro)"
        if params is not None and name not in real:
            diagnostics.append(f"{head}: no header of the system library defines {name}")
            continue
        if integer_macro(name, values):
            continue
        count += 1
        if name not in real:
            diagnostics.append(f"{head}: no header of the system library defines {name}")
            continue
        rparams, rbody, rpath = real[name]
        rwhere = f"{os.path.relpath(rpath, ctx.libnx_include)}:{macro_line(rpath, name)}"
        if params is None and rparams is None:
            if re.sub(r"\s+", "", body) != re.sub(r"\s+", "", rbody):
                diagnostics.append(f"{head}: defined as `{body}` here, as `{rbody}` in the system library ({rwhere})")
        elif (params is None) != (rparams is None) or len(params) != len(rparams) or \
                (params and rparams and (params[-1] == "...") != (rparams[-1] == "...")):
            def sig(p):
                return "no parameters" if p is None else f"({', '.join(p)})"
            diagnostics.append(f"{head}: takes {sig(params)} here, {sig(rparams)} in the system library ({rwhere})")
    return count, diagnostics


def check(ctx: Context) -> StepResult:
    decls, errors = collect_declarations(ctx)
    if errors:
        return StepResult("agreement", errors, "the stand-in's declarations could not be read")
    integers, layout, errors = standin_probe(ctx, decls)
    if errors:
        return StepResult("agreement", errors, "the stand-in's values could not be read")
    real_macros = defined_macros(ctx, ctx.work / "agreement-standin.cpp", "real")
    facts = build_facts(decls, integers, layout, real_macros)

    probe = ctx.work / "agreement-real.cpp"
    lines = PRELUDE.splitlines()
    first = len(lines) + 1
    # One fact a line, each in a namespace of its own so that its helpers need no names of their own.
    lines += [f"namespace agreement_f{i} {{ {f.prefix} static_assert({f.condition}); }}" for i, f in enumerate(facts)]
    probe.write_text("\n".join(lines) + "\n")
    res = run(compile_flags(ctx, "real") + ["-fsyntax-only", "-ferror-limit=0", str(probe)])
    by_line = diagnostics_by_line(res.stderr, probe, first)
    diagnostics: list[str] = []
    if res.returncode != 0 and not by_line:
        diagnostics.append(f"the probe against the system library's headers does not compile:\n{res.stderr.strip()}")
    failed = [(facts[i], DIAGNOSTIC.match(entries[0][0]).group(5)) for i, entries in sorted(by_line.items())
              if i < len(facts) and any(DIAGNOSTIC.match(e[0]).group(4) != "warning" for e in entries)]
    explained = explain(ctx, [f for f, _ in failed]) if failed else []
    # A name or field the real headers lack fails each of its facts alike: one diagnostic says it.
    missing: set[str] = set()
    for (fact, error), (shown, location) in zip(failed, explained):
        if fact.key in missing or fact.name in missing or (fact.kind == "layout" and "offset of bit-field" in error):
            continue  # said already: the name or field is missing, or is a bit-field there
        m = MISSING.search(error)
        if m and m.group(1) == fact.name or fact.kind == "struct" and "incomplete type" in error:
            missing.add(fact.name)
        elif m and fact.kind in ("field", "layout"):
            missing.add(fact.key)
        diagnostics.append(describe_failure(fact, error, shown, location))

    text_count, text_diagnostics = compare_text_macros(ctx, decls, integers, real_macros)
    diagnostics += text_diagnostics

    integer_macros = [m for m in decls.macros if integer_macro(m[0], integers)]
    laid_out = [r for r in decls.records if r.name.removeprefix("struct ") not in SIMULATION_RECORDS]
    summary = (f"compared with the system library's headers: {len(decls.functions)} functions, "
               f"{len(decls.variables)} variables, {len(decls.enumerators)} enum constants, "
               f"{len(decls.typedefs)} typedefs, {len(decls.records)} structs "
               f"({sum(len(r.fields) for r in decls.records)} fields; {len(laid_out)} laid out, "
               f"{len(decls.records) - len(laid_out)} the simulation's own inside), "
               f"{len(decls.macros)} macros ({len(integer_macros)} as integers, {text_count} by definition); "
               f"{len(facts)} facts: {len(diagnostics)} diagnostics")
    return StepResult("agreement", diagnostics, summary)
