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


def constant(header, name, root=ROOT):
    """An integer constant: `const ... Name = 123;`, in the source tree at root."""
    return int(re.search(r"\b{} = (\d+);".format(name), _header(header, root)).group(1))


def name(header, macro, root=ROOT):
    """A name the program writes as a string macro: `#define MACRO "text"`."""
    return re.search(r'#define {} "([^"]+)"'.format(macro), _header(header, root)).group(1)


MAX_PICTURE_BYTES = constant("picture_places.h", "MaxPictureBytes")
HOLDER_PATIENCE_MS = constant("file_calls.h", "HolderPatience")
KEPT_EARLIER_PICTURES = constant("own_pictures.h", "KeptEarlierPictures")
KEPT_FOLDER_NAME = name("picture_places.h", "KEPT_FOLDER_NAME")
RECORD_FILE_NAME = name("picture_places.h", "RECORD_FILE_NAME")
