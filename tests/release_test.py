#!/usr/bin/env python3
"""The release is what this source builds: two builds of the same source, in two
folders and at two times, give the same Quarvent.exe and the same download package;
the executable is what a clean Windows runs; and signed with Authenticode (here
with a throwaway certificate made for the test), it is the same executable, which
anyone can check against a build of the same commit."""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile  # Debian's python3-pefile: run this with Debian's /usr/bin/python3

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from wine_session import WineSession, make_prefix  # noqa: E402
from run_scenarios import ANNOUNCEMENT, CAPTION  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VERSION = re.search(r"^project\(Quarvent VERSION ([\d.]+)", open(os.path.join(ROOT, "CMakeLists.txt")).read(),
                    re.M).group(1)
results = []
# What Windows loads before the program's first instruction: nothing that could be
# looked for in the program's folder. The rest it loads itself, from the system directory.
LOAD_TIME_DLLS = ["kernel32.dll", "user32.dll"]
# The DllCharacteristics the build states (IMAGE_DLLCHARACTERISTICS_*), each by name.
SAFETY_FLAGS = [("dynamic base", 0x0040), ("NX compatible", 0x0100), ("no SEH", 0x0400),
                ("terminal-server-aware", 0x8000)]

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


RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
ICON_SIZES = [16, 32, 48, 256]
MOST_BYTES = 64 * 1024
FILE_DESCRIPTION = "Quarvent 登录界面背景设置"


def resource(pe, kind, number):
    """The data of resource number of that kind, in its first language, or None."""
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in directory.entries if directory else []:
        if entry.id != kind:
            continue
        for item in entry.directory.entries:
            if item.id == number:
                data = item.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def icon_group(pe):
    """Each image of icon group 1: (width, height, bits, its RT_ICON data)."""
    group = resource(pe, RT_GROUP_ICON, 1)
    if not group or len(group) < 6:
        return []
    count = int.from_bytes(group[4:6], "little")
    images = []
    for i in range(count):
        entry = group[6 + 14 * i:20 + 14 * i]
        width, height = entry[0] or 256, entry[1] or 256
        bits = int.from_bytes(entry[6:8], "little")
        number = int.from_bytes(entry[12:14], "little")
        images.append((width, height, bits, resource(pe, RT_ICON, number) or b""))
    return images


def version_strings(pe):
    """The version resource's strings, by name, with the block they stand in."""
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                for name, value in table.entries.items():
                    strings[name.decode("utf-8")] = (value.decode("utf-8"), table.LangID.decode("ascii"))
    return strings


def text_forms(binary, pe):
    """The Win32 functions the program names: its imports, and the names it looks up
    with GetProcAddress, which stand in the executable as ASCII strings."""
    imported = [imp.name.decode("ascii") for dll in pe.DIRECTORY_ENTRY_IMPORT for imp in dll.imports if imp.name]
    looked_up = [m.decode("ascii") for m in re.findall(rb"(?<=\0)([A-Z][A-Za-z0-9]{3,})(?=\0)", binary)]
    return imported, looked_up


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


def build_copy(folder, more_targets=()):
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
    subprocess.run(["cmake", "--build", build, "--target", "Quarvent"] + list(more_targets), **quiet)
    exe = os.path.join(build, "Quarvent.exe")
    subprocess.run([os.path.join(folder, "tools", "make-dist"), exe, os.path.join(folder, "build", "dist")],
                   **quiet)
    return exe, os.path.join(folder, "build", "dist", "Quarvent-{}.zip".format(VERSION))


def authenticode_digest(data):
    """The SHA-256 digest Authenticode signs: the whole file but its checksum, its
    certificate-table entry and the certificate table itself."""
    pe = pefile.PE(data=data, fast_load=True)
    checksum = pe.OPTIONAL_HEADER.get_file_offset() + 64
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    directory = entry.get_file_offset()
    end = entry.VirtualAddress or len(data)
    return hashlib.sha256(data[:checksum] + data[checksum + 4:directory] + data[directory + 8:end]).hexdigest()


def verify(path, cert):
    """osslsigncode's verdict: (it verified, its output)."""
    done = subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", cert], capture_output=True, text=True,
                          timeout=60)
    return done.returncode == 0 and "Signature verification: ok" in done.stdout, done.stdout + done.stderr


def shows_the_announcement(exe, driver):
    """Starts exe under Wine in a fresh prefix and reads back its first dialog."""
    with tempfile.TemporaryDirectory() as folder:
        prefix = os.path.join(folder, "prefix")
        make_prefix(prefix, "win32")
        session = WineSession(prefix, "win32")
        try:
            session.start_screen(800, 600)
            session.start(["wine", exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            waited = session.start(["wine", driver, "wait", "30000"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
            output, _ = waited.communicate(timeout=60)
        finally:
            session.end()
    fields = dict(line.split("=", 1) for line in output.decode("ascii", "replace").splitlines() if "=" in line)
    text, title = (bytes.fromhex(fields.get(name, "").strip()) for name in ("text", "title"))
    return text == ANNOUNCEMENT.format(800, 600).encode("cp936") and title == CAPTION, fields


def signing_checks(folder, exe, driver):
    """Signs the build with a throwaway certificate, as a maintainer would with a real one."""
    with tempfile.TemporaryDirectory() as keys:
        cert, key = os.path.join(keys, "cert.pem"), os.path.join(keys, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Quarvent release test", "-addext",
                        "extendedKeyUsage=codeSigning"], check=True, capture_output=True, timeout=60)
        signed = os.path.join(folder, "build", "signed", "Quarvent.exe")
        locked = os.path.join(keys, "locked.pem")
        subprocess.run(["openssl", "pkey", "-in", key, "-out", locked, "-aes256", "-passout", "pass:throwaway"],
                       check=True, capture_output=True, timeout=60)
        refused = subprocess.run([os.path.join(folder, "tools", "sign-exe"), exe, signed, "--cert", cert,
                                  "--key", locked], capture_output=True, text=True, timeout=120)
        check("a key under a password with no password file is refused, naming --password-file",
              refused.returncode != 0 and "--password-file" in refused.stderr and not os.path.exists(signed),
              refused.stdout + refused.stderr)
        signing = subprocess.run([os.path.join(folder, "tools", "sign-exe"), exe, signed, "--cert", cert,
                                  "--key", key], capture_output=True, text=True, timeout=120)
        check("a build is signed with a throwaway certificate", signing.returncode == 0,
              signing.stdout + signing.stderr)
        if signing.returncode != 0:
            return
        check("the signing printed neither the key nor the certificate",
              "PRIVATE KEY" not in signing.stdout + signing.stderr and
              "CERTIFICATE" not in signing.stdout + signing.stderr)
        verified, said = verify(signed, cert)
        check("osslsigncode verifies the signature", verified, said)
        check("the signature's digest is SHA-256", re.search(r"Message digest algorithm\s*:\s*SHA256", said) is not None,
              said)
        current = re.search(r"Current message digest\s*:\s*([0-9A-F]+)", said)
        calculated = re.search(r"Calculated message digest\s*:\s*([0-9A-F]+)", said)
        check("the file is unchanged since it was signed",
              bool(current and calculated) and current.group(1) == calculated.group(1), said)
        unsigned_bytes, signed_bytes = open(exe, "rb").read(), open(signed, "rb").read()
        entry = pefile.PE(data=signed_bytes, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        check("pefile sees the security directory, appended after the unsigned build's bytes",
              entry.VirtualAddress == len(unsigned_bytes) and entry.Size > 0,
              "{} at {}, {} bytes".format(entry.name, entry.VirtualAddress, entry.Size))
        check("the digest the signature covers is the reproducible unsigned build's own",
              bool(current) and current.group(1).lower() == authenticode_digest(unsigned_bytes) ==
              authenticode_digest(signed_bytes),
              "{} / {} / {}".format(current and current.group(1), authenticode_digest(unsigned_bytes),
                                    authenticode_digest(signed_bytes)))
        changed = os.path.join(keys, "changed.exe")
        code = pefile.PE(data=signed_bytes, fast_load=True).sections[0].PointerToRawData + 64
        with open(changed, "wb") as out:
            out.write(signed_bytes[:code] + bytes([signed_bytes[code] ^ 0xFF]) + signed_bytes[code + 1:])
        verified, said = verify(changed, cert)
        check("one byte changed in the signed file fails the verification", not verified, said)
        subprocess.run([os.path.join(folder, "tools", "make-dist"), signed, os.path.join(folder, "build",
                                                                                          "signed-dist")],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        with zipfile.ZipFile(os.path.join(folder, "build", "signed-dist", "Quarvent-{}.zip".format(VERSION))) as package:
            sums = dict(reversed(line.split("  ", 1)) for line in package.read("SHA256SUMS.txt").decode().splitlines())
            check("the signed package holds the signed executable, with its own SHA256SUMS.txt",
                  package.read("Quarvent.exe") == signed_bytes and
                  sums.get("Quarvent.exe") == hashlib.sha256(signed_bytes).hexdigest(), repr(sums))
    shown, fields = shows_the_announcement(signed, driver)
    check("the signed executable starts under Wine and shows the announcement", shown, repr(fields))


def main():
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        exe1, zip1 = build_copy(os.path.join(first, "one"), more_targets=["driver"])
        time.sleep(2)  # another time: a time stamp that slipped in would differ
        exe2, zip2 = build_copy(os.path.join(second, "elsewhere", "two"))

        check("the executable is the same from both builds", sha256(exe1) == sha256(exe2),
              "{} != {}".format(sha256(exe1), sha256(exe2)))
        check("the package is the same from both builds", sha256(zip1) == sha256(zip2),
              "{} != {}".format(sha256(zip1), sha256(zip2)))
        binary = open(exe1, "rb").read()
        check("no build folder is baked into the executable",
              first.encode() not in binary and second.encode() not in binary and ROOT.encode() not in binary)

        pe = pefile.PE(exe1)
        check("it is a 32-bit Windows GUI program",
              pe.FILE_HEADER.Machine == 0x14C and pe.OPTIONAL_HEADER.Magic == 0x10B and
              pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        dlls = sorted(d.dll.decode("ascii").lower() for d in pe.DIRECTORY_ENTRY_IMPORT)
        check("it imports kernel32 and user32 only at load time", dlls == LOAD_TIME_DLLS, repr(dlls))
        imported, looked_up = text_forms(binary, pe)
        a_forms = [name for name in imported + looked_up if name.endswith("A")]
        check("it calls no A form of a function that takes text", not a_forms, repr(a_forms))
        check("it calls the W forms, imported and looked up",
              {"MessageBoxW", "CreateFileW", "MoveFileExW", "wsprintfW"} <= set(imported) and
              {"GetOpenFileNameW", "RegSetValueExW", "ShellExecuteW", "SetDllDirectoryW"} <= set(looked_up),
              repr(sorted(set(imported))) + " " + repr(sorted(set(looked_up))))
        check("it is stripped", pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0)
        characteristics = pe.OPTIONAL_HEADER.DllCharacteristics
        missing = [name for name, bit in SAFETY_FLAGS if not characteristics & bit]
        check("its safety flags are set: " + ", ".join(name for name, _ in SAFETY_FLAGS), not missing,
              "DllCharacteristics 0x{:04X}, missing {}".format(characteristics, ", ".join(missing)))
        relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        check("it carries its relocations, without which a dynamic base cannot move it", relocations.Size > 0,
              "the base relocation directory is empty")
        check("it is smaller than 64 KiB", len(binary) < MOST_BYTES, "{} bytes".format(len(binary)))
        manifest = resource(pe, RT_MANIFEST, 1)
        check("it carries its manifest", manifest is not None)
        problems = manifest_problems(manifest or b"")
        check("the manifest is one Windows accepts, asking for administrator rights, DPI-aware, for Windows 7",
              not problems, "; ".join(problems))
        check("its manifest names the project's version",
              'name="Merisko.Quarvent" version="{}.0.0"'.format(VERSION).encode() in (manifest or b""))
        strings = version_strings(pe)
        want = {"FileDescription": FILE_DESCRIPTION, "ProductName": "Quarvent", "ProductVersion": VERSION,
                "FileVersion": VERSION, "OriginalFilename": "Quarvent.exe"}
        got = {name: strings.get(name, (None,))[0] for name in want}
        check("its version resource names it in Simplified Chinese, with the project's version", got == want,
              repr(got))
        check("the version strings stand in the Simplified Chinese block",
              {block for _, block in strings.values()} == {"080404b0"}, repr(strings))
        images = icon_group(pe)
        sizes = sorted(width for width, height, _, _ in images if width == height)
        check("it carries its icon in 16, 32, 48 and 256 pixels", sizes == ICON_SIZES and len(images) == 4,
              repr([(w, h, b) for w, h, b, _ in images]))
        check("the icon's images are 32-bit, the 256 one PNG-compressed",
              all(bits == 32 for _, _, bits, _ in images) and
              all(data.startswith(b"\x89PNG") == (width == 256) for width, _, _, data in images))

        with zipfile.ZipFile(zip1) as package:
            names = package.namelist()
            check("the package holds the executable, README.txt and SHA256SUMS.txt",
                  names == ["Quarvent.exe", "README.txt", "SHA256SUMS.txt"], repr(names))
            check("the packaged executable is the one built", package.read("Quarvent.exe") == binary)
            readme = package.read("README.txt")
            check("README.txt names the project's version", "Quarvent v{} ".format(VERSION).encode() in readme)
            check("README.txt is UTF-8 with a byte-order mark", readme.startswith(b"\xef\xbb\xbf"))
            lines = readme.split(b"\r\n")
            check("README.txt has CR LF line ends only",
                  readme.count(b"\n") == readme.count(b"\r\n") == len(lines) - 1 and b"\r" not in b"".join(lines))
            text = readme[3:].decode("utf-8")
            check("README.txt tells how to undo it", "取消" in text and "管理员" in text)
            listed = package.read("SHA256SUMS.txt")
            check("SHA256SUMS.txt has CR LF line ends, as Notepad on Windows 7 shows them",
                  listed.count(b"\n") == listed.count(b"\r\n") > 0, repr(listed[:80]))
            sums = {}
            for line in listed.decode("ascii").splitlines():
                digest, name = line.split("  ", 1)
                sums[name] = digest
            check("SHA256SUMS.txt matches the packaged files",
                  sums == {n: hashlib.sha256(package.read(n)).hexdigest() for n in ("Quarvent.exe", "README.txt")},
                  repr(sums))

        signing_checks(os.path.join(first, "one"), exe1,
                       os.path.join(first, "one", "build", "windows", "e2e", "driver.exe"))

    failed = results.count(False)
    print("release: {} passed, {} failed".format(len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
