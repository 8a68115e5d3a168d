"""One Wine session, as the end-to-end tests and the benchmark use it: a prefix
made as Windows 7 is, a Wine environment for it in a locale (zh_CN.UTF-8 unless
told otherwise, so that Wine's ANSI code page is 936; en_US.UTF-8 gives 1252 and
zh_TW.UTF-8 950), its own Xvfb screen, checked to have started, and an end that
stops the prefix's Wine processes and every process the session started, by its
id."""
import os
import select
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOCALE = "zh_CN.UTF-8"
# Keeps wineboot from asking for Mono and Gecko.
OVERRIDES = "mscoree,mshtml="
SCREEN_START_S = 10
PREFIX_START_S = 240
# The logon background key, which Windows 7 has and a fresh prefix lacks.
BACKGROUND_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Authentication\LogonUI\Background"


class SessionError(Exception):
    pass


def make_prefix(path, arch):
    """A fresh prefix at path, 32-bit (win32) or 64-bit (win64), set up as Windows 7 is:
    it reports version 6.1, the logon background key is present and so is the
    folder oobe under the system directory (on 64-bit Windows, in both views), and
    .exe files are programs."""
    env = dict(os.environ, LANG=LOCALE, LC_ALL=LOCALE, WINEPREFIX=os.path.abspath(path), WINEARCH=arch,
               WINEDEBUG="-all", WINEDLLOVERRIDES=OVERRIDES)
    env.pop("DISPLAY", None)
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 timeout=PREFIX_START_S)
    os.makedirs(path, exist_ok=True)
    subprocess.run(["wineboot", "-i"], check=True, **quiet)
    subprocess.run(["wine", "winecfg", "-v", "win7"], check=True, **quiet)
    subprocess.run(["wine", "reg", "add", BACKGROUND_KEY, "/f"] + (["/reg:64"] if arch == "win64" else []),
                   check=True, **quiet)
    # Windows files .exe under exefile, whose icon is the program's own; Wine leaves
    # .exe out, and its Explorer then shows every program with a blank page.
    subprocess.run(["wine", "reg", "add", r"HKCR\.exe", "/ve", "/d", "exefile", "/f"], check=True, **quiet)
    for system in ["system32", "syswow64"] if arch == "win64" else ["system32"]:
        os.makedirs(os.path.join(path, "drive_c", "windows", system, "oobe"), exist_ok=True)
    subprocess.run(["wineserver", "-w"], check=True, **quiet)


class WineSession:
    def __init__(self, prefix, arch="win32", debug="-all", overrides=None, path_first=None, locale=LOCALE):
        self.prefix = prefix
        self.arch = arch
        self.processes = []
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG=debug, LANG=locale,
                        LC_ALL=locale, WINEDLLOVERRIDES=OVERRIDES + (";" + overrides if overrides else ""))
        self.env.pop("WAYLAND_DISPLAY", None)
        if path_first:
            self.env["PATH"] = path_first + os.pathsep + self.env.get("PATH", "")

    def start_screen(self, width, height):
        """Starts an Xvfb screen of that size for this session and waits until it is up."""
        read_end, write_end = os.pipe()
        xvfb = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                           "{}x{}x24".format(width, height), "-nolisten", "tcp"],
                          pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            ready, _, _ = select.select([numbers], [], [], SCREEN_START_S)
            number = numbers.readline().strip() if ready else ""
        if not number or xvfb.poll() is not None:
            raise SessionError("Xvfb did not start within {} s".format(SCREEN_START_S))
        self.env["DISPLAY"] = ":" + number

    def start(self, arguments, **options):
        """Starts a process in this session's environment; the session ends it."""
        options.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(arguments, env=self.env, **options)
        self.processes.append(process)
        return process

    def end(self):
        """Ends the prefix's Wine processes, then every process this session started."""
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        finally:
            for process in self.processes:
                if process.poll() is None:
                    process.kill()
                    process.wait(timeout=10)
