#!/usr/bin/env python3
"""The release is what this source builds: two builds of the same source, in two
folders and at two times, give the same Quarvent.exe and the same download package;
and the executable is what a clean Windows runs."""
import hashlib
import io
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
results = []
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "comdlg32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "oleaut32.dll"}


def check(name, ok, detail=""):
    results.append(ok)
    print("{} {}{}".format("ok  " if ok else "FAIL", name, "" if ok else ": " + detail))


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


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
    return exe, os.path.join(folder, "build", "dist", "Quarvent-1.2.zip")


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
        check("it imports only Windows' own DLLs", set(dlls) <= SYSTEM_DLLS, repr(dlls))
        symbols = subprocess.run(["i686-w64-mingw32-nm", exe1], capture_output=True, text=True).stderr
        check("it is stripped", "no symbols" in symbols, symbols)
        check("it carries the manifest asking for administrator rights",
              b'level="requireAdministrator"' in binary and b"6595b64144ccf1df" in binary)
        check("it carries the version resource", all(
            word.encode("utf-16-le") in binary for word in ("ProductName", "Quarvent", "ProductVersion", "1.2")))

        with zipfile.ZipFile(zip1) as package:
            names = package.namelist()
            check("the package holds the executable, README.txt and SHA256SUMS",
                  names == ["Quarvent.exe", "README.txt", "SHA256SUMS"], repr(names))
            check("the packaged executable is the one built", package.read("Quarvent.exe") == binary)
            readme = package.read("README.txt")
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
