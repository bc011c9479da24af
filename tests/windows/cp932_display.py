"""How the Windows build shows a path in a file or a pipe: code page 932,
with one '?' for each character that has no form there, never a look-alike."""


def cp932_display(path):
    """`path` (str, or UTF-8 bytes as handed to the tool) as the tool prints
    it to a file or a pipe."""
    if isinstance(path, bytes):
        path = path.decode("utf-8")
    shown = b""
    for character in path:
        try:
            shown += character.encode("cp932")
        except UnicodeEncodeError:
            shown += b"?"
    return shown
