#!/usr/bin/env python3
"""What the built programs carry, read from the files themselves: imports only from Windows' own
DLLs, the GUI subsystem, their resources (icon group 201 of thirteen images, bitmap 202, the image
as RCDATA 203, the version resource, a manifest that declares per-monitor DPI awareness), and the
hardening and reproducibility the build promises: ASLR with relocations, DEP, high-entropy
addresses, no section both writable and executable, the stack protector's checks, fortified calls,
no link timestamp and no build folder in the file, and the program's folder taken out of the DLL
search path before anything else. The file has no symbols: the last four are read from its
disassembly and bytes."""
import bisect
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "COMCTL32.DLL", "OLE32.DLL", "MSVCRT.DLL", "ADVAPI32.DLL",
               "SHELL32.DLL"}
# What the upload asks of Windows: to stay awake, and the taskbar button's progress (COM, once
# the taskbar's registered message says the button exists); and what the scan asks: the list of
# serial ports present, read from the registry.
UPLOAD_IMPORTS = {
    "KERNEL32.DLL": {"SetThreadExecutionState"},
    "OLE32.DLL": {"CoInitializeEx", "CoCreateInstance", "CoUninitialize"},
    "USER32.DLL": {"RegisterWindowMessageW"},
    "ADVAPI32.DLL": {"RegOpenKeyExW", "RegQueryInfoKeyW", "RegEnumValueW", "RegCloseKey"},
    # The upgrade record's folder, and the folder window that shows the record selected.
    "SHELL32.DLL": {"SHGetKnownFolderPath", "SHParseDisplayName", "SHOpenFolderAndSelectItems"},
}
# What the census of devices asks: SetupAPI and CfgMgr32 are loaded at run time from System32 only
# (CfgMgr32 is no known DLL, and a static import would load before the program restricts where DLLs
# come from), so they are never among the imports, and the loader's calls are.
RUN_TIME_DLLS = ["setupapi.dll", "cfgmgr32.dll"]
CENSUS_IMPORTS = {"KERNEL32.DLL": {"LoadLibraryExW", "GetProcAddress", "FreeLibrary"}}
# Imports that would keep the program from starting on a Windows before 7: the message filter is
# looked up when the window is made.
NOT_IMPORTED = {"ChangeWindowMessageFilterEx"}
RT_ICON, RT_BITMAP, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 2, 10, 14, 16, 24
# (pixels, bits) of the icon group's images: 16 and 32 at 100 to 350 % scaling, drawn at each
# size so Windows never stretches one, and paletted ones for 16- and 256-colour displays.
ICON_IMAGES = [(16, 4), (16, 8), (16, 32), (20, 32), (24, 32), (28, 32), (32, 4), (32, 8), (32, 32), (36, 32),
               (40, 32), (48, 8), (48, 32), (56, 32), (64, 32), (72, 32), (80, 32), (96, 32), (112, 32),
               (256, 32)]
SMALL_BUILD_VERSION = "V9.001"  # what tests/wine/CMakeLists.txt gives the small-image build

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x0020, 0x0040, 0x0100
SCN_MEM_EXECUTE, SCN_MEM_WRITE = 0x20000000, 0x80000000
IMAGE_REL_BASED_DIR64 = 10
FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, FAST_FAIL_RANGE_CHECK_FAILURE = 2, 8
# Every function of the program with a local array or a local whose address is taken checks the
# guard; without the stack protector there are none. Far fewer would mean it covers one file only.
MIN_GUARDED_FUNCTIONS = 20

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
NS = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
}


class PeFile:
    """The headers, sections and data directories of a PE32+ file."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        _, count, self.timestamp, _, _, optional_size, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(16)]
        self.sections, self.file_spans = [], []
        table = optional + optional_size
        for i in range(count):
            name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode()
            virtual_size, address, raw_size, pointer = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append((name, address, max(virtual_size, raw_size), pointer, flags))
            if raw_size:
                self.file_spans.append((name, pointer, raw_size))

    def section_at(self, rva):
        return next((s for s in self.sections if s[1] <= rva < s[1] + s[2]), None)

    def offset(self, rva):
        section = self.section_at(rva)
        if section is None:
            raise ValueError(f"rva {rva:#x} outside every section")
        return rva - section[1] + section[3]

    def read(self, rva, size):
        return self.data[self.offset(rva):self.offset(rva) + size]

    def resources(self):
        """{(type, name): bytes} from the resource directory (first language of each)."""
        base = self.offset(self.directories[2][0])

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)

        found = {}
        for kind, type_target in entries(0):
            for name, name_target in entries(type_target & 0x7FFFFFFF):
                _, language_target = next(entries(name_target & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + language_target)
                found[(kind, name)] = self.read(rva, size)
        return found

    def relocations(self):
        """Number of 64-bit address fixups in the base relocation directory."""
        rva, size = self.directories[5]
        fixups, position = 0, 0
        while position + 8 <= size:
            _, block_size = struct.unpack_from("<II", self.read(rva + position, 8))
            if block_size < 8:
                break
            words = struct.unpack_from(f"<{(block_size - 8) // 2}H", self.read(rva + position + 8, block_size - 8))
            fixups += sum(1 for word in words if word >> 12 == IMAGE_REL_BASED_DIR64)
            position += block_size
        return fixups


def file_version(literal, revision=0):
    """The four numbers Windows shows for an image version literal and the program's revision:
    V2.007 is 2.7.0.0, and 2.7.0.3 in revision 3."""
    major, minor = re.fullmatch(r"V(\d+)\.(\d+)", literal).groups()
    return (int(major), int(minor), 0, int(revision))


def version_info(block):
    """(fixed file info as 13 numbers, {string name: value}, string table key, translations)."""

    def node(offset):
        length, value_length, is_text = struct.unpack_from("<HHH", block, offset)
        key_end = offset + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value = block[value_start:value_start + (value_length * 2 if is_text else value_length)]
        children, child = [], (value_start + len(value) + 3) & ~3
        while child < offset + length:
            children.append(node(child))
            child = (child + struct.unpack_from("<H", block, child)[0] + 3) & ~3
        return key, value, children

    key, fixed, children = node(0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        raise ValueError(f"root {key!r} with {len(fixed)} bytes of fixed information")
    strings, table_key, translations = {}, None, []
    for name, _, grandchildren in children:
        if name == "StringFileInfo":
            table_key, _, entries = grandchildren[0]
            strings = {entry: text.decode("utf-16-le").rstrip("\0") for entry, text, _ in entries}
        elif name == "VarFileInfo":
            value = grandchildren[0][1]
            translations = [struct.unpack_from("<HH", value, i) for i in range(0, len(value), 4)]
    return struct.unpack("<13I", fixed), strings, table_key, translations


def check_version(found, exe_name, version, revision=0):
    failures = []
    block = found.get((RT_VERSION, 1))
    if block is None:
        return ["no version resource"]
    try:
        fixed, strings, table_key, translations = version_info(block)
    except (ValueError, struct.error, UnicodeDecodeError, IndexError) as error:
        return [f"version resource unreadable: {error}"]
    major, minor, build, revision = file_version(version, revision)
    numbers = ((major << 16) | minor, (build << 16) | revision)
    dotted = f"{major}.{minor}.{build}.{revision}"
    if fixed[0] != 0xFEEF04BD:
        failures.append(f"fixed file information signature {fixed[0]:#x}")
    # The file's numbers carry the program's revision; the product's are the firmware's alone.
    if fixed[2:4] != numbers or fixed[4:6] != ((major << 16) | minor, build << 16):
        failures.append(f"file/product version {fixed[2:6]} is not {dotted} / {major}.{minor}.{build}.0")
    if fixed[8] != 0x40004 or fixed[9] != 1:  # VOS_NT_WINDOWS32, VFT_APP
        failures.append(f"file OS {fixed[8]:#x} / type {fixed[9]} is not a Windows NT application")
    wanted = {"CompanyName": "Veltrane", "ProductName": "Zorvak-8", "OriginalFilename": exe_name,
              "FileVersion": dotted, "ProductVersion": version}
    for name, value in wanted.items():
        if strings.get(name) != value:
            failures.append(f"version string {name} is {strings.get(name)!r}, not {value!r}")
    description = strings.get("FileDescription", "").lower()
    if not all(word in description for word in ("upgrade", "firmware", "zorvak-8", version.lower())):
        failures.append(f"file description {strings.get('FileDescription')!r} does not say what the program does")
    if (table_key or "").lower() != "040904b0" or translations != [(0x0409, 1200)]:
        failures.append(f"string table {table_key!r} and translation {translations} are not US English, UTF-16")
    return failures


def check_manifest(found, version, revision=0):
    text = found.get((RT_MANIFEST, 1))
    if text is None:
        return ["no manifest"]
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"manifest is not XML: {error}"]
    failures = []
    identity = root.find("v1:assemblyIdentity", NS)
    dotted = ".".join(map(str, file_version(version, revision)))
    if identity is None or identity.get("version") != dotted:
        failures.append(f"manifest's own version is not {dotted}")
    controls = [a for a in root.iterfind("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", NS)
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    if [(a.get("version"), a.get("publicKeyToken")) for a in controls] != [("6.0.0.0", "6595b64144ccf1df")]:
        failures.append("manifest does not ask for common controls 6.0.0.0")
    levels = [(e.get("level"), e.get("uiAccess")) for e in root.iter(f"{{{NS['v3']}}}requestedExecutionLevel")]
    if levels != [("asInvoker", "false")]:
        failures.append(f"requested execution levels {levels}, not asInvoker alone")
    systems = [e.get("Id", "").lower() for e in root.iterfind("compat:compatibility/compat:application/compat:supportedOS", NS)]
    if sorted(systems) != sorted(SUPPORTED_OS):
        named = [SUPPORTED_OS.get(s, s) for s in systems]
        failures.append(f"supported systems {named}, not Windows 7, 8, 8.1 and 10/11")
    failures += check_dpi_awareness(root)
    return failures


def check_dpi_awareness(root):
    """The window scales itself to the DPI of the monitor it is on, so every Windows must be told
    so in the element it reads: 10 from 1607 reads dpiAwareness alone, the first mode it knows
    (PerMonitorV2 from 1703, PerMonitor before); 8.1 reads dpiAware's true/pm as per monitor; 7
    and 8 read it as true, system aware. Values are case-insensitive, so compared lowered."""
    settings = root.findall("v3:application/v3:windowsSettings", NS)
    aware = [e.text or "" for s in settings for e in s.findall("ws2005:dpiAware", NS)]
    awareness = [e.text or "" for s in settings for e in s.findall("ws2016:dpiAwareness", NS)]
    modes = [[mode.strip().lower() for mode in text.split(",")] for text in awareness]
    if [text.strip().lower() for text in aware] != ["true/pm"] or modes != [["permonitorv2", "permonitor"]]:
        return [f"manifest declares dpiAware {aware} and dpiAwareness {awareness}, not true/pm and "
                "PerMonitorV2, PerMonitor once each"]
    return []


def check_hardening(pe):
    failures = []
    for flag, name in ((DYNAMIC_BASE, "ASLR (DYNAMIC_BASE)"), (HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"),
                       (NX_COMPAT, "DEP (NX_COMPAT)")):
        if not pe.dll_characteristics & flag:
            failures.append(f"{name} not set in DllCharacteristics {pe.dll_characteristics:#06x}")
    relocation_section = pe.section_at(pe.directories[5][0]) if pe.directories[5][1] else None
    if pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED or relocation_section is None \
            or relocation_section[0] != ".reloc" or pe.relocations() == 0:
        failures.append("no .reloc section of address fixups: ASLR could not move the image")
    for name, _, _, _, flags in pe.sections:
        if flags & SCN_MEM_WRITE and flags & SCN_MEM_EXECUTE:
            failures.append(f"section {name} is both writable and executable")
    if pe.timestamp != 0:
        failures.append(f"link timestamp {pe.timestamp} in the header")
    return failures


class Code:
    """The program's machine code, disassembled by binutils. The file has no symbols, so routines
    are told apart by where calls go, and the failure handlers by what they do."""

    def __init__(self, exe):
        text = subprocess.run(["x86_64-w64-mingw32-objdump", "-d", "--no-show-raw-insn", exe],
                              capture_output=True, text=True, check=True).stdout
        self.instructions = []
        for line in text.splitlines():
            match = re.match(r"\s+([0-9a-f]+):\t(\S+)\s*(.*)", line)
            if match:
                self.instructions.append((int(match.group(1), 16), match.group(2), match.group(3)))
        self.index_of = {address: i for i, (address, _, _) in enumerate(self.instructions)}
        self.entries = sorted({target(operands) for _, mnemonic, operands in self.instructions
                               if mnemonic == "call" and target(operands) is not None})

    def routine(self, address):
        """The entry of the routine holding address: the nearest call target at or before it."""
        index = bisect.bisect_right(self.entries, address) - 1
        return self.entries[index] if index >= 0 else None

    def fast_fail_handlers(self, code):
        """Routines that end the process with fast-fail code (int 0x29 with ecx = code): the
        routine holding the interrupt, when ecx is set just before it, or a routine that sets ecx
        and then calls the one holding it."""
        loads_code = ("mov", f"${code:#x},%ecx")
        fast_fail, handlers = set(), set()
        for i, (address, mnemonic, operands) in enumerate(self.instructions):
            if (mnemonic, operands) == ("int", "$0x29"):
                fast_fail.add(self.routine(address))
                if any(instruction[1:] == loads_code for instruction in self.instructions[max(i - 3, 0):i]):
                    handlers.add(self.routine(address))
        for entry in self.entries:
            start = self.index_of.get(entry)
            head = self.instructions[start:start + 4] if start is not None else []
            first_call = next((instruction for instruction in head if instruction[1] in ("call", "jmp")), None)
            if first_call and target(first_call[2]) in fast_fail and loads_code in (
                    instruction[1:] for instruction in head[:head.index(first_call)]):
                handlers.add(entry)
        return handlers

    def calls_to(self, routines):
        return [i for i, (_, mnemonic, operands) in enumerate(self.instructions)
                if mnemonic in ("call", "jmp") and target(operands) in routines]


def target(operands):
    match = re.fullmatch(r"0x([0-9a-f]+)", operands.strip())
    return int(match.group(1), 16) if match else None


def guarded_functions(pe, code):
    """(number of calls to the stack-check handler that follow a comparison with the guard, the
    set of guard addresses compared)."""
    handlers = code.fast_fail_handlers(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE)
    instructions = code.instructions
    branches = {}
    for i, (_, mnemonic, operands) in enumerate(instructions):
        if mnemonic in ("jne", "je") and target(operands) is not None:
            branches.setdefault(target(operands), []).append(i)
    guards, checked = set(), 0
    for call in code.calls_to(handlers):
        address = instructions[call][0]
        # Reached by a branch on the comparison, or falling through one that skips it.
        branch_sites = branches.get(address, []) + ([call - 1] if instructions[call - 1][1] in ("je", "jne") else [])
        start = code.index_of.get(code.routine(address), 0)
        compared = {guard_compared(pe, instructions, branch - 1, start) for branch in branch_sites} - {None}
        if compared:
            guards |= compared
            checked += 1
    return checked, guards


def guard_compared(pe, instructions, index, routine_start):
    """The guard's address when instructions[index] compares a register with it, directly or
    through the pointer to data of another file, which the prologue loads into a register that
    the epilogue still holds; None for anything else."""
    _, mnemonic, operands = instructions[index]
    if mnemonic not in ("sub", "xor", "cmp"):
        return None
    direct = re.match(r"0x[0-9a-f]+\(%rip\),%\w+\s+# 0x([0-9a-f]+)", operands)
    if direct:
        return int(direct.group(1), 16) - pe.image_base
    through = re.match(r"(?:0x0)?\((%\w+)\),%\w+$", operands)
    if not through:
        return None
    for _, earlier, earlier_operands in reversed(instructions[routine_start:index]):
        load = re.match(r"0x[0-9a-f]+\(%rip\),(%\w+)\s+# 0x([0-9a-f]+)", earlier_operands)
        if earlier == "mov" and load and load.group(1) == through.group(1):
            pointer = struct.unpack("<Q", pe.read(int(load.group(2), 16) - pe.image_base, 8))[0]
            return pointer - pe.image_base
    return None


def check_stack_protector(pe, code):
    checked, guards = guarded_functions(pe, code)
    failures = []
    if checked < MIN_GUARDED_FUNCTIONS:
        failures.append(f"{checked} functions check a stack guard (at least {MIN_GUARDED_FUNCTIONS} expected)")
    if len(guards) > 1:
        failures.append(f"the checks read {len(guards)} different guards")
    for guard in guards:
        section = pe.section_at(guard)
        # Start-up writes a fresh guard, so it must sit in writable data, never among constants.
        if section is None or not section[4] & SCN_MEM_WRITE or section[4] & SCN_MEM_EXECUTE:
            failures.append(f"the guard at {guard:#x} is not in writable data ({section and section[0]})")
    print(f"  stack protector: {checked} functions check the guard at "
          f"{', '.join(f'{g:#x}' for g in sorted(guards)) or 'none'}")
    return failures


def check_fortified_calls(code):
    """A fortified call goes to a copy routine that first compares the length with the size of
    the destination and, when it is too small, calls the range-check handler."""
    checking_copies = {code.routine(code.instructions[i][0])
                       for i in code.calls_to(code.fast_fail_handlers(FAST_FAIL_RANGE_CHECK_FAILURE))}
    calls = code.calls_to(checking_copies)
    print(f"  fortified calls: {len(calls)}, to {len(checking_copies)} size-checking routines")
    if not calls:
        return ["no fortified call ends in the range-check fast fail: _FORTIFY_SOURCE is off, its "
                "handler is not ours, or the program makes no call it can check"]
    return []


LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def import_slots(pe):
    """{imported function name: address of its slot in the import address table}."""
    rva, _ = pe.directories[1]
    slots, position = {}, 0
    while True:
        lookup, _, _, _, first_thunk = struct.unpack("<IIIII", pe.read(rva + position, 20))
        if first_thunk == 0:
            return slots
        table, index = lookup or first_thunk, 0
        while True:
            entry = struct.unpack("<Q", pe.read(table + 8 * index, 8))[0]
            if entry == 0:
                break
            if not entry >> 63:  # imported by name, not by ordinal
                name = pe.read((entry & 0x7FFFFFFF) + 2, 128).split(b"\0")[0].decode()
                slots[name] = pe.image_base + first_thunk + 8 * index
            index += 1
        position += 20


def string_address(pe, data, text):
    """The address of a NUL-terminated ASCII string in the file's data, or None."""
    offset = data.find(b"\0" + text + b"\0")
    if offset < 0:
        return None
    offset += 1
    for name, pointer, raw_size in pe.file_spans:
        if pointer <= offset < pointer + raw_size:
            section = next(s for s in pe.sections if s[0] == name)
            return pe.image_base + section[1] + offset - pointer
    return None


def check_dll_search_first(pe, code, data):
    """The entry point's first call goes to the routine that looks up SetDefaultDllDirectories
    (kernel32 is loaded already, so the lookup loads nothing) and calls it with
    LOAD_LIBRARY_SEARCH_SYSTEM32: before the common controls are initialised, and so before any
    window exists or any DLL is loaded on demand."""
    slots = import_slots(pe)
    instructions = code.instructions
    name = string_address(pe, data, b"SetDefaultDllDirectories")
    if name is None:
        return ["no SetDefaultDllDirectories in the file"]
    lookups = [i for i, (_, _, operands) in enumerate(instructions) if operands.endswith(f"# {name:#x}")]
    if len(lookups) != 1:
        return [f"{len(lookups)} instructions refer to the name SetDefaultDllDirectories, not one"]
    lookup = code.routine(instructions[lookups[0]][0])
    start = code.index_of[lookup]
    body = instructions[start:lookups[0] + 12]
    failures = []
    if not any(operands.endswith(f"# {slots.get('GetProcAddress', -1):#x}") for _, _, operands in body):
        failures.append("SetDefaultDllDirectories is not looked up with GetProcAddress")
    if ("mov", f"${LOAD_LIBRARY_SEARCH_SYSTEM32:#x},%ecx") not in [(m, o) for _, m, o in body]:
        failures.append("SetDefaultDllDirectories is not given LOAD_LIBRARY_SEARCH_SYSTEM32")
    if not any(m in ("call", "jmp", "rex.W") and "*%r" in o for _, m, o in body[lookups[0] - start:]):
        failures.append("the function looked up is not called")
    init = [i for i, (_, mnemonic, operands) in enumerate(instructions)
            if mnemonic == "call" and operands.endswith(f"# {slots.get('InitCommonControlsEx', -1):#x}")]
    if len(init) != 1:
        return failures + [f"{len(init)} calls of InitCommonControlsEx, not one"]
    # The routine calling InitCommonControlsEx is reached through a pointer, so its start is found
    # by walking back to the end of the code before it.
    start_of_entry = init[0]
    while start_of_entry > 0 and instructions[start_of_entry - 1][1] not in ("ret", "nop", "int3", "jmp", "ud2"):
        start_of_entry -= 1
    calls = [i for i in range(start_of_entry, init[0]) if instructions[i][1] == "call"]
    inlined = start_of_entry <= lookups[0] < init[0]
    if not inlined and (not calls or target(instructions[calls[0]][2]) != lookup):
        failures.append("the entry point's first call is not the one that takes the program's folder out of the "
                        f"DLL search path (it calls {instructions[calls[0]][2] if calls else 'nothing'} first)")
    print(f"  DLL search: routine {lookup:#x} looks up and calls SetDefaultDllDirectories(0x800); the routine at "
          f"{instructions[start_of_entry][0]:#x}, which initialises the common controls, calls "
          f"{instructions[calls[0]][2] if calls else 'nothing'} first")
    return failures


def check_no_build_folders(data):
    failures = []
    for folder in sorted({ROOT, os.path.realpath(rig.windows_build())}):
        for encoding in ("utf-8", "utf-16-le"):
            if folder.encode(encoding) in data:
                failures.append(f"build folder {folder} is in the file ({encoding})")
    return failures


def check_resources(found, image_path):
    failures = []
    group = found.get((RT_GROUP_ICON, 201))
    if group is None:
        failures.append("no icon group 201")
    else:
        count = struct.unpack_from("<H", group, 4)[0]
        sizes = []
        for i in range(count):
            width, _, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append((width or 256, bits))
            # Each entry names an icon resource of its size whose DIB header agrees with it.
            icon = found.get((RT_ICON, icon_id), b"")
            header = struct.unpack_from("<IiiHH", icon, 0) if len(icon) >= 16 else None
            if len(icon) != size or header is None or header[1:3] != (width or 256, 2 * (width or 256)) \
                    or header[4] != bits:
                failures.append(f"icon {icon_id} ({width or 256} px, {bits} bits, {size} bytes) is "
                                f"{len(icon)} bytes with header {header}")
        if sorted(sizes) != ICON_IMAGES:
            failures.append(f"icon images {sorted(sizes)}, not {ICON_IMAGES}")
    bitmap = found.get((RT_BITMAP, 202))
    if bitmap is None:
        failures.append("no bitmap 202")
    else:
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", bitmap, 4)
        if (width, abs(height), bits, compression) != (150, 123, 24, 0):
            failures.append(f"bitmap 202 is {width}x{height}, {bits} bits, compression {compression}")
    with open(image_path, "rb") as f:
        image = f.read()
    if found.get((RT_RCDATA, 203)) != image:
        failures.append(f"RCDATA 203 is not {image_path} ({len(found.get((RT_RCDATA, 203), b''))} bytes)")
    return failures


def imported_names(dump):
    """DLL name -> the names imported from it, from objdump's import tables."""
    names, dll = {}, None
    for line in dump.splitlines():
        if "DLL Name:" in line:
            dll = line.split(":", 1)[1].strip().upper()
            names.setdefault(dll, set())
        elif dll is not None:
            row = re.match(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)
            if row:
                names[dll].add(row.group(1))
            elif not line.strip() or "Hint/Ord" in line or "vma:" in line:
                continue
            else:
                dll = None
    return names


def check_identity(exe, version, revision):
    """The version resource and the manifest of an exe built with these options."""
    with open(exe, "rb") as f:
        found = PeFile(f.read()).resources()
    return check_version(found, os.path.basename(exe), version, revision) + check_manifest(found, version, revision)


def check_program(exe, version, image_path, revision):
    failures = []
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().upper() for line in dump.splitlines() if "DLL Name:" in line}
    if not dlls or not dlls <= SYSTEM_DLLS:
        failures.append(f"imports {sorted(dlls)}")
    imported = imported_names(dump)
    for dll in RUN_TIME_DLLS:
        if dll.upper() in dlls:
            failures.append(f"imports {dll.upper()}, which must come from System32 at run time")
    for dll, wanted in [*UPLOAD_IMPORTS.items(), *CENSUS_IMPORTS.items()]:
        missing = wanted - imported.get(dll, set())
        if missing:
            failures.append(f"{dll} does not give {sorted(missing)}")
    for dll, names in imported.items():
        if names & NOT_IMPORTED:
            failures.append(f"{dll} gives {sorted(names & NOT_IMPORTED)}, which older Windows lacks")
    if "(Windows GUI)" not in dump:
        failures.append("not a GUI-subsystem program")
    with open(exe, "rb") as f:
        data = f.read()
    for dll in RUN_TIME_DLLS:
        if dll.encode("utf-16-le") not in data:
            failures.append(f"does not name {dll} to load it")
    pe = PeFile(data)
    found = pe.resources()
    failures += check_resources(found, image_path)
    failures += check_version(found, os.path.basename(exe), version, revision)
    failures += check_manifest(found, version, revision)
    failures += check_hardening(pe)
    code = Code(exe)
    failures += check_stack_protector(pe, code)
    failures += check_fortified_calls(code)
    failures += check_dll_search_first(pe, code, data)
    failures += check_no_build_folders(data)
    print(f"  imports {sorted(dlls)}; resources {sorted(found)}")
    return failures


def build_option(name, build=None):
    with open(os.path.join(build or rig.windows_build(), "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise KeyError(f"{name} is not in the Windows build's cache")


def main():
    programs = [
        ("zorvak8-upgrade.exe", build_option("ZORVAK_IMAGE_VERSION"), build_option("ZORVAK_IMAGE")),
        (os.path.join("tests", "wine", "zorvak8-upgrade-small.exe"), SMALL_BUILD_VERSION,
         os.path.join(ROOT, "tests", "wine", "data", "small.hex")),
    ]
    failures = []
    for name, version, image_path in programs:
        print(f"{name} ({version}):")
        for failure in check_program(os.path.join(rig.windows_build(), name), version, image_path,
                                     int(build_option("ZORVAK_PROGRAM_REVISION"))):
            print("  ", failure)
            failures.append(failure)
    rig.expect(not failures, f"{len(failures)} checks failed")


if __name__ == "__main__":
    rig.main(main)
