"""Saving a font the build makes, for the fonts' generators."""

import os


def save(font, out_path):
    """Writes @p font to @p out_path in tables' usual order.

    Written beside it and renamed over it: a program still running maps the old file, which must
    not change under it. Written just now, the file sits in the host's cache in large pieces,
    which a program that maps it would get whole for every glyph it reads: it is left to be read
    back page by page.
    """
    temporary = out_path + ".new"
    font.save(temporary, reorderTables=True)
    fd = os.open(temporary, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
    os.replace(temporary, out_path)
