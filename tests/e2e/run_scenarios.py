#!/usr/bin/env python3
"""End-to-end scenarios: the real Quarvent.exe under Wine, answered by driver.exe.

Each scenario gets a copy of a freshly made Wine prefix (32- or 64-bit, set up as
Windows 7 is), its own Xvfb screen of the size it names, and a locale: zh_CN.UTF-8
unless it names another, so that Wine's ANSI code page is 936. The driver waits
for each dialog, reports what it holds, and presses what a user would. Under
zh_CN the texts are compared as the code page 936 bytes the ANSI forms read back;
under any other locale (en_US: 1252, zh_TW: 950) as the UTF-16 the W forms read
back. Afterwards the scenario reads back the registry, the logon screen's folder,
what was started and by which process, and the exit code. Screenshots of every
dialog go to build/e2e/shots/.

    run_scenarios.py EXE DRIVER [--only NAME ...]
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from dataclasses import dataclass, field
from typing import List, Optional, Tuple, Union

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
from wine_session import BACKGROUND_KEY, ROOT, SessionError, WineSession, make_prefix  # noqa: E402
import program_rules  # noqa: E402

WORK = os.path.join(ROOT, "build", "e2e")
SHOTS = os.path.join(WORK, "shots")

KEY = BACKGROUND_KEY
CHINESE = "zh_CN.UTF-8"
KEPT = program_rules.KEPT_FOLDER_NAME
ADMINISTRATORS_KEPT = "kept by the administrator"  # by the README's deployment block
DEPLOYED_RECORD = "deployed.txt"  # in it, the block's record of the pictures it put in place
SITE = "http://merisko.example.com/"

LIMIT = program_rules.MAX_PICTURE_BYTES
# How many earlier pictures of its own Quarvent keeps.
KEPT_EARLIER = program_rules.KEPT_EARLIER_PICTURES
# How long the store waits for a program that holds a file, in ms.
PATIENCE_MS = program_rules.HOLDER_PATIENCE_MS


def logon_screen_table():
    """What Windows 7's logon screen reads, from the header the stand-in's model reads:
    the pictures for one screen shape with their ratios (in thousandths), and the
    largest picture it shows."""
    with open(os.path.join(ROOT, "src", "logon_screen_reads.h"), encoding="utf-8") as header:
        text = header.read()
    shapes = [(name, int(ratio)) for name, ratio in re.findall(r'SHAPE\("(background\d+x\d+\.jpg)", (\d+)\)', text)]
    largest = int(re.search(r"LogonScreenLargestPicture = (\d+);", text).group(1))
    return shapes, largest


SHAPE_PICTURES, LOGON_LARGEST = logon_screen_table()


def shape_file(width, height, present):
    """The table's picture the logon screen reads on a screen of this size, of the names
    present (lower case), or None for backgroundDefault.jpg: the names of the ratio
    nearest the screen's (the smaller of two as near), of those the largest no wider
    than the screen, else the smallest. As the stand-in's LogonScreenShapeFile."""
    if width <= 0 or height <= 0:
        return None
    screen = width * 1000 // height
    nearest = SHAPE_PICTURES[0][1]
    for _, ratio in SHAPE_PICTURES:
        if abs(ratio - screen) < abs(nearest - screen):
            nearest = ratio
    here = [name for name, ratio in SHAPE_PICTURES if ratio == nearest and name.lower() in present]
    wide = lambda name: int(re.match(r"background(\d+)x", name).group(1))  # noqa: E731
    fits = [name for name in here if wide(name) <= width]
    if fits:
        return max(fits, key=wide)
    return min(here, key=wide) if here else None

# What the user must see, written here in UTF-8 and encoded by Python's own codec.
CAPTION = "Quarvent v1.2".encode("cp936")
ANNOUNCEMENT = ("请选择一个分辨率为 {} * {} 的JPG格式图片。　　　　　\r\n\r\n"
                "不选择任何文件，则还原默认界面。\r\n设置完毕会立即进行预览")
SIZE_WARNING = "对不起，你选择的文件过大。将不会显示。".encode("cp936")
CLOSING = ("想去我的网站看看吗？不去就点否吧，看看更改的效果。　　\r\n\r\n"
           "Merisko制作　2009年10月14日").encode("cp936")
FAILURE = "设置失败，登录界面没有更改。".encode("cp936")
UNSUPPORTED = "本程序只适用于 Windows 7，登录界面没有更改。".encode("cp936")
ALREADY_RUNNING = "Quarvent 已经在运行。请先在已打开的窗口中完成设置，本次没有更改登录界面。".encode("cp936")
POLICY_KEEPS = ("已删除自定义背景设置，但组策略“始终使用自定义登录背景”已启用，登录界面仍会显示原来的图片。\r\n"
                "如需还原默认界面，请让管理员关闭该策略。").encode("cp936")
OPEN_TITLE = "打开".encode("cp936")
FILTER = "JPG图像".encode("cp936")

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS = 2, 5, 183
POLICY_KEY = r"HKLM\Software\Policies\Microsoft\Windows\System"
RECORD = program_rules.RECORD_FILE_NAME
# The cmd.exe an administrator's agent runs, 64- or 32-bit, and the README's blocks
# for a deployment, by their first lines.
CMD64 = r"C:\windows\system32\cmd.exe"   # in a 64-bit prefix, the 64-bit one
CMD32 = r"C:\windows\syswow64\cmd.exe"
README = os.path.join(ROOT, "README.md")
DEPLOY = "rem Quarvent deployment: the logon picture for every user of this machine."
POLICY_BLOCK = "rem Quarvent deployment: the policy that always shows the custom logon background."
UNDO = "rem Quarvent deployment undone: Windows' own logon screen."
CHECK = "rem Quarvent deployment checked."
DOWNLOAD_CHECK = "rem Quarvent download checked."

FIRST_WAIT_MS = 30000   # the first dialog waits for Wine to start
ICON_SUN = "#F5B800"    # the sun of the program's icon (tools/draw-icon)
ICON_SUN_PIXELS = 3   # at 16 pixels, as the details view shows it; Wine's own icons have none
STEP_WAIT_MS = 10000
PROGRAM_END_S = 30
# How long a run to be ended part way may take to make the file it is ended at: it
# always makes it, so this only bounds a run that hangs, with room for a loaded machine.
MADE_WAIT_S = 60
# Large enough that Wine takes a while to copy it, so that the program can be ended
# part way through the copy.
ENDED_PICTURE_BYTES = 100 * 1024 * 1024

# DLLs that the open dialog and the shell load, none of them loaded by kernel32 and
# user32 at start. A copy of planted.dll under each name, beside the program, with
# Wine told to prefer a native DLL, as Windows looks for one that is not a KnownDLL.
# Not ole32: Wine's imm32, which Wine's user32 loads at start, delay-loads it from
# the program's folder by itself, where Windows (for which ole32 is a KnownDLL) never
# would.
PLANTED = ["comdlg32", "shell32", "shlwapi", "uxtheme", "oleaut32"]


class Failed(Exception):
    pass


@dataclass
class Message:
    """A message box as it must show."""
    text: bytes
    buttons: List[int]
    icon: str
    # The failure message: after its text, a blank line and the system's own words
    # for this error.
    error: Optional[int] = None


@dataclass
class OpenDialog:
    """The open dialog as it must show."""
    title: bytes = OPEN_TITLE
    filters: List[bytes] = field(default_factory=lambda: [FILTER])
    filter_selected: int = 0
    name: bytes = b""


@dataclass
class Step:
    """A dialog that must come, and what the user does with it; or, with the action
    "end when made", no dialog: the program's process is ended, by its id, the
    moment it makes that file in the backgrounds folder."""
    name: str
    shows: Optional[Union[Message, OpenDialog]]
    action: str      # "press" a button, "choose" a file in the open dialog, or "end when made"
    argument: Union[int, str]


@dataclass
class Plan:
    """A scenario: the machine, what stands on it before, each run of the program
    on it with what the user does at each dialog, and what must be true after."""
    name: str
    runs: List[List[Step]]          # the program started once for each, one after another
    arch: str = "win32"
    screen: Tuple[int, int] = (800, 600)
    version: Optional[str] = None   # the Windows version the prefix reports, if not Windows 7
    # The version Wine reports to the program alone (its AppDefaults: a compatibility
    # mode), if any.
    program_version: Optional[str] = None
    # What GetVersionExW and the kernel's shared page then say to the program, as
    # ("major.minor", "major.minor"): the scenario's expectations rest on them.
    reports: Optional[Tuple[str, str]] = None
    files: dict = field(default_factory=dict)    # Windows path: bytes
    read_only: List[str] = field(default_factory=list)  # of those files, or names in the backgrounds folder
    earlier: Optional[bytes] = None  # a picture installed before
    value_before: bool = False       # OEMBackground set to 1 before
    remove_key: bool = False         # the logon background key missing
    file_as_folder: bool = False     # a plain file where the backgrounds folder goes
    program_folder: Optional[str] = None  # where the program is copied to and started from
    planted: List[str] = field(default_factory=list)  # DLLs planted beside it
    locale: str = CHINESE
    # Instead of running the program: a Wine Explorer window of program_folder,
    # which must show the program's own icon.
    explorer: bool = False
    beside: dict = field(default_factory=dict)   # files in the backgrounds folder before: name: bytes
    policy: bool = False             # the group policy "Always use custom logon background" on
    # Another program holding a file for a while in the last run: (the file whose
    # appearance starts the hold, or None for "from the open dialog on", the file it
    # holds, for how many milliseconds); each a name in the backgrounds folder or a
    # whole Windows path. It shares reading and writing, or what hold_share says.
    hold: Optional[Tuple[Optional[str], str, int]] = None
    hold_share: int = 3
    # The hold taken from the open dialog on, before the program can reach any call
    # that meets it, and timed from the moment the file it waits for appears.
    hold_first: bool = False
    # The failure box must show within this many seconds of the hold's start (of the
    # waited-for file's appearance, with hold_first).
    failure_within_s: Optional[float] = None
    # A second Quarvent started while the first run shows the dialog of that step, and
    # the dialogs it must show; it must end with exit code 1.
    second_at: Optional[int] = None
    second: List[Step] = field(default_factory=list)
    # Afterwards:
    exit: int = 0
    value: Optional[int] = None        # OEMBackground, or None for no value
    installed: Optional[str] = None    # the file of files whose bytes stand installed
    keeps_earlier: bool = False        # the earlier picture stands installed
    installed_between: List[str] = field(default_factory=list)  # after each run but the last
    # What the kept folder holds afterwards (name: bytes), None when it is not looked at,
    # besides the record of Quarvent's own pictures; of the files beside, those not
    # kept must stand where they were.
    kept: Optional[dict] = None
    started: Optional[str] = None      # "lock", "site", or None for nothing
    must_fail: Optional[str] = None    # a pattern the harness must report
    # What an administrator types by hand before a run (by its number): the cmd.exe
    # that runs it (CMD64 or CMD32) and the command line.
    by_hand: dict = field(default_factory=dict)
    # Blocks of the README's, run as a .cmd file before any run, in order: the cmd.exe
    # that runs it, the block's first line, the lines to put in place of those that
    # begin as the keys say, and the exit code it must end with (for the deployment's
    # own blocks 0 unless a fourth is given). One that must fail must change nothing of the machine and say why in one
    # line. Then patterns their output must show, and patterns it must not.
    scripts: List[tuple] = field(default_factory=list)
    script_output: List[str] = field(default_factory=list)
    script_never: List[str] = field(default_factory=list)
    # A maker's tool between two boots: files put into the backgrounds folder before
    # the script of that number (from 1).
    put_back: dict = field(default_factory=dict)
    # Names in the backgrounds folder made hidden, system and read-only before.
    hidden_system: List[str] = field(default_factory=list)
    # Afterwards, what the deployment block's own folder holds (name: bytes, without its
    # record), None when it is not looked at; the pictures for screen shapes that stand
    # in the backgrounds folder (name: bytes); the policy's value, when it is looked at.
    administrators_kept: Optional[dict] = None
    shapes_after: dict = field(default_factory=dict)
    policy_after: Optional[int] = None
    # The download package (tools/make-dist) unpacked into C:\download, and the same
    # with its executable altered by one byte into C:\tampered.
    download: bool = False
    more_debug: str = ""               # further WINEDEBUG channels, for tools that read the log


def announcement(width, height):
    return Message(ANNOUNCEMENT.format(width, height).encode("cp936"), [IDOK], "information")


SIZE_WARNING_BOX = Message(SIZE_WARNING, [IDOK], "warning")
CLOSING_BOX = Message(CLOSING, [IDYES, IDNO], "question")
UNSUPPORTED_BOX = Message(UNSUPPORTED, [IDOK], "error")
ALREADY_RUNNING_BOX = Message(ALREADY_RUNNING, [IDOK], "error")
POLICY_BOX = Message(POLICY_KEEPS, [IDOK], "warning")


def failure_box(error):
    return Message(FAILURE, [IDOK], "error", error=error)


def usual_run(picture=None, answer=IDNO, warning=False, screen=(800, 600), announced=None):
    """The usual run: the announcement, the picture chosen (or the dialog cancelled
    when there is none), the size warning where one is due, the closing question."""
    return ([Step("announcement", announced or announcement(*screen), "press", IDOK),
             Step("open dialog", OpenDialog(), "choose", picture) if picture else
             Step("open dialog", OpenDialog(), "press", IDCANCEL)]
            + ([Step("size warning", SIZE_WARNING_BOX, "press", IDOK)] if warning else [])
            + [Step("closing question", CLOSING_BOX, "press", answer)])


def failing_run(error, picture=None):
    """The announcement, the open dialog if a picture is chosen, then the failure."""
    return ([Step("announcement", announcement(800, 600), "press", IDOK)]
            + ([Step("open dialog", OpenDialog(), "choose", picture)] if picture else [])
            + [Step("failure", failure_box(error), "press", IDOK)])


def picture(size, seed=1):
    """A file of exactly that many bytes, not a real JPEG beyond its first bytes. Its
    body repeats every 251 bytes, so that even 100 MB are made at once."""
    head = b"\xff\xd8\xff\xe0"
    period = bytes((i * 31 + seed * 7) % 251 for i in range(251))
    length = max(0, size - len(head))
    body = period * (length // 251 + 1)
    return (head + body[:length])[:size]


def ended_run(picture, made, warning=False, screen=(800, 600)):
    """A run ended from outside, as Task Manager ends it, while it installs a picture:
    the moment it makes that file or folder in the backgrounds folder."""
    return ([Step("announcement", announcement(*screen), "press", IDOK),
             Step("open dialog", OpenDialog(), "choose", picture)]
            + ([Step("size warning", SIZE_WARNING_BOX, "press", IDOK)] if warning else [])
            + [Step("ended", None, "end when made", made)])


SUNSET = r"C:\pictures\sunset.jpg"
MAKER_DEFAULT = b"maker default " + picture(3000, seed=19)
DOZEN = [r"C:\pictures\dozen\{:02}.jpg".format(n + 1) for n in range(12)]
DOZEN_BYTES = [picture(3000 + n, seed=40 + n) for n in range(12)]


def previous_pictures_after(replaced, kept):
    """The kept folder's previous pictures after installs that replaced these pictures of
    Quarvent's own, one after another: each replaced picture takes the first free name
    ("previous picture.jpg", then "previous picture (2).jpg", ...), and then the oldest
    beyond the number kept retires."""
    def name(number):
        return "previous picture.jpg" if number == 1 else "previous picture ({}).jpg".format(number)

    names = {}  # name: bytes, the latest last
    for picture_bytes in replaced:
        number = 1
        while name(number) in names:
            number += 1
        names[name(number)] = picture_bytes
        if len(names) > kept:
            del names[next(iter(names))]
    return names


# Large enough that the holder opens the new copy while it is written.
HELD_BYTES = 30 * 1024 * 1024
MAKER_PICTURES = {"background1024x768.jpg": picture(3100, seed=20), "Background1440X900.JPG": picture(3200, seed=21)}
MAKERS_4_3 = b"maker's 4:3 " + picture(3000, seed=90)
MAKERS_16_9 = b"maker's 16:9 " + picture(3000, seed=91)
# The deployment block's settings as an administrator sets them: the picture, and a
# folder of pictures for screen shapes.
DEPLOY_FROM_SHARE = {'set "PICTURE=': r'set "PICTURE=C:\deploy\logon.jpg"'}
DEPLOY_WITH_SHAPES = dict(DEPLOY_FROM_SHARE, **{'set "SHAPES=': r'set "SHAPES=C:\deploy\shapes"'})

SCENARIOS = [
    Plan("install-32bit-800x600", files={SUNSET: picture(120000)}, runs=[usual_run(SUNSET)],
         value=1, installed=SUNSET, started="lock"),
    Plan("install-32bit-1024x768", screen=(1024, 768), files={SUNSET: picture(5000)},
         runs=[usual_run(SUNSET, screen=(1024, 768))], value=1, installed=SUNSET, started="lock"),
    Plan("install-64bit", arch="win64", screen=(1280, 1024), files={SUNSET: picture(70000)},
         runs=[usual_run(SUNSET, screen=(1280, 1024))], value=1, installed=SUNSET, started="lock"),
    Plan("yes-opens-the-site", files={SUNSET: picture(3000)}, runs=[usual_run(SUNSET, answer=IDYES)],
         value=1, installed=SUNSET, started="site"),
    Plan("cancel-restores-the-default", earlier=picture(4000, seed=9), value_before=True, runs=[usual_run()],
         value=None, keeps_earlier=True, started="lock"),
    Plan("exactly-the-limit-draws-no-warning", files={r"C:\pictures\limit.jpg": picture(LIMIT)},
         runs=[usual_run(r"C:\pictures\limit.jpg")], value=1, installed=r"C:\pictures\limit.jpg",
         started="lock"),
    Plan("one-byte-more-warns-and-installs", files={r"C:\pictures\large.jpg": picture(LIMIT + 1)},
         runs=[usual_run(r"C:\pictures\large.jpg", warning=True)], value=1, installed=r"C:\pictures\large.jpg",
         started="lock"),
    Plan("earlier-picture-is-replaced", earlier=picture(90000, seed=5), kept={"backgroundDefault.jpg": picture(90000, seed=5)},
         files={r"C:\pictures\new.jpg": picture(1000, seed=2)}, runs=[usual_run(r"C:\pictures\new.jpg")],
         value=1, installed=r"C:\pictures\new.jpg", started="lock"),
    Plan("installed-picture-chosen-again", earlier=picture(6000, seed=6),
         runs=[usual_run(r"C:\windows\system32\oobe\info\backgrounds\backgroundDefault.jpg")],
         value=1, keeps_earlier=True, started="lock"),
    Plan("chinese-path", files={"C:\\图片\\夕阳.jpg": picture(2500, seed=3)}, runs=[usual_run("C:\\图片\\夕阳.jpg")],
         value=1, installed="C:\\图片\\夕阳.jpg", started="lock"),
    Plan("not-a-jpeg-is-installed", files={r"C:\pictures\notes.txt": "这不是图片 / not a picture\r\n".encode("utf-8")},
         runs=[usual_run(r"C:\pictures\notes.txt")], value=1, installed=r"C:\pictures\notes.txt", started="lock"),
    Plan("key-absent-fails", earlier=picture(4000, seed=4), remove_key=True,
         runs=[failing_run(ERROR_FILE_NOT_FOUND)], exit=1, keeps_earlier=True),
    Plan("folder-cannot-be-made-fails", files={SUNSET: picture(3000)}, file_as_folder=True,
         runs=[failing_run(ERROR_ALREADY_EXISTS, SUNSET)], exit=1),
    Plan("planted-dlls-are-never-loaded", program_folder=r"C:\Downloads", planted=PLANTED,
         files={SUNSET: picture(3000, seed=10)}, runs=[usual_run(SUNSET, answer=IDYES)],
         value=1, installed=SUNSET, started="site"),
    Plan("read-only-picture-is-installed-writable",
         files={r"C:\cdrom\photo.jpg": picture(4000, seed=7), r"C:\cdrom\next.jpg": picture(5000, seed=8)},
         read_only=[r"C:\cdrom\photo.jpg", r"C:\cdrom\next.jpg"],
         runs=[usual_run(r"C:\cdrom\photo.jpg"), usual_run(r"C:\cdrom\next.jpg")],
         installed_between=[r"C:\cdrom\photo.jpg"], value=1, installed=r"C:\cdrom\next.jpg", started="lock",
         kept={"previous picture.jpg": picture(4000, seed=7)}),  # the picture of ours the second replaced
    # The 32-bit dialog shows SysWOW64 as System32: its file is the one measured and installed.
    Plan("64bit-picture-from-system32-is-the-one-shown", arch="win64",
         files={r"C:\windows\system32\sunset.jpg": picture(3000, seed=11),
                r"C:\windows\syswow64\sunset.jpg": picture(LIMIT + 500, seed=12)},
         runs=[usual_run(r"C:\windows\system32\sunset.jpg", warning=True)],
         value=1, installed=r"C:\windows\syswow64\sunset.jpg", started="lock"),
    # The version is the kernel's, from the shared user data page, which no
    # compatibility mode rewrites. Wine writes the prefix's version there as its
    # wineserver starts, as Windows' kernel does at boot; its per-program version
    # (AppDefaults) is a compatibility mode: GetVersionExW says it, the page does not.
    Plan("windows-10-is-refused", version="win10", reports=("6.2", "10.0"), earlier=picture(4000, seed=13),
         value_before=True, runs=[[Step("unsupported system", UNSUPPORTED_BOX, "press", IDOK)]], exit=1, value=1,
         keeps_earlier=True),
    Plan("windows-xp-is-refused", version="winxp", reports=("5.1", "5.1"), earlier=picture(4000, seed=14),
         value_before=True, runs=[[Step("unsupported system", UNSUPPORTED_BOX, "press", IDOK)]], exit=1, value=1,
         keeps_earlier=True),
    Plan("windows-10-in-windows-7-mode-is-refused", version="win10", program_version="win7", reports=("6.1", "10.0"),
         earlier=picture(4000, seed=15), value_before=True,
         runs=[[Step("unsupported system", UNSUPPORTED_BOX, "press", IDOK)]], exit=1, value=1, keeps_earlier=True),
    Plan("windows-7-in-vista-mode-installs", program_version="vista", reports=("6.0", "6.1"),
         files={r"C:\pictures\seven.jpg": picture(3000, seed=13)}, runs=[usual_run(r"C:\pictures\seven.jpg")],
         value=1, installed=r"C:\pictures\seven.jpg", started="lock"),
    # Windows 7 in any language: the same texts, read back in UTF-16, through a whole
    # run that installs a picture from a folder with a Chinese name.
    Plan("english-windows-installs-from-a-chinese-folder", locale="en_US.UTF-8",
         files={"C:\\用户\\张三\\图片\\夕阳.jpg": picture(2600, seed=15)},
         runs=[usual_run("C:\\用户\\张三\\图片\\夕阳.jpg")], value=1, installed="C:\\用户\\张三\\图片\\夕阳.jpg",
         started="lock"),
    Plan("taiwanese-windows-installs-from-a-chinese-folder", locale="zh_TW.UTF-8",
         files={"C:\\用户\\张三\\图片\\夕阳.jpg": picture(LIMIT + 1, seed=16)},
         runs=[usual_run("C:\\用户\\张三\\图片\\夕阳.jpg", warning=True, answer=IDYES)], value=1,
         installed="C:\\用户\\张三\\图片\\夕阳.jpg", started="site"),
    Plan("chinese-windows-installs-a-name-gbk-cannot-spell", files={"C:\\pictures\\바다 해돋이.jpg": picture(2700, seed=17)},
         runs=[usual_run("C:\\pictures\\바다 해돋이.jpg")], value=1, installed="C:\\pictures\\바다 해돋이.jpg",
         started="lock"),
    Plan("english-windows-says-what-failed", locale="en_US.UTF-8", earlier=picture(4000, seed=18), remove_key=True,
         runs=[failing_run(ERROR_FILE_NOT_FOUND)], exit=1, keeps_earlier=True),
    # A computer maker's pictures for particular screen sizes would show instead of
    # the chosen one: they are moved aside with the maker's default, and stay aside.
    Plan("makers-pictures-are-moved-aside", earlier=MAKER_DEFAULT,
         beside=dict(MAKER_PICTURES, **{"readme.txt": b"the maker's note"}),
         kept=dict(MAKER_PICTURES, **{"backgroundDefault.jpg": MAKER_DEFAULT,
                                      "previous picture.jpg": picture(3300, seed=22)}),
         files={r"C:\pictures\one.jpg": picture(3300, seed=22), r"C:\pictures\two.jpg": picture(3400, seed=23)},
         runs=[usual_run(r"C:\pictures\one.jpg"), usual_run(r"C:\pictures\two.jpg")],
         installed_between=[r"C:\pictures\one.jpg"], value=1, installed=r"C:\pictures\two.jpg", started="lock"),
    # The program ended by its process id while it copies the new picture, on a maker's
    # machine switched on; then run again. When it ended the logon screen showed what
    # it did before, and the next run installs, keeps the maker's pictures and leaves
    # nothing of the ended one behind.
    Plan("an-install-ended-part-way-is-healed-by-the-next", earlier=MAKER_DEFAULT, value_before=True,
         beside=dict(MAKER_PICTURES, **{"readme.txt": b"the maker's note"}),
         kept=dict(MAKER_PICTURES, **{"backgroundDefault.jpg": MAKER_DEFAULT}),
         files={r"C:\pictures\large.jpg": picture(ENDED_PICTURE_BYTES, seed=24),
                r"C:\pictures\two.jpg": picture(3400, seed=25)},
         runs=[ended_run(r"C:\pictures\large.jpg", "backgroundDefault.jpg.new", warning=True),
               usual_run(r"C:\pictures\two.jpg")],
         value=1, installed=r"C:\pictures\two.jpg", started="lock"),
    # The same, ended the moment it makes the kept folder, where it then copies a large
    # maker's default: the next run keeps a whole copy of it all the same. Where
    # exactly it ends varies from run to run, and so does what it installed, so the
    # kept folder is checked only for what must be there.
    Plan("an-install-ended-as-it-makes-the-kept-folder-is-healed-by-the-next",
         earlier=b"large maker default " + picture(ENDED_PICTURE_BYTES, seed=28), value_before=True,
         beside=dict(MAKER_PICTURES),
         files={r"C:\pictures\one.jpg": picture(3300, seed=26), r"C:\pictures\two.jpg": picture(3400, seed=27)},
         runs=[ended_run(r"C:\pictures\one.jpg", KEPT), usual_run(r"C:\pictures\two.jpg")],
         value=1, installed=r"C:\pictures\two.jpg", started="lock"),
    # A machine's life: a dozen pictures one after the other on a maker's machine. Every
    # run closes with its question; the kept folder holds the maker's pictures and the
    # pictures the last installs replaced, as many as are kept, never more.
    Plan("a-dozen-pictures-keep-the-makers-and-the-latest-replaced", earlier=MAKER_DEFAULT, beside=dict(MAKER_PICTURES),
         files=dict(zip(DOZEN, DOZEN_BYTES)),
         runs=[usual_run(DOZEN[n]) for n in range(12)], installed_between=DOZEN[:11], installed=DOZEN[11],
         kept=dict(MAKER_PICTURES, **{"backgroundDefault.jpg": MAKER_DEFAULT},
                   **previous_pictures_after(DOZEN_BYTES[:11], KEPT_EARLIER)),
         value=1, started="lock"),
    # Another program holds a file for a moment, without sharing deletion: a virus
    # scanner the new copy as it is written, a viewer the installed picture. The
    # install waits it out.
    Plan("a-new-copy-held-for-a-moment-still-installs", files={r"C:\pictures\large.jpg": picture(HELD_BYTES, seed=31)},
         hold=("backgroundDefault.jpg.new", "backgroundDefault.jpg.new", 800),
         runs=[usual_run(r"C:\pictures\large.jpg", warning=True)], value=1, installed=r"C:\pictures\large.jpg",
         started="lock"),
    Plan("the-installed-picture-held-for-a-moment-still-installs", earlier=picture(5000, seed=32),
         files={SUNSET: picture(3000, seed=33)}, hold=(None, "backgroundDefault.jpg", 1000),
         runs=[usual_run(SUNSET)], value=1, installed=SUNSET, kept={"backgroundDefault.jpg": picture(5000, seed=32)},
         started="lock"),
    # Held for good: the install fails with the true word, and nothing is lost.
    Plan("the-installed-picture-held-for-good-fails-and-keeps-it", earlier=picture(5000, seed=34),
         files={SUNSET: picture(3000, seed=35)}, hold=(None, "backgroundDefault.jpg", 60000),
         runs=[failing_run(ERROR_ACCESS_DENIED, SUNSET)], exit=1, keeps_earlier=True),
    # The same, held from before the choice and timed from the moment the new copy is
    # made: the failure box shows within one patience (with as much again and a second
    # for a loaded machine), not after one wait for each call that meets it (about
    # five patiences).
    Plan("a-hold-that-lasts-fails-within-one-patience", earlier=picture(5000, seed=37),
         files={SUNSET: picture(3000, seed=38)}, hold=("backgroundDefault.jpg.new", "backgroundDefault.jpg", 60000),
         hold_first=True, failure_within_s=2 * PATIENCE_MS / 1000 + 1,
         runs=[failing_run(ERROR_ACCESS_DENIED, SUNSET)], exit=1, keeps_earlier=True),
    # Another program holds the chosen picture, sharing nothing, from before the
    # dialog's OK and for a second longer than the patience (under Wine about two
    # seconds pass between the dialog's close and the open): the one open of it waits
    # the hold out, and the picture, larger than the logon screen shows, draws the
    # warning and installs.
    Plan("the-chosen-picture-held-past-the-patience-still-warns",
         files={r"C:\pictures\held.jpg": picture(LIMIT + 1000, seed=39)},
         hold=(None, r"C:\pictures\held.jpg", PATIENCE_MS + 1050), hold_share=0,
         runs=[usual_run(r"C:\pictures\held.jpg", warning=True)], value=1, installed=r"C:\pictures\held.jpg",
         started="lock"),
    # Going back on 64-bit Windows 7, as the README says: the 32-bit dialog cannot see
    # the real System32, so the picture is copied out first with a 64-bit program (the
    # README: Explorer), then chosen.
    Plan("64bit-going-back-to-the-picture-before", arch="win64",
         files={r"C:\pictures\one.jpg": picture(3100, seed=61), r"C:\pictures\two.jpg": picture(3200, seed=62)},
         by_hand={3: [(CMD64, r'copy /y "C:\windows\system32\oobe\info\backgrounds\{}\previous '
                              r'picture.jpg" "C:\pictures\previous picture.jpg"'.format(KEPT))]},
         runs=[usual_run(r"C:\pictures\one.jpg"), usual_run(r"C:\pictures\two.jpg"),
               usual_run(r"C:\pictures\previous picture.jpg")],
         installed_between=[r"C:\pictures\one.jpg", r"C:\pictures\two.jpg"], value=1,
         installed=r"C:\pictures\one.jpg", started="lock"),
    Plan("64bit-switching-the-picture-on-again-after-a-cancel", arch="win64",
         files={r"C:\pictures\one.jpg": picture(3300, seed=63)},
         by_hand={3: [(CMD64, r'copy /y "C:\windows\system32\oobe\info\backgrounds\backgroundDefault.jpg" '
                              r'"C:\pictures\backgroundDefault.jpg"')]},
         runs=[usual_run(r"C:\pictures\one.jpg"), usual_run(None),
               usual_run(r"C:\pictures\backgroundDefault.jpg")],
         installed_between=[r"C:\pictures\one.jpg", r"C:\pictures\one.jpg"], value=1,
         installed=r"C:\pictures\one.jpg", started="lock"),
    # The README's deployment block, pasted into a .cmd file and run by a 32-bit and by
    # a 64-bit agent; then checked and undone by its other blocks.
    Plan("deployment-block-from-a-32-bit-agent", arch="win64", files={r"C:\deploy\logon.jpg": picture(4000, seed=64)},
         scripts=[(CMD32, DEPLOY, {'set "PICTURE=': r'set "PICTURE=C:\deploy\logon.jpg"'})], runs=[],
         value=1, installed=r"C:\deploy\logon.jpg"),
    Plan("deployment-block-from-a-64-bit-agent-checked-and-undone", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(4100, seed=65)},
         scripts=[(CMD64, DEPLOY, {'set "PICTURE=': r'set "PICTURE=C:\deploy\logon.jpg"'}), (CMD32, CHECK, {}),
                  (CMD64, UNDO, {})],
         script_output=[r"OEMBackground\s+REG_DWORD\s+0x1", r"4100 bytes"], runs=[],
         value=None, installed=r"C:\deploy\logon.jpg"),
    # Over a maker's read-only pictures, its default and its picture for the screen's
    # shape (which the logon screen would show instead): both kept in the block's own
    # folder, the deployed picture shows, and the check prints its sum as sha256sum.
    Plan("deployment-block-over-a-makers-read-only-pictures-checked", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(4200, seed=66)}, earlier=MAKER_DEFAULT,
         beside={"background1024x768.jpg": b"maker 4:3 " + picture(3000, seed=67)},
         read_only=["backgroundDefault.jpg", "background1024x768.jpg"],
         scripts=[(CMD32, DEPLOY, {'set "PICTURE=': r'set "PICTURE=C:\deploy\logon.jpg"'}), (CMD32, CHECK, {})],
         script_output=[r"OEMBackground\s+REG_DWORD\s+0x1", r"4200 bytes",
                        r"SHA-256 " + hashlib.sha256(picture(4200, seed=66)).hexdigest() + r"\s"],
         runs=[], value=1, installed=r"C:\deploy\logon.jpg"),
    # The deployment block as Windows runs a startup script: at every boot, from a 32-
    # and a 64-bit agent. Two boots on a maker's machine, with the administrator's own
    # pictures for screen shapes and the maker's pictures hidden, system and read-only:
    # the maker's are kept once, the administrator's never taken for the maker's, and
    # on this 4:3 screen the administrator's 4:3 picture shows.
    Plan("deployment-boots-twice-on-a-makers-machine-with-pictures-for-shapes", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(4300, seed=80),
                r"C:\deploy\shapes\background1024x768.jpg": picture(3300, seed=81),
                r"C:\deploy\shapes\background1440x900.jpg": picture(3400, seed=82)},
         earlier=MAKER_DEFAULT, beside={"background1024x768.jpg": MAKERS_4_3, "background1360x768.jpg": MAKERS_16_9},
         hidden_system=["backgroundDefault.jpg", "background1024x768.jpg"],
         scripts=[(CMD32, DEPLOY, DEPLOY_WITH_SHAPES), (CMD64, DEPLOY, DEPLOY_WITH_SHAPES)],
         script_output=[r"(?s)Quarvent deployment done:.*Quarvent deployment done:"],
         administrators_kept={"backgroundDefault.jpg": MAKER_DEFAULT, "background1024x768.jpg": MAKERS_4_3,
                              "background1360x768.jpg": MAKERS_16_9},
         shapes_after={"background1024x768.jpg": picture(3300, seed=81),
                       "background1440x900.jpg": picture(3400, seed=82)},
         runs=[], value=1, installed=r"C:\deploy\logon.jpg"),
    # No maker's picture at all: the second boot keeps nothing, neither the deployed
    # picture nor the administrator's own for a shape.
    Plan("deployment-boots-twice-on-a-machine-without-a-makers-pictures", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(4400, seed=83),
                r"C:\deploy\shapes\background1360x768.jpg": picture(3500, seed=84)},
         scripts=[(CMD64, DEPLOY, DEPLOY_WITH_SHAPES), (CMD32, DEPLOY, DEPLOY_WITH_SHAPES)],
         administrators_kept={}, shapes_after={"background1360x768.jpg": picture(3500, seed=84)},
         runs=[], value=1, installed=r"C:\deploy\logon.jpg"),
    # A maker's tool puts its pictures back between two boots: its default and a 16:9
    # picture with the bytes already kept go, a 4:3 with other bytes and a 5:4 of a name
    # not kept yet are kept, the first under a free name; none stays in the folder.
    Plan("deployment-after-a-makers-tool-put-its-pictures-back", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(4500, seed=85)},
         earlier=MAKER_DEFAULT, beside={"background1024x768.jpg": MAKERS_4_3, "background1360x768.jpg": MAKERS_16_9},
         put_back={2: {"backgroundDefault.jpg": MAKER_DEFAULT, "background1360x768.jpg": MAKERS_16_9,
                       "background1024x768.jpg": b"maker's other 4:3 " + picture(3100, seed=86),
                       "background1280x1024.jpg": b"maker's 5:4 " + picture(3100, seed=87)}},
         scripts=[(CMD32, DEPLOY, DEPLOY_FROM_SHARE), (CMD32, DEPLOY, DEPLOY_FROM_SHARE)],
         administrators_kept={"backgroundDefault.jpg": MAKER_DEFAULT, "background1024x768.jpg": MAKERS_4_3,
                              "background1024x768 (2).jpg": b"maker's other 4:3 " + picture(3100, seed=86),
                              "background1280x1024.jpg": b"maker's 5:4 " + picture(3100, seed=87),
                              "background1360x768.jpg": MAKERS_16_9},
         runs=[], value=1, installed=r"C:\deploy\logon.jpg"),
    # The share not reachable yet at the first boot: the block says so, ends with 1
    # and changes nothing, not even the maker's pictures; the next boot deploys.
    Plan("deployment-with-the-share-not-reachable-changes-nothing-until-it-is", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(4600, seed=88)},
         earlier=MAKER_DEFAULT, beside={"background1024x768.jpg": MAKERS_4_3},
         scripts=[(CMD32, DEPLOY, {'set "PICTURE=': r'set "PICTURE=C:\offline\logon.jpg"'}, 1),
                  (CMD64, DEPLOY, DEPLOY_FROM_SHARE)],
         administrators_kept={"backgroundDefault.jpg": MAKER_DEFAULT, "background1024x768.jpg": MAKERS_4_3},
         runs=[], value=1, installed=r"C:\deploy\logon.jpg"),
    # A picture the logon screen would not show is not deployed: exit code 2, nothing
    # changed; and a picture for a shape that cannot be read stops the whole block.
    Plan("deployment-refuses-a-picture-of-256000-bytes", arch="win64",
         files={r"C:\deploy\logon.jpg": picture(LOGON_LARGEST + 1, seed=89),
                r"C:\deploy\small.jpg": picture(LOGON_LARGEST, seed=92)}, earlier=MAKER_DEFAULT,
         beside={"background1024x768.jpg": MAKERS_4_3},
         scripts=[(CMD64, DEPLOY, DEPLOY_FROM_SHARE, 2),
                  (CMD32, DEPLOY, {'set "PICTURE=': r'set "PICTURE=C:\deploy\small.jpg"',
                                   'set "SHAPES=': r'set "SHAPES=C:\deploy\no shapes here"'}, 1)],
         runs=[], value=None, keeps_earlier=True, shapes_after={"background1024x768.jpg": MAKERS_4_3}),
    # The policy's block on its own, from a 32-bit agent: the policy in the 64-bit view.
    Plan("the-policy-block-alone-sets-the-policy", arch="win64", scripts=[(CMD32, POLICY_BLOCK, {})],
         runs=[], policy_after=1),
    # The check on a machine with no picture says so, and prints no error as a sum.
    Plan("the-check-block-says-when-the-picture-is-missing", arch="win64", scripts=[(CMD32, CHECK, {})],
         script_output=[r"No picture: \S+backgroundDefault\.jpg is missing"], script_never=[r"SHA-256"], runs=[]),
    # The download checked as the README has it: the package's sum matches, an altered
    # executable's does not.
    Plan("download-check-block-compares-with-the-packages-sums", arch="win64", download=True,
         scripts=[(CMD32, DOWNLOAD_CHECK, {"cd /d": r"cd /d C:\download"}),
                  (CMD32, DOWNLOAD_CHECK, {"cd /d": r"cd /d C:\tampered"})],
         script_output=[r"SHA-256 [0-9a-f]{64}\r?\n", r"Quarvent\.exe matches SHA256SUMS\.txt",
                        r"Quarvent\.exe does NOT match SHA256SUMS\.txt"], runs=[]),
    # Screens whose shape has a maker's picture of a near ratio in Windows 7's table:
    # it shows until the install moves it aside, ended runs show it or the new
    # picture, never the maker's default, and the whole install shows the new one.
    *[Plan("a-makers-{}-on-a-{}x{}-screen-gives-way-to-the-new-picture".format(shape[len("background"):-4], *screen),
           screen=screen, earlier=MAKER_DEFAULT, value_before=True,
           beside={shape: b"maker's shape " + picture(3000, seed=70 + number)},
           files={r"C:\pictures\one.jpg": picture(3100, seed=73 + number),
                  r"C:\pictures\two.jpg": picture(3200, seed=76 + number)},
           runs=[ended_run(r"C:\pictures\one.jpg", KEPT, screen=screen), usual_run(r"C:\pictures\two.jpg", screen=screen)],
           value=1, installed=r"C:\pictures\two.jpg", started="lock")
      for number, (shape, screen) in enumerate([("background1360x768.jpg", (1366, 768)),
                                                ("background1360x768.jpg", (1920, 1080)),
                                                ("background1440x900.jpg", (1680, 1050))])],
    # A second Quarvent, started while the first shows its announcement, says one is
    # running and changes nothing; the first then installs.
    Plan("a-second-quarvent-says-one-is-running", files={SUNSET: picture(3000, seed=36)},
         runs=[usual_run(SUNSET)], second_at=1, second=[Step("already running", ALREADY_RUNNING_BOX, "press", IDOK)],
         value=1, installed=SUNSET, started="lock"),
    # The group policy that always shows the custom background: a restore says so.
    Plan("the-policy-keeps-the-picture-and-says-so", earlier=picture(4000, seed=37), value_before=True, policy=True,
         runs=[[Step("announcement", announcement(800, 600), "press", IDOK),
                Step("open dialog", OpenDialog(), "press", IDCANCEL),
                Step("policy", POLICY_BOX, "press", IDOK),
                Step("closing question", CLOSING_BOX, "press", IDNO)]],
         value=None, keeps_earlier=True, started="lock"),
    Plan("the-policy-changes-nothing-of-an-install", policy=True, files={SUNSET: picture(3000, seed=38)},
         runs=[usual_run(SUNSET)], value=1, installed=SUNSET, started="lock"),
    Plan("explorer-shows-the-icon", runs=[], explorer=True, program_folder=r"C:\Downloads", screen=(800, 600)),
    # The harness itself: a wrong expected text must fail, naming the dialog and the bytes.
    Plan("wrong-expectation-is-caught", runs=[usual_run(announced=announcement(800, 601))], started="lock",
         must_fail=r"announcement: text differs at byte 27: expected b'800 \* 601.*shown b'800 \* 600"),
]




def loader_for(cmd):
    """Debian's wine starts every program with its 32-bit loader, under which system32
    is SysWOW64: a 64-bit cmd needs the 64-bit loader."""
    if cmd != CMD64:
        return "wine"
    return shutil.which("wine64") or "/usr/lib/wine/wine64"


def readme_block(first_line):
    """The README's ```bat block that begins with first_line."""
    with open(README, encoding="utf-8") as readme:
        for block in re.findall(r"```bat\n(.*?)```", readme.read(), re.S):
            if block.startswith(first_line) or block.startswith("@echo off\n" + first_line):
                return block
    raise Failed("README.md has no block that begins with {!r}".format(first_line))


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
        self.template = templates[plan.arch]
        self.problems = []
        self.program_ids = []   # the Windows process id of each run of the program
        self.ticks = {}         # the system's tick count as each step's dialog was seen, by the step's name
        self.ended_runs = 0     # runs ended from outside
        self.desktop_id = None  # and of the desktop's Explorer

    # --- the machine -----------------------------------------------------------
    def prepare(self):
        plan = self.plan
        self.dir = tempfile.mkdtemp(prefix=plan.name + "-", dir=WORK)
        self.prefix = os.path.join(self.dir, "prefix")
        shutil.copytree(self.template, self.prefix, symlinks=True)
        self.log = open(os.path.join(self.dir, "wine.log"), "ab")
        self.opened_path = os.path.join(self.dir, "opened.txt")
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        for name in ("xdg-open", "x-www-browser", "sensible-browser"):
            with open(os.path.join(bin_dir, name), "w") as script:
                script.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "{}"\n'.format(self.opened_path))
            os.chmod(os.path.join(bin_dir, name), 0o755)
        self.session = WineSession(self.prefix, plan.arch, debug="-all,+pid,+exec,+rundll32" + plan.more_debug,
                                   overrides=";".join(
                                       (["{}=n,b".format(",".join(plan.planted))] if plan.planted else [])
                                       # Wine's own certutil and fc are stubs: the blocks get ours.
                                       + (["certutil.exe,fc.exe=n"] if plan.scripts else [])) or None,
                                   path_first=bin_dir, locale=plan.locale)
        self.session.start_screen(*plan.screen)

        self.program = self.exe
        if plan.program_folder:
            folder = windows_to_host(self.prefix, plan.program_folder)
            os.makedirs(folder)
            self.program = os.path.join(folder, "Quarvent.exe")
            shutil.copy(self.exe, self.program)
            for name in plan.planted:
                shutil.copy(self.planted_dll, os.path.join(folder, name + ".dll"))
        if plan.version:
            self.wine(["winecfg", "-v", plan.version])
            # Wine writes the version into the kernel's shared page as its wineserver
            # starts: the prefix's server is ended, as Windows is restarted.
            subprocess.run(["wineserver", "-k"], env=self.session.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        if plan.program_version:  # for the driver too, so that it reads what the program reads
            for name in ("Quarvent.exe", os.path.basename(self.driver)):
                self.wine(["reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\" + name, "/v", "Version", "/d",
                           plan.program_version, "/f"])
        if plan.reports:
            _, fields = self.driver_call("version")
            got = (fields.get("reported"), fields.get("kernel"))
            if got != plan.reports:
                raise Failed("the prefix set to {} reports {} through GetVersionExW and {} in the kernel's "
                             "shared page, where this scenario counts on {} and {}: Wine has changed what it "
                             "writes, and the program's expected answer with it".format(
                                 plan.version, got[0], got[1], *plan.reports))

        for path, data in plan.files.items():
            host = windows_to_host(self.prefix, path)
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as f:
                f.write(data)
            if path in plan.read_only:
                os.chmod(host, 0o444)  # Wine's read-only attribute: no write bits
        if plan.earlier is not None:
            os.makedirs(os.path.dirname(self.installed_path()), exist_ok=True)
            with open(self.installed_path(), "wb") as f:
                f.write(plan.earlier)
        for name, data in [("backgroundDefault.jpg", None)] + list(plan.beside.items()):
            path = os.path.join(os.path.dirname(self.installed_path()), name)
            if data is not None:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            if name in plan.read_only and os.path.isfile(path):
                os.chmod(path, 0o444)
        for name in plan.hidden_system:
            path = os.path.join(os.path.dirname(self.installed_path()), name)
            os.chmod(path, 0o444)
            self.wine(["attrib", "+h", "+s", self.windows_background(name)],
                      loader=loader_for(CMD64) if plan.arch == "win64" else "wine")
        if plan.scripts:
            # Windows 7's certutil and fc, which Wine lacks, where a 32- and a 64-bit cmd
            # find them.
            for system in ["system32", "syswow64"] if plan.arch == "win64" else ["system32"]:
                for tool in ("certutil.exe", "fc.exe"):
                    shutil.copy(os.path.join(os.path.dirname(self.driver), tool),
                                os.path.join(self.prefix, "drive_c", "windows", system, tool))
        if plan.download:
            self.unpack_download()
        if plan.file_as_folder:
            folder = os.path.dirname(self.installed_path())
            os.makedirs(os.path.dirname(folder), exist_ok=True)
            with open(folder, "wb") as f:
                f.write(b"a plain file where the folder should be")
        if plan.value_before:
            self.wine(["reg", "add", KEY, "/v", "OEMBackground", "/t", "REG_DWORD", "/d", "1", "/f"]
                      + self.view_flag())
        if plan.remove_key:
            self.wine(["reg", "delete", KEY, "/f"] + self.view_flag())
        if plan.policy:
            self.wine(["reg", "add", POLICY_KEY, "/v", "UseOEMBackground", "/t", "REG_DWORD", "/d", "1", "/f"]
                      + self.view_flag())

    def unpack_download(self):
        """The package as tools/make-dist makes it, unpacked as a user unpacks it, and a
        copy whose executable differs by one byte."""
        made = os.path.join(self.dir, "dist")
        subprocess.run([os.path.join(ROOT, "tools", "make-dist"), self.exe, made], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        package = [n for n in os.listdir(made) if n.endswith(".zip")][0]
        for folder in ("download", "tampered"):
            with zipfile.ZipFile(os.path.join(made, package)) as unpacked:
                unpacked.extractall(windows_to_host(self.prefix, "C:\\" + folder))
        tampered = windows_to_host(self.prefix, r"C:\tampered\Quarvent.exe")
        data = bytearray(open(tampered, "rb").read())
        data[-1] ^= 1
        open(tampered, "wb").write(bytes(data))

    def windows_background(self, name):
        return r"C:\windows\system32\oobe\info\backgrounds" + "\\" + name

    def attributes(self, name):
        """The attributes Wine's attrib lists for a file of the backgrounds folder, as
        letters (A, R, H, S)."""
        _, output = self.wine(["attrib", self.windows_background(name)],
                              loader=loader_for(CMD64) if self.plan.arch == "win64" else "wine")
        text = output.decode("ascii", "replace")
        return set(text.split("C:\\", 1)[0].split()) if "C:\\" in text else set()

    def machine(self):
        """Every file and folder under oobe\info, with its bytes, and the switch: what a
        block that fails must leave as it was."""
        top = os.path.dirname(os.path.dirname(self.installed_path()))
        found = {}
        for folder, folders, names in os.walk(top):
            for name in folders:
                found[os.path.relpath(os.path.join(folder, name), top) + "\\"] = None
            for name in names:
                found[os.path.relpath(os.path.join(folder, name), top)] = open(os.path.join(folder, name), "rb").read()
        return found, self.read_value(self.view_flag()[0] if self.view_flag() else None)

    def view_flag(self):
        return ["/reg:64"] if self.plan.arch == "win64" else []

    def installed_path(self, system="system32"):
        return os.path.join(self.prefix, "drive_c", "windows", system, "oobe", "info", "backgrounds",
                            "backgroundDefault.jpg")

    def wine(self, arguments, timeout=60, loader="wine"):
        """Runs a Wine program of this prefix to its end; returns (exit code, output)."""
        process = self.session.start([loader] + arguments, stdout=subprocess.PIPE, stderr=self.log)
        try:
            output, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failed("'wine {}' did not end within {} s".format(" ".join(arguments), timeout))
        return process.returncode, output

    # --- the dialogs -------------------------------------------------------------
    def driver_call(self, *arguments):
        code, output = self.wine([self.driver] + [str(a) for a in arguments], timeout=60)
        fields = {}
        for line in output.decode("ascii", "replace").splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                fields[key.strip()] = value.strip()
        return code, fields

    def error_description(self, error, ansi):
        """The system's words for an error, as the program shows them: without the line end."""
        _, fields = self.driver_call("error", error)
        if ansi:
            return bytes.fromhex(fields.get("description", "")).rstrip(b"\r\n ")
        text = bytes.fromhex(fields.get("description_w", "")).decode("utf-16-le")
        return text.rstrip("\r\n ").encode("utf-16-le")

    def check_dialog(self, step, shown):
        def differ(what, want, got):
            if want == got:
                return
            if isinstance(want, bytes) and isinstance(got, bytes):
                at = next((i for i in range(min(len(want), len(got))) if want[i] != got[i]),
                          min(len(want), len(got)))
                codec = "cp936" if self.plan.locale == CHINESE else "utf-16-le"
                self.problems.append("{}: {} differs at byte {}: expected {!r}, shown {!r}\n"
                                     "       expected as text: {}\n       shown as text:    {}".format(
                                         step.name, what, at, want[max(0, at - 8):at + 16], got[max(0, at - 8):at + 16],
                                         want.decode(codec, "replace"), got.decode(codec, "replace")))
            else:
                self.problems.append("{}: {} expected {!r}, shown {!r}".format(step.name, what, want, got))

        expected = step.shows
        kind = "open" if isinstance(expected, OpenDialog) else "message"
        if shown.get("kind") != kind:
            raise Failed("{}: expected the {} dialog, saw a {} dialog saying {!r}".format(
                step.name, kind, shown.get("kind"),
                bytes.fromhex(shown.get("text_w", "")).decode("utf-16-le", "replace")))
        # Under zh_CN, the code page 936 bytes the ANSI forms read back; elsewhere the
        # UTF-16 of the same characters, which the W forms read back.
        ansi = self.plan.locale == CHINESE

        def read(name):
            return bytes.fromhex(shown.get(name if ansi else name + "_w", ""))

        def want(text):
            return text if ansi else text.decode("cp936").encode("utf-16-le")

        if isinstance(expected, OpenDialog):
            if ansi:  # the dialog's title is Wine's own, in the locale's language
                differ("title", expected.title, read("title"))
            filters = [bytes.fromhex(v) for k, v in sorted(shown.items())
                       if re.fullmatch(r"filter\d+" + ("" if ansi else "_w"), k)]
            differ("filters", [want(f) for f in expected.filters], filters)
            differ("selected filter", expected.filter_selected, int(shown.get("filter_selected", -1)))
            differ("file name", want(expected.name), read("name"))
            return
        differ("title", want(CAPTION), read("title"))
        text = want(expected.text)
        if expected.error is not None:
            description = self.error_description(expected.error, ansi)
            if not description:
                self.problems.append("{}: Wine has no description of error {}".format(step.name, expected.error))
            text += want(b"\r\n\r\n") + description
        differ("text", text, read("text"))
        buttons = [int(b) for b in shown.get("buttons", "").split(",") if b]
        differ("buttons", expected.buttons, buttons)
        differ("icon", expected.icon, shown.get("icon"))

    def screenshot(self, run, index, step_name):
        os.makedirs(SHOTS, exist_ok=True)
        name = "{}-{}{}-{}.png".format(self.plan.name, "run{}-".format(run) if len(self.plan.runs) > 1 else "",
                                       index, step_name.replace(" ", "-"))
        path = os.path.join(SHOTS, name)
        subprocess.run(["import", "-display", self.session.env["DISPLAY"], "-window", "root", path],
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def walk(self, run, steps, skip=None):
        """One run of the program, dialog by dialog; returns its exit code. skip: the
        process id of another run whose dialogs are left alone."""
        # Started in C:\ of the prefix, so the open dialog begins there.
        program = self.session.start(["wine", self.program], stdout=subprocess.DEVNULL, stderr=self.log,
                                     cwd=os.path.join(self.prefix, "drive_c"))
        driver = (lambda *a: self.driver_call("--skip", skip, *a)) if skip else self.driver_call
        try:
            return self.walk_steps(run, steps, program, driver)
        finally:
            if program.poll() is None:  # ended by its id, whatever failed
                program.kill()
                program.wait(timeout=PROGRAM_END_S)

    def walk_steps(self, run, steps, program, driver):
        watcher = None
        for index, step in enumerate(steps, 1):
            if step.action == "end when made":
                if watcher is None:
                    watcher = self.start_watching(program, step.argument)
                watcher.join(timeout=MADE_WAIT_S + PROGRAM_END_S)
                if watcher.failure:
                    raise watcher.failure
                return None
            wait = FIRST_WAIT_MS if index == 1 else STEP_WAIT_MS
            code, shown = driver("wait", wait)
            if code != 0:
                raise Failed("{}: no dialog came within {} s (program {})".format(
                    step.name, wait // 1000,
                    "running" if program.poll() is None else "ended with %s" % program.returncode))
            self.ticks[step.name] = int(shown.get("tick", "0"))
            if index == 1:
                self.program_ids.append(int(shown.get("process", "0")))
                self.desktop_id = int(shown.get("desktop_process", "0"))
            time.sleep(0.5)  # let the whole dialog paint before the picture is taken
            self.screenshot(run, index, step.name)
            self.check_dialog(step, shown)
            self.answering(index, step)
            if run == len(self.plan.runs) and self.plan.hold and step.action == "choose":
                self.start_hold()
            if run == 1 and self.plan.second_at == index and driver == self.driver_call:
                self.run_second(int(shown.get("process", "0")))
            # A run to be ended at a file it makes is watched before this answer lets it
            # go on: it may make that file, copy and rename it before the driver returns.
            if index < len(steps) and steps[index].action == "end when made":
                watcher = self.start_watching(program, steps[index].argument)
            code, _ = driver(step.action, step.argument, STEP_WAIT_MS)
            if code != 0 and not (watcher and not watcher.is_alive() and not watcher.failure):
                raise Failed("{}: '{} {}' did not close the dialog".format(step.name, step.action, step.argument))
        try:
            program.wait(timeout=PROGRAM_END_S)
        except subprocess.TimeoutExpired:
            code, shown = self.driver_call("wait", 100)
            raise Failed("the program did not end within {} s after the last step{}".format(
                PROGRAM_END_S, "; a dialog is still open: %s" % shown if code == 0 else ""))
        return program.returncode

    def start_hold(self):
        """Another program opens a file of the backgrounds folder as a virus scanner
        or a viewer does, and holds it for a while; when it waits for no file, it
        holds it before the picture is chosen."""
        wait, held, milliseconds = self.plan.hold
        def where(name):
            return name if ":" in name else self.windows_background(name)
        self.holder = self.session.start(["wine", self.driver, "hold-first" if self.plan.hold_first else "hold",
                                          where(wait or held), where(held), str(milliseconds),
                                          str(self.plan.hold_share)],
                                         stdout=subprocess.PIPE, stderr=self.log)
        self.holder_output = b""
        if wait is None or self.plan.hold_first:
            line = self.holder.stdout.readline()
            self.holder_output = line
            if b"held" not in line:
                raise Failed("the holder did not hold {}: {!r}".format(held, line))

    def end_hold(self):
        """The holder's report, and its end, by its id."""
        holder = getattr(self, "holder", None)
        if holder is None:
            return
        if self.plan.hold[2] > STEP_WAIT_MS:  # held for good: the run is over, let go now
            holder.kill()
        try:
            output, _ = holder.communicate(timeout=self.plan.hold[2] / 1000 + 40)
        except subprocess.TimeoutExpired:
            holder.kill()
            output, _ = holder.communicate(timeout=30)
        output = self.holder_output + output
        if self.plan.hold[0] is not None and b"held" not in output:
            self.problems.append("the holder never held {}: {!r}".format(self.plan.hold[1], output))
        held = re.search(rb"seen tick=(\d+)" if self.plan.hold_first else rb"held tick=(\d+)", output)
        if self.plan.failure_within_s is not None:
            shown = self.ticks.get("failure")
            if not held or shown is None:
                self.problems.append("the hold's start or the failure box was not seen: {!r}".format(output))
            elif (shown - int(held.group(1))) / 1000 > self.plan.failure_within_s:
                self.problems.append("the failure box showed {:.1f} s after the hold began, more than {} s".format(
                    (shown - int(held.group(1))) / 1000, self.plan.failure_within_s))

    def run_second(self, first_id):
        """A second Quarvent while the first shows a dialog, moved out of its way."""
        self.driver_call("move", 0, 0)
        exit_code = self.walk(1, self.plan.second, skip=first_id)
        if exit_code != 1:
            self.problems.append("the second Quarvent: exit code {}, expected 1".format(exit_code))

    def answering(self, index, step):
        """Called while the program waits in a step's dialog, just before it is answered;
        for tools that read the log."""

    def start_watching(self, program, name):
        """end_when_made in a thread of its own, which keeps what failed in .failure."""
        def watch():
            try:
                self.end_when_made(program, name)
            except Failed as failure:
                watcher.failure = failure
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.failure = None
        watcher.start()
        return watcher

    def end_when_made(self, program, name):
        """Ends the program's own process, by its id, the moment it makes that file in
        the backgrounds folder, and leaves wineserver running, so that what the
        program did stays as a real Windows would keep it. The wine started for it
        becomes the program's process (the script execs the loader, the loader the
        program); any process of its own that it started is ended with it."""
        made = os.path.join(os.path.dirname(self.installed_path()), name)
        deadline = time.time() + MADE_WAIT_S
        while not os.path.exists(made) and time.time() < deadline and program.poll() is None:
            time.sleep(0.001)
        if not os.path.exists(made):
            raise Failed("the program did not make {} within {} s".format(name, MADE_WAIT_S))
        children = [int(p) for p in os.listdir("/proc") if p.isdigit() and self.parent_of(int(p)) == program.pid]
        for pid in [program.pid] + children:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        program.wait(timeout=PROGRAM_END_S)
        self.ended_runs += 1

    @staticmethod
    def parent_of(pid):
        try:
            with open("/proc/{}/stat".format(pid)) as stat:
                return int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            return None

    def logon_screen_shows(self):
        """What Windows 7's logon screen would show: with the switch or the policy on,
        the table's picture for the screen's shape when it is there, else
        backgroundDefault.jpg; Windows' own when that picture is missing or too large,
        or with both off."""
        view = "/reg:64" if self.plan.arch == "win64" else None
        if self.read_value(view) != ("REG_DWORD", "0x1") and \
                self.read_value(view, POLICY_KEY, "UseOEMBackground") != ("REG_DWORD", "0x1"):
            return "Windows' own"
        folder = os.path.dirname(self.installed_path())
        names = {name.lower(): name for name in os.listdir(folder)} if os.path.isdir(folder) else {}
        chosen = shape_file(*self.plan.screen, set(names))
        path = os.path.join(folder, names[chosen.lower()]) if chosen else self.installed_path()
        shown = open(path, "rb").read() if os.path.isfile(path) else None
        return shown if shown is not None and len(shown) <= LOGON_LARGEST else "Windows' own"

    # --- the outcome -------------------------------------------------------------
    def read_value(self, view=None, key=KEY, name="OEMBackground"):
        flag = [view] if view else []
        code, output = self.wine(["reg", "query", key, "/v", name] + flag)
        match = re.search(name.encode() + rb"\s+(REG_\w+)\s+(\S+)", output)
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
        marks = sorted(n for n in os.listdir(folder) if n.endswith(".loaded")) if self.plan.planted else []
        if marks:
            self.problems.append("DLLs planted beside the program were loaded: {}".format(marks))

    def check_outcome(self, exit_code):
        plan = self.plan
        if exit_code != plan.exit:
            self.problems.append("exit code: expected {}, got {}".format(plan.exit, exit_code))

        value = self.read_value("/reg:64" if plan.arch == "win64" else None)
        want = ("REG_DWORD", "0x1") if plan.value == 1 else None
        if value != want:
            self.problems.append("OEMBackground: expected {}, found {}".format(want, value))
        if plan.arch == "win64" and self.read_value("/reg:32") is not None:
            self.problems.append("OEMBackground was written to the 32-bit registry view")

        installed = self.installed_path()
        self.check_installed(plan.earlier if plan.keeps_earlier else
                             plan.files[plan.installed] if plan.installed else None)
        # Done is true: the logon screen, as Windows 7 reads the folder, shows the new picture.
        if plan.runs and exit_code == 0 and plan.value == 1 and plan.installed and not plan.keeps_earlier:
            want = plan.files[plan.installed]
            want = want if len(want) <= LOGON_LARGEST else "Windows' own"
            shown = self.logon_screen_shows()
            if shown != want:
                self.problems.append("the run said done, yet the logon screen shows {} instead of {}".format(
                    "Windows' own" if shown == "Windows' own" else "%d other bytes" % len(shown),
                    "Windows' own" if want == "Windows' own" else "the new picture"))
        if plan.arch == "win64" and os.path.exists(self.installed_path("syswow64")):
            self.problems.append("the picture was written to syswow64")
        folder = os.path.dirname(installed)
        kept_folder = os.path.join(folder, KEPT)
        kept = {n: open(os.path.join(kept_folder, n), "rb").read() for n in os.listdir(kept_folder)} \
            if os.path.isdir(kept_folder) else None
        if kept is not None:
            kept.pop(RECORD, None)
        if plan.kept is not None and kept != plan.kept:
            self.problems.append("the kept folder holds {}, expected {}".format(
                None if kept is None else {n: len(d) for n, d in kept.items()},
                {n: len(d) for n, d in plan.kept.items()}))
        # Pictures for particular screen sizes are moved into the kept folder; every
        # other file stays where it was.
        beside = {n: d for n, d in plan.beside.items() if not re.fullmatch(r"background\d+x\d+\.jpg", n, re.I)}
        for name, data in beside.items():
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or open(path, "rb").read() != data:
                self.problems.append("{} beside the picture was not left as it was".format(name))
        # The README's deployment block keeps a maker's pictures in a folder of its own.
        ours = ["backgroundDefault.jpg", KEPT] + ([ADMINISTRATORS_KEPT] if plan.scripts else []) + list(plan.shapes_after)
        leftovers = [n for n in os.listdir(folder) if n not in ours + list(beside)] \
            if os.path.isdir(folder) else []
        if leftovers:
            self.problems.append("left in the backgrounds folder: {}".format(leftovers))
        if kept is not None and any(n.lower().endswith(".new") for n in kept):
            self.problems.append("left in the kept folder: {}".format(sorted(kept)))
        # Every picture the machine had stays, byte for byte, somewhere under oobe\info.
        now = set()
        for top, _, names in os.walk(os.path.dirname(folder)):
            now.update(open(os.path.join(top, n), "rb").read() for n in names)
        put_back = [item for files in plan.put_back.values() for item in files.items()]
        lost = [n for n, data in [("backgroundDefault.jpg", plan.earlier)] + list(plan.beside.items()) + put_back
                if data is not None and data not in now]
        if lost:
            self.problems.append("lost: {}".format(lost))

        self.check_started(plan.started)

    def check_started(self, want):
        subprocess.run(["wineserver", "-w"], env=self.session.env, timeout=30)  # every Wine process is done
        self.log.flush()
        log = open(self.log.name, "rb").read().decode("utf-8", "replace")
        opened = open(self.opened_path).read().split() if os.path.exists(self.opened_path) else []
        locked = 'Calling L"LockWorkStation"' in log
        # With +pid, each trace line begins with the Windows id of the process that wrote it.
        runs = [(int(pid, 16),) + tuple(rest) for pid, *rest in re.findall(
            r'^([0-9a-f]+):[0-9a-f]+:trace:exec:SHELL_execute mask=\S+ hwnd=\S+ verb=(\S+) file=L"(.*?)" '
            r'parm=(\S+) dir=(\S+) show=(\S+)', log, re.M)]
        if want == "lock":
            if not locked:
                self.problems.append("the workstation was not locked")
            lock_runs = [r[1:] for r in runs if r[2].lower().endswith("rundll32.exe")]
            want_run = ("(null)", r"C:\\windows\\system32\\rundll32.exe", 'L"user32.dll,LockWorkStation"',
                        "(null)", "0x00000001")
            if lock_runs != [want_run] * (len(self.plan.runs) - self.ended_runs):
                self.problems.append("rundll32 started as {}, expected {}".format(lock_runs, [want_run]))
            askers = {r[0] for r in runs if r[2].lower().endswith("rundll32.exe")}
            if not askers <= set(self.program_ids):
                self.problems.append("rundll32 was started by {}, not by the program ({})".format(
                    sorted(askers), self.program_ids))
            if opened:
                self.problems.append("a web page was opened too: {}".format(opened))
        elif want == "site":
            if opened != [SITE]:
                self.problems.append("web page opened: expected [{}], got {}".format(SITE, opened))
            site_runs = [r for r in runs if r[2] == SITE]
            if not site_runs or any(r[5] != "0x00000003" for r in site_runs):
                self.problems.append("the site was not opened maximized: {}".format(site_runs))
            # The desktop's Explorer must ask for it: the program's own ShellExecuteA
            # would hand the browser its administrator rights.
            askers = sorted({r[0] for r in site_runs})
            if askers != [self.desktop_id] or set(askers) & set(self.program_ids):
                self.problems.append("the site was asked for by process {}, not by Explorer ({}); the program "
                                     "was {}".format(askers, self.desktop_id, self.program_ids))
            if locked:
                self.problems.append("the workstation was locked after Yes")
        else:
            if locked or opened:
                self.problems.append("something was started: lock={}, opened={}".format(locked, opened))

    def show_in_explorer(self):
        """Opens the program's folder in Wine's Explorer and looks for the icon's sun,
        a colour that Wine's own icons do not have, on the screen."""
        self.session.start(["wine", "explorer", self.plan.program_folder], stdout=subprocess.DEVNULL,
                           stderr=self.log)
        deadline = time.time() + FIRST_WAIT_MS / 1000
        sun = 0
        while time.time() < deadline and sun < ICON_SUN_PIXELS:
            time.sleep(2)
            shot = self.screenshot(1, 1, "explorer")
            count = subprocess.run(["convert", shot, "-fuzz", "12%", "-fill", "black", "+opaque", ICON_SUN,
                                    "-fill", "white", "-opaque", ICON_SUN, "-format", "%[fx:mean*w*h]", "info:"],
                                   capture_output=True, text=True, timeout=30).stdout.strip()
            sun = float(count or 0)
        if sun < ICON_SUN_PIXELS:
            self.problems.append("Explorer does not show the program's icon: {:.0f} pixels of its sun".format(sun))

    def run(self):
        started = time.time()
        try:
            self.prepare()
            if self.plan.explorer:
                self.show_in_explorer()
                return self.finish(started)
            if self.plan.scripts:
                self.run_scripts()
            if not self.plan.runs:
                self.check_outcome(0)
                return self.finish(started)
            ends = any(step.action == "end when made" for steps in self.plan.runs for step in steps)
            shown_before = self.logon_screen_shows() if ends else None
            for number, steps in enumerate(self.plan.runs[:-1], 1):  # one after another, on one machine
                self.do_by_hand(number)
                exit_code = self.walk(number, steps)
                if exit_code is None:  # ended part way: the logon screen shows what it showed, or the new picture
                    chosen = [self.plan.files[s.argument] for s in steps if s.action == "choose"]
                    if self.logon_screen_shows() not in [shown_before] + chosen:
                        self.problems.append("run {} ended part way: the logon screen shows neither what it "
                                             "showed before nor the new picture".format(number))
                    continue
                if exit_code != 0:
                    self.problems.append("run {}: exit code {}".format(number, exit_code))
                self.check_installed(self.plan.files[self.plan.installed_between[number - 1]],
                                     " after run {}".format(number))
            self.do_by_hand(len(self.plan.runs))
            exit_code = self.walk(len(self.plan.runs), self.plan.runs[-1])
            self.end_hold()
            self.check_outcome(exit_code)
        except (Failed, SessionError) as failure:
            self.problems.append(str(failure))
        except Exception as failure:  # a fault of the harness is reported, not hidden
            self.problems.append("harness error: {!r}".format(failure))
        return self.finish(started)

    def do_by_hand(self, run):
        """What an administrator types before this run, as Explorer or cmd would do it."""
        for number, (cmd, line) in enumerate(self.plan.by_hand.get(run, []), 1):
            # In a .cmd file of its own, so that its quotes reach cmd as typed.
            script = r"C:\by hand {} {}.cmd".format(run, number)
            with open(windows_to_host(self.prefix, script), "w", newline="\r\n") as out:
                out.write(line + "\n")
            code, output = self.wine([cmd, "/c", script], timeout=60, loader=loader_for(cmd))
            if code != 0:
                raise Failed("by hand before run {}: '{}' failed ({}): {!r}".format(run, line, code, output))

    def run_scripts(self):
        """The README's blocks, saved as a .cmd file and run as an administrator's agent
        runs them; what they print must show what the plan says."""
        printed = ""
        folder = os.path.dirname(self.installed_path())
        for number, (cmd, first_line, replacements, *want) in enumerate(self.plan.scripts, 1):
            # The deployment's own blocks say with their exit code whether they did it;
            # the others end with whatever their last query found.
            want_exit = want[0] if want else 0 if first_line in (DEPLOY, POLICY_BLOCK) else None
            for name, data in self.plan.put_back.get(number, {}).items():
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(data)
            lines = readme_block(first_line).splitlines()
            for start, line in replacements.items():
                lines = [line if old.startswith(start) else old for old in lines]
            script = windows_to_host(self.prefix, r"C:\script{}.cmd".format(number))
            with open(script, "w", newline="\r\n") as out:
                out.write("\n".join(lines) + "\n")
            before = self.machine() if want_exit else None
            code, output = self.wine([cmd, "/c", r"C:\script{}.cmd".format(number)], timeout=120,
                                     loader=loader_for(cmd))
            text = output.decode("ascii", "replace")
            printed += text
            what = "the block beginning {!r} (script {}, {})".format(first_line, number, os.path.basename(cmd))
            if want_exit is not None and code != want_exit:
                self.problems.append("{} ended with exit code {}, expected {}: {!r}".format(what, code, want_exit, text))
            if want_exit:
                said = [line for line in text.splitlines() if line.strip()]
                if len(said) != 1 or not said[0].startswith("Quarvent deployment failed (exit code {})".format(want_exit)):
                    self.problems.append("{} failed without saying so in one line: {!r}".format(what, text))
                after = self.machine()
                if after != before:
                    changed = sorted(set(before[0]) ^ set(after[0]) | {n for n in set(before[0]) & set(after[0])
                                                                         if before[0][n] != after[0][n]})
                    self.problems.append("{} failed, yet changed the machine: {}{}".format(
                        what, changed, "; the switch was {}, is {}".format(before[1], after[1])
                        if before[1] != after[1] else ""))
        for pattern in self.plan.script_output:
            if not re.search(pattern, printed):
                self.problems.append("the README's blocks did not print /{}/: {!r}".format(pattern, printed))
        for pattern in self.plan.script_never:
            if re.search(pattern, printed):
                self.problems.append("the README's blocks printed /{}/: {!r}".format(pattern, printed))
        if self.plan.download:
            with open(windows_to_host(self.prefix, r"C:\download\SHA256SUMS.txt"), encoding="ascii",
                      newline="") as listing:
                sums = listing.read()
            listed = re.search(r"^([0-9a-f]{64})  Quarvent\.exe\r$", sums, re.M)
            printed_sum = re.search(r"SHA-256 (\S+)", printed)
            if not listed or not printed_sum or printed_sum.group(1).lower() != listed.group(1):
                self.problems.append("the download check printed {} where SHA256SUMS.txt lists {}".format(
                    printed_sum and printed_sum.group(1), listed and listed.group(1)))
        if self.plan.value == 1 and self.plan.installed:
            shape = shape_file(*self.plan.screen, {name.lower() for name in self.plan.shapes_after})
            want = self.plan.shapes_after[shape] if shape else self.plan.files[self.plan.installed]
            if self.logon_screen_shows() != want:
                self.problems.append("the logon screen does not show the picture the README's block deployed{}".format(
                    " for the screen's shape, " + shape if shape else ""))
        self.check_deployment()

    def check_deployment(self):
        """What the deployment block leaves: its own folder, the pictures for screen
        shapes, the policy, and no attribute that stops the next copy."""
        plan = self.plan
        folder = os.path.dirname(self.installed_path())
        kept_folder = os.path.join(folder, ADMINISTRATORS_KEPT)
        if plan.administrators_kept is not None:
            kept = {n: open(os.path.join(kept_folder, n), "rb").read() for n in os.listdir(kept_folder)} \
                if os.path.isdir(kept_folder) else {}
            kept.pop(DEPLOYED_RECORD, None)
            if kept != plan.administrators_kept:
                self.problems.append("'{}' holds {}, expected {}".format(
                    ADMINISTRATORS_KEPT, {n: len(d) for n, d in sorted(kept.items())},
                    {n: len(d) for n, d in sorted(plan.administrators_kept.items())}))
        shapes = {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)
                  if re.fullmatch(r"background\d+x\d+\.jpg", n, re.I)} if os.path.isdir(folder) else {}
        if shapes != plan.shapes_after:
            self.problems.append("the backgrounds folder holds the pictures for shapes {}, expected {}".format(
                {n: len(d) for n, d in sorted(shapes.items())}, {n: len(d) for n, d in sorted(plan.shapes_after.items())}))
        for name in (["backgroundDefault.jpg"] if plan.value == 1 else []) + sorted(shapes):
            left = self.attributes(name) & {"R", "H", "S"}
            if left:
                self.problems.append("{} keeps the attributes {}".format(name, sorted(left)))
        if plan.policy_after is not None:
            value = self.read_value(self.view_flag()[0] if self.view_flag() else None, POLICY_KEY, "UseOEMBackground")
            if value != ("REG_DWORD", hex(plan.policy_after)):
                self.problems.append("UseOEMBackground: expected {}, found {}".format(plan.policy_after, value))

    def finish(self, started):
        if hasattr(self, "program"):
            self.check_planted()  # also when a planted DLL broke the run
        try:
            if hasattr(self, "session"):
                self.session.end()
        except Exception as failure:
            self.problems.append("could not end the scenario's processes: {!r}".format(failure))
        if hasattr(self, "log"):
            self.log.close()
        if self.plan.must_fail:
            caught = [p for p in self.problems if re.search(self.plan.must_fail, p)]
            others = [p for p in self.problems if p not in caught]
            self.problems = others + ([] if caught else
                                      ["the wrong expectation was not reported as /{}/".format(self.plan.must_fail)])
        if not self.problems:
            shutil.rmtree(self.dir, ignore_errors=True)
        return self.plan.name, self.problems, time.time() - started


def template_stamp():
    """What a prepared prefix depends on: Wine's version and how the prefix is made."""
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=60).stdout.strip()
    with open(os.path.join(ROOT, "tools", "wine_session.py"), "rb") as source:
        return "{} {}".format(wine, hashlib.sha256(source.read()).hexdigest())


def make_template(arch):
    """The prefix each scenario of arch copies, made once and kept in build/e2e for the
    next run while Wine and the way it is made stay the same."""
    path = os.path.join(WORK, "template-" + arch)
    stamp_path = path + ".stamp"
    stamp = template_stamp()
    if os.path.isdir(path) and os.path.isfile(stamp_path) and open(stamp_path).read() == stamp:
        return path, False
    shutil.rmtree(path, ignore_errors=True)
    make_prefix(path, arch)
    with open(stamp_path, "w") as out:
        out.write(stamp)
    return path, True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("driver")
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--list", action="store_true", help="prints the scenarios' names")
    parser.add_argument("--jobs", type=int, default=max(2, min(6, (os.cpu_count() or 2))))
    args = parser.parse_args()
    if args.list:
        print("\n".join(s.name for s in SCENARIOS))
        return 0
    exe, driver = os.path.abspath(args.exe), os.path.abspath(args.driver)
    unknown = [name for name in args.only or [] if name not in {s.name for s in SCENARIOS}]
    if unknown:
        print("e2e: no scenario is named {}; the names are:\n  {}".format(
            ", ".join(unknown), "\n  ".join(s.name for s in SCENARIOS)))
        return 2
    scenarios = [s for s in SCENARIOS if not args.only or s.name in args.only]

    os.makedirs(WORK, exist_ok=True)
    # What an earlier run left of the scenarios about to run: with --only, those
    # named only, so that the others' screenshots and logs stay.
    def about_to_run(entry):
        return any(entry == s.name or entry.startswith(s.name + "-") for s in scenarios)
    for shot in os.listdir(SHOTS) if os.path.isdir(SHOTS) else []:
        if about_to_run(shot):
            os.remove(os.path.join(SHOTS, shot))
    for leftover in os.listdir(WORK):
        if about_to_run(leftover):
            shutil.rmtree(os.path.join(WORK, leftover), ignore_errors=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    arches = sorted({s.arch for s in scenarios})
    print("e2e: {} scenario{}; the Wine prefixes ({}) made once, about 40 s, then kept".format(
        len(scenarios), "" if len(scenarios) == 1 else "s", ", ".join(arches)))
    sys.stdout.flush()
    with concurrent.futures.ThreadPoolExecutor(len(arches)) as pool:
        made = dict(zip(arches, pool.map(make_template, arches)))
    templates = {arch: path for arch, (path, _) in made.items()}
    fresh = [arch for arch, (_, new) in made.items() if new]
    print("e2e: prefixes {}".format("made: " + ", ".join(fresh) if fresh else "kept from an earlier run"))
    sys.stdout.flush()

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
    print("e2e: {} passed, {} failed".format(passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
