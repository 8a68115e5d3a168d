#!/usr/bin/env python3
"""The release is what this source builds: two builds of the same source, in two
folders and at two times, give the same Quarvent.exe and the same download package;
and the executable is what a clean Windows runs."""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VERSION = re.search(r"^project\(Quarvent VERSION ([\d.]+)", open(os.path.join(ROOT, "CMakeLists.txt")).read(),
                    re.M).group(1)
results = []
# What Windows loads before the program's first instruction: nothing that could be
# looked for in the program's folder. The rest it loads itself, from the system directory.
LOAD_TIME_DLLS = ["kernel32.dll", "user32.dll"]

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WINDOWS_SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
COMPATIBILITY_V1 = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
FOUR_PART_VERSION = r"\d{1,5}\.\d{1,5}\.\d{1,5}\.\d{1,5}"

# Each element of the manifest: its namespace and name, the element it must stand
# in, and each attribute it may carry with the values Windows accepts (a pattern).
MANIFEST_ELEMENTS = {
    (ASM_V1, "assembly"): (None, {"manifestVersion": r"1\.0"}),
    (ASM_V1, "assemblyIdentity"): ({(ASM_V1, "assembly"), (ASM_V1, "dependentAssembly")},
                                   {"type": "win32", "name": r"[\w.-]+", "version": FOUR_PART_VERSION,
                                    "processorArchitecture": r"x86|\*", "publicKeyToken": "[0-9a-f]{16}",
                                    "language": r"\*"}),
    (ASM_V1, "description"): ({(ASM_V1, "assembly")}, {}),
    (ASM_V3, "trustInfo"): ({(ASM_V1, "assembly")}, {}),
    (ASM_V3, "security"): ({(ASM_V3, "trustInfo")}, {}),
    (ASM_V3, "requestedPrivileges"): ({(ASM_V3, "security")}, {}),
    (ASM_V3, "requestedExecutionLevel"): ({(ASM_V3, "requestedPrivileges")},
                                          {"level": "asInvoker|highestAvailable|requireAdministrator",
                                           "uiAccess": "true|false"}),
    (ASM_V3, "application"): ({(ASM_V1, "assembly")}, {}),
    (ASM_V3, "windowsSettings"): ({(ASM_V3, "application")}, {}),
    (WINDOWS_SETTINGS_2005, "dpiAware"): ({(ASM_V3, "windowsSettings")}, {}),
    (COMPATIBILITY_V1, "compatibility"): ({(ASM_V1, "assembly")}, {}),
    (COMPATIBILITY_V1, "application"): ({(COMPATIBILITY_V1, "compatibility")}, {}),
    (COMPATIBILITY_V1, "supportedOS"): ({(COMPATIBILITY_V1, "application")}, {"Id": r"\{[0-9a-f-]{36}\}"}),
    (ASM_V1, "dependency"): ({(ASM_V1, "assembly")}, {}),
    (ASM_V1, "dependentAssembly"): ({(ASM_V1, "dependency")}, {}),
}


def check(name, ok, detail=""):
    results.append(ok)
    print("{} {}{}".format("ok  " if ok else "FAIL", name, "" if ok else ": " + detail))


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def embedded_manifest(binary):
    """The RT_MANIFEST resource with ID 1 of a PE file, or None."""
    pe = struct.unpack_from("<I", binary, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", binary, pe + 6)[0], struct.unpack_from("<H", binary, pe + 20)[0]
    optional = pe + 24
    resource_rva = struct.unpack_from("<I", binary, optional + 96 + 2 * 8)[0]
    table = [struct.unpack_from("<IIII", binary, optional + optional_size + 40 * i + 8)
             for i in range(sections)]  # virtual size, virtual address, raw size, raw offset

    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError("RVA {:#x} is in no section".format(rva))

    root = offset(resource_rva)

    def entry(directory, wanted):
        named, numbered = struct.unpack_from("<HH", binary, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", binary, directory + 16 + 8 * i)
            if wanted is None or name == wanted:
                return target
        return None

    manifests = entry(root, 24)
    first = manifests is not None and entry(root + (manifests & 0x7FFFFFFF), 1)
    language = first and entry(root + (first & 0x7FFFFFFF), None)
    if not language:
        return None
    data_rva, size = struct.unpack_from("<II", binary, root + language)
    return binary[offset(data_rva):offset(data_rva) + size]


def manifest_problems(manifest):
    """What Windows would refuse in a manifest, or what would not do as intended."""
    if not manifest.startswith(b'<?xml version="1.0" encoding="UTF-8"'):
        return ["it does not begin with an XML declaration of UTF-8"]
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        return ["it is not well-formed XML: {}".format(error)]
    problems = []

    def name(element):
        namespace, _, local = element.tag[1:].partition("}")
        return (namespace, local) if element.tag.startswith("{") else ("", element.tag)

    def walk(element, parent):
        key = name(element)
        if key not in MANIFEST_ELEMENTS:
            problems.append("<{}> in namespace '{}' is not an element Windows knows there".format(key[1], key[0]))
            return
        parents, attributes = MANIFEST_ELEMENTS[key]
        if (parents is None) != (parent is None) or (parents and parent not in parents):
            problems.append("<{}> stands in <{}>".format(key[1], parent[1] if parent else "nothing"))
        for attribute, value in element.attrib.items():
            if attribute not in attributes:
                problems.append("<{}> has the attribute {}, which Windows does not know".format(key[1], attribute))
            elif not re.fullmatch(attributes[attribute], value):
                problems.append("<{} {}='{}'>: not a value Windows accepts".format(key[1], attribute, value))
        for child in element:
            walk(child, key)

    walk(root, None)

    def find(path):
        return root.findall(path, {"v1": ASM_V1, "v3": ASM_V3, "ws": WINDOWS_SETTINGS_2005, "c": COMPATIBILITY_V1})

    levels = [e.get("level") for e in find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel")]
    if levels != ["requireAdministrator"]:
        problems.append("it asks for {}, not for administrator rights".format(levels))
    dpi = [(e.text or "").strip() for e in find("v3:application/v3:windowsSettings/ws:dpiAware")]
    if dpi != ["true"]:
        problems.append("dpiAware is {}, not true".format(dpi))
    systems = [e.get("Id") for e in find("c:compatibility/c:application/c:supportedOS")]
    if systems != [WINDOWS_7]:
        problems.append("the supported systems are {}, not Windows 7 alone".format(systems))
    controls = [e.attrib for e in find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity")]
    if [c.get("name") for c in controls] != ["Microsoft.Windows.Common-Controls"] or \
            controls[0].get("version") != "6.0.0.0" or controls[0].get("publicKeyToken") != "6595b64144ccf1df":
        problems.append("it does not depend on the common controls version 6: {}".format(controls))
    return problems


def build_copy(folder):
    """Copies the tracked source into folder, builds the executable and the package there."""
    os.makedirs(folder)
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True, check=True).stdout
    tar = subprocess.run(["tar", "-C", ROOT, "--null", "-T", "-", "-cf", "-"], input=files,
                         capture_output=True, check=True).stdout
    subprocess.run(["tar", "-C", folder, "-xf", "-"], input=tar, check=True)
    build = os.path.join(folder, "build", "windows")
    quiet = dict(stdout=subprocess.DEVNULL, check=True, timeout=600)
    subprocess.run(["cmake", "-S", folder, "-B", build, "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake",
                    "-DCMAKE_BUILD_TYPE=Release"], cwd=folder, **quiet)
    subprocess.run(["cmake", "--build", build, "--target", "Quarvent"], **quiet)
    exe = os.path.join(build, "Quarvent.exe")
    subprocess.run([os.path.join(folder, "tools", "make-dist"), exe, os.path.join(folder, "build", "dist")],
                   **quiet)
    return exe, os.path.join(folder, "build", "dist", "Quarvent-{}.zip".format(VERSION))


def main():
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        exe1, zip1 = build_copy(os.path.join(first, "one"))
        time.sleep(2)  # another time: a time stamp that slipped in would differ
        exe2, zip2 = build_copy(os.path.join(second, "elsewhere", "two"))

        check("the executable is the same from both builds", sha256(exe1) == sha256(exe2),
              "{} != {}".format(sha256(exe1), sha256(exe2)))
        check("the package is the same from both builds", sha256(zip1) == sha256(zip2),
              "{} != {}".format(sha256(zip1), sha256(zip2)))
        binary = open(exe1, "rb").read()
        check("no build folder is baked into the executable",
              first.encode() not in binary and b"/work/" not in binary and ROOT.encode() not in binary)

        headers = subprocess.run(["i686-w64-mingw32-objdump", "-p", exe1], capture_output=True, text=True,
                                 check=True).stdout
        check("it is a 32-bit Windows GUI program", "(PE32)" in headers and "(Windows GUI)" in headers)
        dlls = sorted(set(d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)))
        check("it imports kernel32 and user32 only at load time", dlls == LOAD_TIME_DLLS, repr(dlls))
        symbols = subprocess.run(["i686-w64-mingw32-nm", exe1], capture_output=True, text=True).stderr
        check("it is stripped", "no symbols" in symbols, symbols)
        manifest = embedded_manifest(binary)
        check("it carries its manifest", manifest is not None)
        problems = manifest_problems(manifest or b"")
        check("the manifest is one Windows accepts, asking for administrator rights, DPI-aware, for Windows 7",
              not problems, "; ".join(problems))
        check("it carries the version resource, with the project's version", all(
            word.encode("utf-16-le") in binary for word in ("ProductName", "Quarvent", "ProductVersion", VERSION)))
        check("its manifest names the project's version",
              'name="Merisko.Quarvent" version="{}.0.0"'.format(VERSION).encode() in (manifest or b""))

        with zipfile.ZipFile(zip1) as package:
            names = package.namelist()
            check("the package holds the executable, README.txt and SHA256SUMS",
                  names == ["Quarvent.exe", "README.txt", "SHA256SUMS"], repr(names))
            check("the packaged executable is the one built", package.read("Quarvent.exe") == binary)
            readme = package.read("README.txt")
            check("README.txt names the project's version", "Quarvent v{} ".format(VERSION).encode() in readme)
            check("README.txt is UTF-8 with a byte-order mark", readme.startswith(b"\xef\xbb\xbf"))
            lines = readme.split(b"\r\n")
            check("README.txt has CR LF line ends only",
                  readme.count(b"\n") == readme.count(b"\r\n") == len(lines) - 1 and b"\r" not in b"".join(lines))
            text = readme[3:].decode("utf-8")
            check("README.txt tells how to undo it", "取消" in text and "管理员" in text)
            sums = {}
            for line in package.read("SHA256SUMS").decode("ascii").splitlines():
                digest, name = line.split("  ", 1)
                sums[name] = digest
            check("SHA256SUMS matches the packaged files",
                  sums == {n: hashlib.sha256(package.read(n)).hexdigest() for n in ("Quarvent.exe", "README.txt")},
                  repr(sums))

    failed = results.count(False)
    print("release: {} passed, {} failed".format(len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
