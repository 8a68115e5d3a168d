"""The rules a maintainer may change, read from the program's headers in src/, so that
the e2e harness, the READMEs' check and the tools follow them: the size limit, the
patience for a program that holds a file, how many earlier pictures are kept, and
the names of the kept folder and the record."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _header(name, root):
    with open(os.path.join(root, "src", name), encoding="utf-8") as text:
        return text.read()


def constant_pattern(name):
    """How the line of an integer constant reads: `const ... Name = 123;`."""
    return r"\b{} = (\d+);".format(name)


def name_pattern(macro):
    """How the line of a name the program writes as a string macro reads: `#define MACRO "text"`."""
    return r'#define {} "([^"]+)"'.format(macro)


def value(header, pattern, root=ROOT):
    """The value on the rule's line, by its pattern, in the source tree at root."""
    return re.search(pattern, _header(header, root)).group(1)


def constant(header, name, root=ROOT):
    return int(value(header, constant_pattern(name), root))


def name(header, macro, root=ROOT):
    return value(header, name_pattern(macro), root)


MAX_PICTURE_BYTES = constant("picture_places.h", "MaxPictureBytes")
HOLDER_PATIENCE_MS = constant("file_calls.h", "HolderPatience")
KEPT_EARLIER_PICTURES = constant("own_pictures.h", "KeptEarlierPictures")
KEPT_FOLDER_NAME = name("picture_places.h", "KEPT_FOLDER_NAME")
RECORD_FILE_NAME = name("picture_places.h", "RECORD_FILE_NAME")
