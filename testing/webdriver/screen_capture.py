"""What the X display shows, read with libX11 through ctypes (the standard library only): the
whole screen as RGB rows, saved as a PNG, and the box a colour fills. The window's child views are
native widgets over its web view, which the web view's own screenshot does not show."""

import ctypes
import ctypes.util
import os
import struct
import zlib

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _x11():
    library = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    library.XOpenDisplay.restype = ctypes.c_void_p
    library.XOpenDisplay.argtypes = [ctypes.c_char_p]
    library.XDefaultRootWindow.restype = ctypes.c_ulong
    library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    library.XGetImage.restype = ctypes.POINTER(_XImage)
    library.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    library.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    library.XCloseDisplay.argtypes = [ctypes.c_void_p]
    library.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    library.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return library


class Screen:
    """One capture of the display: `pixel(x, y)` is an (r, g, b) triple."""

    def __init__(self):
        x11 = _x11()
        display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not display:
            raise RuntimeError("the X display cannot be opened")
        try:
            width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
            image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height, ALL_PLANES,
                                  Z_PIXMAP)
            if not image or image.contents.bits_per_pixel != 32:
                raise RuntimeError("the screen is not a 32-bit true-colour picture")
            stride = image.contents.bytes_per_line
            raw = ctypes.string_at(image.contents.data, stride * height)
            x11.XDestroyImage(image)
        finally:
            x11.XCloseDisplay(display)
        self.width, self.height = width, height
        # Little-endian BGRX rows to RGB rows.
        self.rows = []
        for y in range(height):
            line = raw[y * stride:y * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            self.rows.append(bytes(rgb))

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[x * 3:x * 3 + 3])

    def box_of(self, colour):
        """The smallest box (x, y, width, height) holding every pixel of exactly that colour, or
        None."""
        wanted = bytes(colour)
        top = bottom = left = right = None
        for y, row in enumerate(self.rows):
            first = row.find(wanted)
            while first != -1 and first % 3:
                first = row.find(wanted, first + 1)
            if first == -1:
                continue
            last = row.rfind(wanted)
            while last != -1 and last % 3:
                last = row.rfind(wanted, 0, last + 2)
            top = y if top is None else top
            bottom = y
            left = first // 3 if left is None else min(left, first // 3)
            right = last // 3 if right is None else max(right, last // 3)
        if top is None:
            return None
        return left, top, right - left + 1, bottom - top + 1

    def save_png(self, path):
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        scanlines = b"".join(b"\x00" + row for row in self.rows)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(scanlines, 6))
                       + chunk(b"IEND", b""))
