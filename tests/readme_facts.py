#!/usr/bin/env python3
"""The READMEs hold to the program: the facts README.md and the package's README.txt
give that come from the code (the key and value of the switch, the policy's, the
size limit, the names under the backgrounds folder, the exit codes, every text of
the program they quote) are read from the sources and compared; a fact that differs
fails, named with what each side says. The deployment blocks of the two READMEs are
the same lines.

    readme_facts.py [SOURCE_ROOT]
"""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import program_rules  # noqa: E402


def source(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as text:
        return text.read()


def wide_strings(path, macros_from=None):
    """Every `const WCHAR Name[] = TEXT("...") TEXT("...");` of a source, by name; a
    piece `TEXT(MACRO)` is the string that macro is defined as in the header given."""
    macros = dict(re.findall(r'#define (\w+) "([^"]*)"', source(macros_from))) if macros_from else {}
    found = {}
    code = re.sub(r"TEXT\((\w+)\)", lambda piece: 'TEXT("{}")'.format(macros[piece.group(1)]) if piece.group(1) in macros else piece.group(0), source(path))
    for name, pieces in re.findall(r'const WCHAR (\w+)\[\] =\s*((?:TEXT\("(?:[^"\\]|\\.)*"\)\s*)+);', code):
        text = "".join(re.findall(r'TEXT\("((?:[^"\\]|\\.)*)"\)', pieces))
        found[name] = text.replace("\\r", "\r").replace("\\n", "\n").replace("\\\\", "\\")
    return found


def number_words(n):
    """n in words, English and Chinese (a count of pictures: 两 for 2), digits past ten."""
    english = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]
    chinese = ["零", "一", "两", "三", "四", "五", "六", "七", "八", "九", "十"]
    return (english[n], chinese[n]) if n < len(english) else (str(n), str(n))


def kept_sentences(kept):
    """What the READMEs say that depends on how many earlier pictures Quarvent keeps, as
    they must say it at that number: the pictures kept, the way back, what a note
    that cannot be read costs, and the 64-bit steps. With more than one kept, each
    also says how to tell the latest: the names are only the first free ones, and
    Quarvent writes each copy when it replaces the picture, so the latest has the
    newest Date modified."""
    en, zh = number_words(kept)
    if kept == 1:
        return {
            "README.md": [
                ("the pictures kept", "- **the one picture before**: of the pictures Quarvent itself installed, the one\n"
                                      "  the last install replaced, as `previous picture.jpg` or with a number\n"
                                      "  (`previous picture (2).jpg`). The one before that is removed"),
                ("the way back", "**To go one picture back**, run Quarvent and choose the `previous picture` file\n"
                                 "in that folder."),
                ("the removal", "Quarvent's own has taken its place as the one before."),
                ("the note that cannot be read", "would have told as its own: the installed one and the one before."),
                ("the 64-bit steps", "2. Right-click `previous picture.jpg` (or `backgroundDefault.jpg`), choose Copy,"),
            ],
            "README.txt": [
                ("the pictures kept", "只保留上一张（“previous picture.jpg”或带编号的同名文件）"),
                ("the way back", "想回到上一张图片：运行 Quarvent，选择该文件夹中的“previous picture.jpg”。"),
                ("the note that cannot be read", "它自己的图片：已安装的那张和上一张。"),
                ("the 64-bit steps", "2. 右键单击“previous picture.jpg”（或 backgroundDefault.jpg），选择“复制”，"),
            ],
        }
    return {
        "README.md": [
            ("the pictures kept", "- **the {} pictures before**: of the pictures Quarvent itself installed, the ones\n"
                                  "  the last {} installs replaced, each as `previous picture.jpg` or with a number\n"
                                  "  (`previous picture (2).jpg`). The numbers are only the first free names: the\n"
                                  "  latest is the one with the newest Date modified. The one before them is removed"
                                  .format(en, en)),
            ("the way back", "**To go back**, run Quarvent and choose a `previous picture` file in that folder:\n"
                             "the one with the newest Date modified is the picture the last install replaced."),
            ("the removal", "Quarvent's own have taken its place among the {} before.".format(en)),
            ("the note that cannot be read", "would have told as its own: the installed one and the {} before.".format(en)),
            ("the 64-bit steps", "2. Right-click the `previous picture` file you want (the latest has the newest Date\n"
                                 "   modified), or `backgroundDefault.jpg`, choose Copy,"),
        ],
        "README.txt": [
            ("the pictures kept", "只保留最近的{}张（“previous picture.jpg”或带编号的同名文件；编号只是空闲的名字，"
                                  "修改日期最新的是最近被替换的那张）".format(zh)),
            ("the way back", "想回到以前的图片：运行 Quarvent，选择该文件夹中的“previous picture”文件（修改日期"
                             "最新的是上一张）。"),
            ("the note that cannot be read", "它自己的图片：已安装的那张和之前的{}张。".format(zh)),
            ("the 64-bit steps", "2. 右键单击想要的“previous picture”文件（修改日期最新的是上一张；或"
                                 " backgroundDefault.jpg），选择“复制”，"),
        ],
    }


def flowing(text):
    """Text with its line breaks and indents as spaces, which a reflowed paragraph keeps."""
    return re.sub(r"\s+", " ", text)


def main():
    texts = wide_strings("src/texts_and_settings.cpp")
    places = wide_strings("src/picture_places.cpp", "src/picture_places.h")
    limit = str(program_rules.constant("picture_places.h", "MaxPictureBytes", ROOT))
    # What the logon screen reads, from the header the stand-in's and the harness's
    # models read: the names for screen shapes and the largest picture it shows.
    logon = source("src/logon_screen_reads.h")
    shape_names = set(re.findall(r'SHAPE\("(background\d+x\d+\.jpg)", \d+\)', logon))
    largest = re.search(r"LogonScreenLargestPicture = (\d+);", logon).group(1)
    shown_limits = {largest, str(int(largest) + 1)}
    exits = sorted(set(re.findall(r"ExitProcess\((\d+)\)", source("src/setup_run.cpp"))))
    readmes = {"README.md": source("README.md"), "README.txt": source("packaging/README.txt")}
    # Every line of every text the program shows, and the system's words it quotes.
    lines = [line for name, text in texts.items() if name.endswith("Text") for line in text.split("\r\n") if line]
    passed = failed = 0

    def check(what, held, seen=""):
        nonlocal passed, failed
        if held:
            passed += 1
            print("ok   " + what)
        else:
            failed += 1
            print("FAIL " + what + (": " + seen if seen else ""))

    kept_folder = program_rules.name("picture_places.h", "KEPT_FOLDER_NAME", ROOT)
    # How long the store waits for a program that holds a file, in whole seconds, as
    # the READMEs say it.
    patience_ms = program_rules.constant("file_calls.h", "HolderPatience", ROOT)
    seconds = round(patience_ms / 1000)
    english = ["", "one second", "two seconds", "three seconds", "four seconds", "five seconds", "six seconds"]
    chinese = ["", "一秒", "两秒", "三秒", "四秒", "五秒", "六秒"]
    for readme, said, words in [("README.md", english, r"about (\w+ seconds?)"),
                                ("README.txt", chinese, r"约(.秒)")]:
        found = set(re.findall(words, readmes[readme]))
        check("{} gives the wait for a program that holds a file as about {}".format(readme, said[seconds]),
              found == {said[seconds]}, "it says " + ", ".join(sorted(found)))

    for readme, text in readmes.items():
        for key, value in [("BackgroundKeyPath", "BackgroundValueName"), ("PolicyKeyPath", "PolicyValueName")]:
            path = places[key]
            check("{} names the key {} as the program does".format(readme, path),
                  ("HKEY_LOCAL_MACHINE\\" + path) in text or ("HKLM\\" + path) in text)
            check("{} names the value {}".format(readme, places[value]), places[value] in text)
        check("{} gives the warning's limit of {} bytes".format(readme, limit), limit in text)
        check("{} gives the logon screen's limit: at most {}, none from {}".format(readme, largest, int(largest) + 1),
              shown_limits <= set(re.findall(r"\b\d{6}\b", text)))
        shows_at_warning = re.findall(r"(?:at most|不超过) {}".format(limit), text)
        check("{} never says a picture of up to {} bytes shows".format(readme, limit), not shows_at_warning,
              "; ".join(shows_at_warning))
        other = sorted(set(re.findall(r"\b25\d{4}\b", text)) - {limit} - shown_limits)
        check("{} gives no other limit".format(readme), not other, ", ".join(other))
        named = set(name.lower() for name in re.findall(r"background\d+x\d+\.jpg", text, re.I))
        unread = sorted(named - {name.lower() for name in shape_names})
        check("{} names only the shape pictures the logon screen reads".format(readme), not unread,
              ", ".join(unread) + " is not in the logon screen's table")
        missing = sorted(shape_names - named)
        check("{} gives the whole table of shape pictures".format(readme), not missing, ", ".join(missing))
        for name in ["PictureFileName", "PreviousPictureName", "RecordFileName"]:
            check("{} names {}".format(readme, places[name]), places[name] in text)
        check("{} names the kept folder".format(readme), kept_folder in text)
        # A quoted text of the program's: the whole of one of its lines, or the start of
        # one cut with an ellipsis.
        for quoted in re.findall(r"“([^”]*)”", text):
            if not re.search(r"[\u4e00-\u9fff]", quoted) or not re.search(r"登录界面|Quarvent|设置", quoted):
                continue
            if "，" not in quoted and "。" not in quoted:
                continue  # a name, not a sentence: “始终使用自定义登录背景”
            cut = quoted.endswith("…")
            held = any(line == quoted or (cut and line.startswith(quoted[:-1])) for line in lines)
            check("{} quotes the program's text “{}” as it is".format(readme, quoted), held,
                  "no text of the program's reads so")
        for name in ["UnsupportedSystemText", "HoldFailedText"]:
            check("{} quotes {}".format(readme, name), texts[name] in text)
    kept = program_rules.constant("own_pictures.h", "KeptEarlierPictures", ROOT)
    for readme, sentences in kept_sentences(kept).items():
        for what, sentence in sentences:
            said = flowing(sentence)
            # Chinese runs on without spaces where English breaks its lines.
            shown = flowing(readmes[readme]) if readme == "README.md" else re.sub(r"\n\s*", "", readmes[readme])
            if readme != "README.md":
                said = re.sub(r"\n\s*", "", sentence)
            check("{} says {} as it is with {} earlier picture{} kept".format(readme, what, kept, "" if kept == 1 else "s"),
                  said in shown, "it should say: " + said)
    check("README.md quotes FailureText", texts["FailureText"] in readmes["README.md"])
    check("the program ends with exit codes 0 and 1 only", exits == ["0", "1"], ", ".join(exits))
    check("README.md gives exit codes 0 and 1",
          "exit code is 0" in readmes["README.md"] and "and 1 when" in readmes["README.md"])
    check("README.txt gives exit codes 0 and 1", "退出代码：0" in readmes["README.txt"] and
          "1 表示" in readmes["README.txt"])
    blocks = re.findall(r"```bat\n(.*?)```", readmes["README.md"], re.S)
    for block in blocks:
        indented = "".join("    " + line + "\n" for line in block.rstrip("\n").split("\n"))
        check("README.txt holds README.md's block beginning {!r}".format(block.split("\n")[0]),
              indented in readmes["README.txt"])
    print("{} passed, {} failed".format(passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
