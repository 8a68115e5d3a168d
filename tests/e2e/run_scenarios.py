#!/usr/bin/env python3
"""End-to-end scenarios: the real Quarvent.exe under Wine, answered by driver.exe.

Each scenario gets a copy of a freshly made Wine prefix (32- or 64-bit, set up as
Windows 7 is), its own Xvfb screen of the size it names, and the zh_CN.UTF-8
locale, so that Wine's ANSI code page is 936. The driver waits for each dialog,
reports what it holds, and presses what a user would; afterwards the scenario
reads back the registry, the installed picture, what was started and the exit
code. Screenshots of every dialog go to build/e2e/shots/.

    run_scenarios.py EXE DRIVER [--only NAME ...]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORK = os.path.join(ROOT, "build", "e2e")
SHOTS = os.path.join(WORK, "shots")

KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Authentication\LogonUI\Background"
SITE = "http://merisko.example.com/"
LIMIT = 256250

# What the user must see, written here in UTF-8 and encoded by Python's own codec.
CAPTION = "Quarvent v1.2".encode("cp936")
ANNOUNCEMENT = ("请选择一个分辨率为 {} * {} 的JPG格式图片。　　　　　\r\n\r\n"
                "不选择任何文件，则还原默认界面。\r\n设置完毕会立即进行预览")
SIZE_WARNING = "对不起，你选择的文件过大。将不会显示。".encode("cp936")
CLOSING = ("想去我的网站看看吗？不去就点否吧，看看更改的效果。　　\r\n\r\n"
           "Merisko制作　2009年10月14日").encode("cp936")
FAILURE = "设置失败，登录界面没有更改。".encode("cp936")
UNSUPPORTED = "本程序只适用于 Windows 7，登录界面没有更改。".encode("cp936")
OPEN_TITLE = "打开".encode("cp936")
FILTER = "JPG图像".encode("cp936")

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
ERROR_FILE_NOT_FOUND, ERROR_ALREADY_EXISTS = 2, 183

FIRST_WAIT_MS = 30000   # the first dialog waits for Wine to start
STEP_WAIT_MS = 10000
PROGRAM_END_S = 30


class Failed(Exception):
    pass


def message(text, buttons, icon):
    return {"kind": "message", "title": CAPTION, "text": text, "buttons": buttons, "icon": icon}


def announcement(width, height):
    return ("announcement", message(ANNOUNCEMENT.format(width, height).encode("cp936"), [IDOK], "information"))


OPEN_DIALOG = ("open dialog", {"kind": "open", "title": OPEN_TITLE, "filters": [FILTER],
                               "filter_selected": 0, "name": b""})
SIZE_WARNING_BOX = ("size warning", message(SIZE_WARNING, [IDOK], "warning"))
CLOSING_BOX = ("closing question", message(CLOSING, [IDYES, IDNO], "question"))
UNSUPPORTED_BOX = ("unsupported system", message(UNSUPPORTED, [IDOK], "error"))

# DLLs that the open dialog and the shell load, none of them loaded by kernel32 and
# user32 at start. A copy of planted.dll under each name, beside the program, with
# Wine told to prefer a native DLL, as Windows looks for one that is not a KnownDLL.
# Not ole32: Wine's imm32, which Wine's user32 loads at start, delay-loads it from
# the program's folder by itself, where Windows (for which ole32 is a KnownDLL) never
# would.
PLANTED = ["comdlg32", "shell32", "shlwapi", "uxtheme", "oleaut32"]


def install_run(picture_path, answer=IDNO, warning=False, screen=(800, 600)):
    """The usual run: the announcement, the picture chosen, the closing question."""
    return ([(announcement(*screen), ("press", IDOK)), (OPEN_DIALOG, ("choose", picture_path))]
            + ([(SIZE_WARNING_BOX, ("press", IDOK))] if warning else [])
            + [(CLOSING_BOX, ("press", answer))])


def failure_box(error):
    return ("failure", message(("error", error), [IDOK], "error"))


def picture(size, seed=1):
    """A file of exactly that many bytes, not a real JPEG beyond its first bytes."""
    head = b"\xff\xd8\xff\xe0"
    body = bytes((i * 31 + seed * 7) % 251 for i in range(max(0, size - len(head))))
    return (head + body)[:size]


# A scenario: the machine, what stands on it before, what the user does at each
# dialog, and what must be true afterwards.
SCENARIOS = [
    dict(name="install-32bit-800x600", arch="win32", screen=(800, 600),
         files={r"C:\pictures\sunset.jpg": picture(120000)},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\sunset.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\sunset.jpg", started="lock"),
    dict(name="install-32bit-1024x768", arch="win32", screen=(1024, 768),
         files={r"C:\pictures\sunset.jpg": picture(5000)},
         steps=[(announcement(1024, 768), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\sunset.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\sunset.jpg", started="lock"),
    dict(name="install-64bit", arch="win64", screen=(1280, 1024),
         files={r"C:\pictures\sunset.jpg": picture(70000)},
         steps=[(announcement(1280, 1024), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\sunset.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\sunset.jpg", started="lock"),
    dict(name="yes-opens-the-site", arch="win32", screen=(800, 600),
         files={r"C:\pictures\sunset.jpg": picture(3000)},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\sunset.jpg")),
                (CLOSING_BOX, ("press", IDYES))],
         exit=0, value=1, installed=r"C:\pictures\sunset.jpg", started="site"),
    dict(name="cancel-restores-the-default", arch="win32", screen=(800, 600),
         earlier=picture(4000, seed=9), value_before=True,
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("press", IDCANCEL)),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=None, installed="earlier", started="lock"),
    dict(name="exactly-the-limit-draws-no-warning", arch="win32", screen=(800, 600),
         files={r"C:\pictures\limit.jpg": picture(LIMIT)},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\limit.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\limit.jpg", started="lock"),
    dict(name="one-byte-more-warns-and-installs", arch="win32", screen=(800, 600),
         files={r"C:\pictures\large.jpg": picture(LIMIT + 1)},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\large.jpg")),
                (SIZE_WARNING_BOX, ("press", IDOK)),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\large.jpg", started="lock"),
    dict(name="earlier-picture-is-replaced", arch="win32", screen=(800, 600),
         earlier=picture(90000, seed=5), files={r"C:\pictures\new.jpg": picture(1000, seed=2)},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\new.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\new.jpg", started="lock"),
    dict(name="installed-picture-chosen-again", arch="win32", screen=(800, 600),
         earlier=picture(6000, seed=6),
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\windows\system32\oobe\info\backgrounds\backgroundDefault.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed="earlier", started="lock"),
    dict(name="chinese-path", arch="win32", screen=(800, 600),
         files={"C:\\图片\\夕阳.jpg": picture(2500, seed=3)},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", "C:\\图片\\夕阳.jpg")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed="C:\\图片\\夕阳.jpg", started="lock"),
    dict(name="not-a-jpeg-is-installed", arch="win32", screen=(800, 600),
         files={r"C:\pictures\notes.txt": "这不是图片 / not a picture\r\n".encode("utf-8")},
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\notes.txt")),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=1, installed=r"C:\pictures\notes.txt", started="lock"),
    dict(name="key-absent-fails", arch="win32", screen=(800, 600),
         earlier=picture(4000, seed=4), remove_key=True,
         steps=[(announcement(800, 600), ("press", IDOK)),
                (failure_box(ERROR_FILE_NOT_FOUND), ("press", IDOK))],
         exit=1, value=None, installed="earlier", started=None),
    dict(name="folder-cannot-be-made-fails", arch="win32", screen=(800, 600),
         files={r"C:\pictures\sunset.jpg": picture(3000)}, file_as_folder=True,
         steps=[(announcement(800, 600), ("press", IDOK)),
                (OPEN_DIALOG, ("choose", r"C:\pictures\sunset.jpg")),
                (failure_box(ERROR_ALREADY_EXISTS), ("press", IDOK))],
         exit=1, value=None, installed=None, started=None),
    dict(name="planted-dlls-are-never-loaded", arch="win32", screen=(800, 600),
         program_folder=r"C:\Downloads", planted=PLANTED,
         files={r"C:\pictures\sunset.jpg": picture(3000, seed=10)},
         steps=install_run(r"C:\pictures\sunset.jpg", answer=IDYES),
         exit=0, value=1, installed=r"C:\pictures\sunset.jpg", started="site"),
    dict(name="read-only-picture-is-installed-writable", arch="win32", screen=(800, 600),
         files={r"C:\cdrom\photo.jpg": picture(4000, seed=7), r"C:\cdrom\next.jpg": picture(5000, seed=8)},
         read_only=[r"C:\cdrom\photo.jpg", r"C:\cdrom\next.jpg"],
         runs=[install_run(r"C:\cdrom\photo.jpg"), install_run(r"C:\cdrom\next.jpg")],
         installed_between=[r"C:\cdrom\photo.jpg"],
         exit=0, value=1, installed=r"C:\cdrom\next.jpg", started="lock"),
    # The 32-bit dialog shows SysWOW64 as System32: its file is the one measured and installed.
    dict(name="64bit-picture-from-system32-is-the-one-shown", arch="win64", screen=(800, 600),
         files={r"C:\windows\system32\sunset.jpg": picture(3000, seed=11),
                r"C:\windows\syswow64\sunset.jpg": picture(LIMIT + 500, seed=12)},
         steps=install_run(r"C:\windows\system32\sunset.jpg", warning=True),
         exit=0, value=1, installed=r"C:\windows\syswow64\sunset.jpg", started="lock"),
    dict(name="windows-10-is-refused", arch="win32", screen=(800, 600), version="win10",
         earlier=picture(4000, seed=13), value_before=True,
         steps=[(UNSUPPORTED_BOX, ("press", IDOK))],
         exit=1, value=1, installed="earlier", started=None),
    dict(name="windows-xp-is-refused", arch="win32", screen=(800, 600), version="winxp",
         earlier=picture(4000, seed=14), value_before=True,
         steps=[(UNSUPPORTED_BOX, ("press", IDOK))],
         exit=1, value=1, installed="earlier", started=None),
    # The harness itself: a wrong expected text must fail, naming the dialog and the bytes.
    dict(name="wrong-expectation-is-caught", arch="win32", screen=(800, 600),
         steps=[(("announcement", message(ANNOUNCEMENT.format(800, 601).encode("cp936"), [IDOK],
                                          "information")), ("press", IDOK)),
                (OPEN_DIALOG, ("press", IDCANCEL)),
                (CLOSING_BOX, ("press", IDNO))],
         exit=0, value=None, installed=None, started="lock",
         must_fail=r"announcement: text differs at byte 27: expected b'800 \* 601.*shown b'800 \* 600"),
]


def windows_to_host(prefix, path):
    drive, rest = path.split(":", 1)
    assert drive.upper() == "C"
    return os.path.join(prefix, "drive_c", *[p for p in rest.split("\\") if p])


class Scenario:
    def __init__(self, plan, exe, driver, templates):
        self.plan = plan
        self.exe = exe
        self.driver = driver
        self.planted_dll = os.path.join(os.path.dirname(driver), "planted.dll")
        self.arch = plan["arch"]
        self.template = templates[self.arch]
        self.problems = []
        self.processes = []

    # --- the machine -----------------------------------------------------------
    def prepare(self):
        self.dir = tempfile.mkdtemp(prefix=self.plan["name"] + "-", dir=WORK)
        self.prefix = os.path.join(self.dir, "prefix")
        shutil.copytree(self.template, self.prefix, symlinks=True)
        self.log_path = os.path.join(self.dir, "wine.log")
        self.log = open(self.log_path, "ab")
        self.opened_path = os.path.join(self.dir, "opened.txt")
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        for name in ("xdg-open", "x-www-browser", "sensible-browser"):
            with open(os.path.join(bin_dir, name), "w") as script:
                script.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "{}"\n'.format(self.opened_path))
            os.chmod(os.path.join(bin_dir, name), 0o755)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH=self.arch,
                        WINEDEBUG="-all,+exec,+rundll32", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8",
                        PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.plan.get("planted"):
            self.env["WINEDLLOVERRIDES"] += ";{}=n,b".format(",".join(self.plan["planted"]))
        self.start_screen()

        self.program = self.exe
        if "program_folder" in self.plan:
            folder = windows_to_host(self.prefix, self.plan["program_folder"])
            os.makedirs(folder)
            self.program = os.path.join(folder, "Quarvent.exe")
            shutil.copy(self.exe, self.program)
            for name in self.plan.get("planted", []):
                shutil.copy(self.planted_dll, os.path.join(folder, name + ".dll"))
        if "version" in self.plan:
            self.wine(["winecfg", "-v", self.plan["version"]])

        for path, data in self.plan.get("files", {}).items():
            host = windows_to_host(self.prefix, path)
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as f:
                f.write(data)
            if path in self.plan.get("read_only", []):
                os.chmod(host, 0o444)  # Wine's read-only attribute: no write bits
        if "earlier" in self.plan:
            os.makedirs(os.path.dirname(self.installed_path()), exist_ok=True)
            with open(self.installed_path(), "wb") as f:
                f.write(self.plan["earlier"])
        if self.plan.get("file_as_folder"):
            folder = os.path.dirname(self.installed_path())
            os.makedirs(os.path.dirname(folder), exist_ok=True)
            with open(folder, "wb") as f:
                f.write(b"a plain file where the folder should be")
        if self.plan.get("value_before"):
            self.wine(["reg", "add", KEY, "/v", "OEMBackground", "/t", "REG_DWORD", "/d", "1", "/f"]
                      + self.view_flag())
        if self.plan.get("remove_key"):
            self.wine(["reg", "delete", KEY, "/f"] + self.view_flag())

    def start_screen(self):
        width, height = self.plan["screen"]
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "{}x{}x24".format(width, height), "-nolisten", "tcp"],
                                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise Failed("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def view_flag(self):
        return ["/reg:64"] if self.arch == "win64" else []

    def installed_path(self, system="system32"):
        return os.path.join(self.prefix, "drive_c", "windows", system, "oobe", "info", "backgrounds",
                            "backgroundDefault.jpg")

    def wine(self, arguments, timeout=60):
        """Runs a Wine program of this prefix to its end; returns (exit code, output)."""
        process = subprocess.Popen(["wine"] + arguments, env=self.env, stdout=subprocess.PIPE,
                                   stderr=self.log, stdin=subprocess.DEVNULL)
        self.processes.append(process)
        try:
            output, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failed("'wine {}' did not end within {} s".format(" ".join(arguments), timeout))
        return process.returncode, output

    def end(self):
        """Ends everything this scenario started: its Wine prefix and its screen."""
        if hasattr(self, "env"):
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=10)
        if hasattr(self, "log"):
            self.log.close()

    # --- the dialogs -------------------------------------------------------------
    def driver_call(self, *arguments):
        code, output = self.wine([self.driver] + [str(a) for a in arguments], timeout=60)
        fields = {}
        for line in output.decode("ascii", "replace").splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                fields[key.strip()] = value.strip()
        return code, fields

    def error_description(self, error):
        _, fields = self.driver_call("error", error)
        text = bytes.fromhex(fields.get("description", ""))
        return text.rstrip(b"\r\n ")

    def check_dialog(self, step_name, expected, shown):
        def differ(field, want, got):
            if want == got:
                return
            if isinstance(want, bytes) and isinstance(got, bytes):
                at = next((i for i in range(min(len(want), len(got))) if want[i] != got[i]),
                          min(len(want), len(got)))
                self.problems.append("{}: {} differs at byte {}: expected {!r}, shown {!r}".format(
                    step_name, field, at, want[max(0, at - 8):at + 16], got[max(0, at - 8):at + 16]))
            else:
                self.problems.append("{}: {} expected {!r}, shown {!r}".format(step_name, field, want, got))

        if shown.get("kind") != expected["kind"]:
            raise Failed("{}: expected the {} dialog, saw a {} dialog saying {!r}".format(
                step_name, expected["kind"], shown.get("kind"),
                bytes.fromhex(shown.get("text", "")).decode("cp936", "replace")))
        differ("title", expected["title"], bytes.fromhex(shown.get("title", "")))
        if expected["kind"] == "open":
            filters = [bytes.fromhex(v) for k, v in sorted(shown.items()) if re.fullmatch(r"filter\d+", k)]
            differ("filters", expected["filters"], filters)
            differ("selected filter", expected["filter_selected"], int(shown.get("filter_selected", -1)))
            differ("file name", expected["name"], bytes.fromhex(shown.get("name", "")))
            return
        text = expected["text"]
        if isinstance(text, tuple):  # the failure message: our words, then the system's
            text = FAILURE + b"\r\n\r\n" + self.error_description(text[1])
            if text.endswith(b"\r\n\r\n"):
                self.problems.append("{}: Wine has no description of error {}".format(step_name, expected["text"][1]))
        differ("text", text, bytes.fromhex(shown.get("text", "")))
        buttons = [int(b) for b in shown.get("buttons", "").split(",") if b]
        differ("buttons", expected["buttons"], buttons)
        differ("icon", expected["icon"], shown.get("icon"))

    def screenshot(self, index, step_name):
        os.makedirs(SHOTS, exist_ok=True)
        name = "{}-{}-{}.png".format(self.plan["name"], index, step_name.replace(" ", "-"))
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root",
                        os.path.join(SHOTS, name)], timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def walk(self, steps):
        # Started in C:\ of the prefix, so the open dialog begins there.
        program = subprocess.Popen(["wine", self.program], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=self.log, stdin=subprocess.DEVNULL,
                                   cwd=os.path.join(self.prefix, "drive_c"))
        self.processes.append(program)
        for index, ((step_name, expected), (action, argument)) in enumerate(steps, 1):
            code, shown = self.driver_call("wait", FIRST_WAIT_MS if index == 1 else STEP_WAIT_MS)
            if code != 0:
                raise Failed("{}: no dialog came within {} s (program {})".format(
                    step_name, (FIRST_WAIT_MS if index == 1 else STEP_WAIT_MS) // 1000,
                    "running" if program.poll() is None else "ended with %s" % program.returncode))
            time.sleep(0.5)  # let the whole dialog paint before the picture is taken
            self.screenshot(index, step_name)
            self.check_dialog(step_name, expected, shown)
            code, _ = self.driver_call(action, argument, STEP_WAIT_MS)
            if code != 0:
                raise Failed("{}: '{} {}' did not close the dialog".format(step_name, action, argument))
        try:
            program.wait(timeout=PROGRAM_END_S)
        except subprocess.TimeoutExpired:
            code, shown = self.driver_call("wait", 100)
            raise Failed("the program did not end within {} s after the last step{}".format(
                PROGRAM_END_S, "; a dialog is still open: %s" % shown if code == 0 else ""))
        return program.returncode

    # --- the outcome -------------------------------------------------------------
    def read_value(self, view=None):
        flag = [view] if view else []
        code, output = self.wine(["reg", "query", KEY, "/v", "OEMBackground"] + flag)
        match = re.search(rb"OEMBackground\s+(REG_\w+)\s+(\S+)", output)
        return (match.group(1).decode(), match.group(2).decode()) if code == 0 and match else None

    def check_installed(self, want_bytes, when=""):
        installed = self.installed_path()
        found = open(installed, "rb").read() if os.path.isfile(installed) else None
        if found != want_bytes:
            self.problems.append("installed picture{}: expected {}, found {}".format(
                when, "nothing" if want_bytes is None else "%d bytes" % len(want_bytes),
                "nothing" if found is None else "%d bytes%s" % (
                    len(found), " (other bytes)" if want_bytes is not None and len(found) == len(want_bytes) else "")))
        if found is not None and not os.stat(installed).st_mode & 0o222:
            self.problems.append("the installed picture is read-only{}".format(when))

    def check_planted(self):
        folder = os.path.dirname(self.program)
        marks = sorted(n for n in os.listdir(folder) if n.endswith(".loaded")) if self.plan.get("planted") else []
        if marks:
            self.problems.append("DLLs planted beside the program were loaded: {}".format(marks))

    def check_outcome(self, exit_code):
        plan = self.plan
        if exit_code != plan["exit"]:
            self.problems.append("exit code: expected {}, got {}".format(plan["exit"], exit_code))

        value = self.read_value("/reg:64" if self.arch == "win64" else None)
        want = ("REG_DWORD", "0x1") if plan["value"] == 1 else None
        if value != want:
            self.problems.append("OEMBackground: expected {}, found {}".format(want, value))
        if self.arch == "win64" and self.read_value("/reg:32") is not None:
            self.problems.append("OEMBackground was written to the 32-bit registry view")

        installed = self.installed_path()
        if plan["installed"] is None:
            want_bytes = None
        elif plan["installed"] == "earlier":
            want_bytes = plan["earlier"]
        else:
            want_bytes = plan["files"][plan["installed"]]
        self.check_installed(want_bytes)
        if self.arch == "win64" and os.path.exists(self.installed_path("syswow64")):
            self.problems.append("the picture was written to syswow64")
        leftovers = [n for n in os.listdir(os.path.dirname(installed)) if n != "backgroundDefault.jpg"] \
            if os.path.isdir(os.path.dirname(installed)) else []
        if leftovers:
            self.problems.append("left in the backgrounds folder: {}".format(leftovers))

        self.check_started(plan["started"])

    def check_started(self, want):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)  # every Wine process is done
        self.log.flush()
        log = open(self.log_path, "rb").read().decode("utf-8", "replace")
        opened = open(self.opened_path).read().split() if os.path.exists(self.opened_path) else []
        locked = 'Calling L"LockWorkStation"' in log
        runs = re.findall(r'SHELL_execute mask=\S+ hwnd=\S+ verb=(\S+) file=L"(.*?)" parm=(\S+) dir=(\S+) show=(\S+)', log)
        if want == "lock":
            if not locked:
                self.problems.append("the workstation was not locked")
            lock_runs = [r for r in runs if r[1].lower().endswith("rundll32.exe")]
            want_run = ("(null)", r"C:\\windows\\system32\\rundll32.exe", 'L"user32.dll,LockWorkStation"',
                        "(null)", "0x00000001")
            want_runs = [want_run] * len(self.plan.get("runs", [None]))
            if lock_runs != want_runs:
                self.problems.append("rundll32 started as {}, expected {}".format(lock_runs, want_runs))
            if opened:
                self.problems.append("a web page was opened too: {}".format(opened))
        elif want == "site":
            if opened != [SITE]:
                self.problems.append("web page opened: expected [{}], got {}".format(SITE, opened))
            site_runs = [r for r in runs if r[1] == SITE]
            if not site_runs or any(r[4] != "0x00000003" for r in site_runs):
                self.problems.append("the site was not opened maximized: {}".format(site_runs))
            if locked:
                self.problems.append("the workstation was locked after Yes")
        else:
            if locked or opened:
                self.problems.append("something was started: lock={}, opened={}".format(locked, opened))

    def run(self):
        started = time.time()
        try:
            self.prepare()
            runs = self.plan.get("runs", [self.plan.get("steps")])
            for number, steps in enumerate(runs[:-1], 1):  # on the same machine, one after another
                exit_code = self.walk(steps)
                if exit_code != 0:
                    self.problems.append("run {}: exit code {}".format(number, exit_code))
                self.check_installed(self.plan["files"][self.plan["installed_between"][number - 1]],
                                     " after run {}".format(number))
            exit_code = self.walk(runs[-1])
            self.check_outcome(exit_code)
        except Failed as failure:
            self.problems.append(str(failure))
        except Exception as failure:  # a fault of the harness is reported, not hidden
            self.problems.append("harness error: {!r}".format(failure))
        finally:
            if hasattr(self, "program"):
                self.check_planted()  # also when a planted DLL broke the run
            try:
                self.end()
            except Exception as failure:
                self.problems.append("could not end the scenario's processes: {!r}".format(failure))
        pattern = self.plan.get("must_fail")
        if pattern:
            caught = [p for p in self.problems if re.search(pattern, p)]
            others = [p for p in self.problems if p not in caught]
            self.problems = others + ([] if caught else
                                      ["the wrong expectation was not reported as /{}/".format(pattern)])
        if not self.problems:
            shutil.rmtree(self.dir, ignore_errors=True)
        return self.plan["name"], self.problems, time.time() - started


def make_template(arch):
    path = os.path.join(WORK, "template-" + arch)
    shutil.rmtree(path, ignore_errors=True)
    env = dict(os.environ, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
    env.pop("DISPLAY", None)
    subprocess.run([os.path.join(ROOT, "tools", "prepare-prefix"), path, arch], env=env, check=True,
                   timeout=240, stdin=subprocess.DEVNULL)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("driver")
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--jobs", type=int, default=max(2, min(6, (os.cpu_count() or 2))))
    args = parser.parse_args()
    exe, driver = os.path.abspath(args.exe), os.path.abspath(args.driver)
    scenarios = [s for s in SCENARIOS if not args.only or s["name"] in args.only]

    os.makedirs(WORK, exist_ok=True)
    shutil.rmtree(SHOTS, ignore_errors=True)
    for leftover in os.listdir(WORK):
        if not leftover.startswith("template-"):
            shutil.rmtree(os.path.join(WORK, leftover), ignore_errors=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    arches = sorted({s["arch"] for s in scenarios})
    with concurrent.futures.ThreadPoolExecutor(len(arches)) as pool:
        templates = dict(zip(arches, pool.map(make_template, arches)))

    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        runs = [pool.submit(Scenario(s, exe, driver, templates).run) for s in scenarios]
        for run in runs:
            name, problems, seconds = run.result()
            if problems:
                failed += 1
                print("FAIL {} ({:.1f} s)".format(name, seconds))
                for problem in problems:
                    print("     " + problem)
            else:
                passed += 1
                print("ok   {} ({:.1f} s)".format(name, seconds))
            sys.stdout.flush()
    for template in templates.values():
        shutil.rmtree(template, ignore_errors=True)
    print("e2e: {} passed, {} failed".format(passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
