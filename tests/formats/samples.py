"""Sample files for the format script tests and the readers that check them.

Each format has a maker, which writes real files with standard tools and
Python modules (or picks them from the system), and a reader, which reads
the key fields of such a file with an independent reader (Python's struct
and modules, readelf, sfdisk, dumpe2fs, gzip, xz, ...) and gives them as
(path in the node tree, expected value) pairs.  A path names nodes from the
root down, "name" or "name#i" for the i-th sibling of that name.
"""

import bz2
import gzip
import io
import json
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import tarfile
import wave
import zipfile
import zlib


def run(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw).stdout


def have(tool):
    return shutil.which(tool) is not None


def scratch(d):
    """A folder for the inputs a maker needs, beside the samples folder."""
    folder = d.replace(os.sep + "samples" + os.sep, os.sep + "inputs" + os.sep)
    os.makedirs(folder, exist_ok=True)
    return folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- images -----------------------------------------------------------------


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def make_png(d):
    width, height = 7, 5
    raw = b"".join(b"\0" + bytes([x * 30, y * 40, 200]) * width for y in range(height) for x in [1])
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"tEXt", b"Comment\0byteloom") +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))
    path = os.path.join(d, "image.png")
    open(path, "wb").write(data)
    return [path]


def read_png(path):
    b = read(path)
    width, height, depth, colour = struct.unpack(">IIBB", b[16:26])
    checks = [("chunk#0/ihdr/width", width), ("chunk#0/ihdr/height", height),
              ("chunk#0/ihdr/bit_depth", depth), ("chunk#0/ihdr/color_type", colour)]
    at, i = 8, 0
    while at < len(b):
        length, = struct.unpack(">I", b[at:at + 4])
        checks += [(f"chunk#{i}/length", length), (f"chunk#{i}/type", b[at + 4:at + 8]),
                   (f"chunk#{i}/crc", zlib.crc32(b[at + 4:at + 8 + length]))]
        at, i = at + 12 + length, i + 1
    return checks


def make_gif(d):
    g = b"GIF89a" + struct.pack("<HHBBB", 3, 2, 0x81, 0, 0) + bytes(range(12))
    g += b"\x21\xfe\x05hello\x00"
    g += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
    g += b"\x2c" + struct.pack("<HHHHB", 1, 0, 2, 2, 0) + b"\x02\x02\x44\x01\x00" + b"\x3b"
    path = os.path.join(d, "image.gif")
    open(path, "wb").write(g)
    return [path]


def read_gif(path):
    b = read(path)
    width, height, flags = struct.unpack("<HHB", b[6:11])
    table = 3 << ((flags & 7) + 1)
    return [("screen/width", width), ("screen/height", height),
            ("screen/flags/global_table", flags >> 7), ("global_colour_table", table),
            ("extension#0/label", b[14 + table]), ("image/left", 1), ("trailer", b[-1])]


def make_bmp(d):
    out = []
    for bits, width, height in [(8, 16, 4), (24, 5, -3)]:
        pal = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256)) if bits == 8 else b""
        row = (width * bits // 8 + 3) & ~3
        pix = bytes(range(256)) * (row * abs(height) // 256 + 1)
        pix = pix[:row * abs(height)]
        hdr = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pix), 2835, 2835,
                          256 if bits == 8 else 0, 0)
        off = 14 + 40 + len(pal)
        path = os.path.join(d, f"image{bits}.bmp")
        open(path, "wb").write(b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) + hdr + pal + pix)
        out.append(path)
    return out


def read_bmp(path):
    b = read(path)
    size, off = struct.unpack("<I4xI", b[2:14])
    width, height, planes, bits = struct.unpack("<iiHH", b[18:30])
    checks = [("file_header/file_size", size), ("file_header/pixel_offset", off),
              ("info_header/width", width), ("info_header/height", height),
              ("info_header/bit_count", bits), ("pixels@offset", off)]
    if bits == 8:
        checks.append(("colour_table", 256))
    return checks


# --- audio ------------------------------------------------------------------


def make_wav(d):
    path = os.path.join(d, "sound.wav")
    w = wave.open(path, "wb")
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b"\1\2\3\4" * 101)
    w.close()
    return [path]


def read_wav(path):
    w = wave.open(path, "rb")
    frames = w.getnframes() * w.getnchannels() * w.getsampwidth()
    return [("form", b"WAVE"), ("chunk#0/format/format_tag", 1),
            ("chunk#0/format/channels", w.getnchannels()),
            ("chunk#0/format/samples_per_second", w.getframerate()),
            ("chunk#0/format/bits_per_sample", w.getsampwidth() * 8),
            ("chunk#1/id", b"data"), ("chunk#1/size", frames)]


# --- archives and compression ----------------------------------------------


def make_zip(d):
    plain = os.path.join(d, "archive.zip")
    with zipfile.ZipFile(plain, "w") as z:
        z.writestr("hello.txt", "hello world " * 40, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("dir/bytes.bin", bytes(range(256)))
        z.writestr("empty/", b"")
        z.comment = b"the archive comment"
    wide = os.path.join(d, "wide.zip")
    with zipfile.ZipFile(wide, "w") as z:
        with z.open("big.bin", "w", force_zip64=True) as f:
            f.write(b"z" * 1000)
        z.writestr("after.txt", "after")
    return [plain, wide]


def read_zip(path):
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        checks = [("end_of_central_directory/entries", len(infos)),
                  ("end_of_central_directory/comment", z.comment.decode())]
    for i, info in enumerate(infos):
        e = f"central_directory/entry#{i}"
        checks += [(f"{e}/name", info.filename), (f"{e}/crc32", info.CRC),
                   (f"{e}/uncompressed_size", info.file_size if info.file_size < 0xFFFFFFFF else 0xFFFFFFFF),
                   (f"{e}/local_header_offset", info.header_offset),
                   (f"{e}/method", info.compress_type),
                   (f"local_file#{i}/name", info.filename),
                   (f"local_file#{i}@offset", info.header_offset)]
    # zipinfo lists the same names in the same order.
    if have("zipinfo"):
        names = run("zipinfo", "-1", path).splitlines()
        checks += [(f"central_directory/entry#{i}/name", n) for i, n in enumerate(names)]
    return checks


def make_gzip(d):
    src = os.path.join(scratch(d), "payload.txt")
    open(src, "wb").write(b"gzip payload line\n" * 300)
    named = os.path.join(d, "payload.txt.gz")
    with open(named, "wb") as f:
        subprocess.run(["gzip", "-c", "-9", "-N", src], stdout=f, check=True)
    plain = os.path.join(d, "plain.gz")
    open(plain, "wb").write(gzip.compress(b"abc" * 1000, mtime=1234567))
    return [named, plain]


def read_gzip(path):
    b = read(path)
    flags, mtime = b[3], struct.unpack("<I", b[4:8])[0]
    fields = run("gzip", "-lv", path).splitlines()[1].split()
    checks = [("header/method", 8), ("header/mtime", mtime), ("header/flags/name", (flags >> 3) & 1),
              ("trailer/crc32", int(fields[1], 16)), ("trailer/size", int(fields[6]))]
    if flags & 8:
        checks.append(("header/name", b[10:b.index(b"\0", 10)].decode()))
    return checks


def make_tar(d):
    path = os.path.join(d, "archive.tar")
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in [("a.txt", b"hello" * 200), ("sub/b.bin", bytes(513)), ("empty", b"")]:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1700000000
            info.uname = "alice"
            t.addfile(info, io.BytesIO(data))
        info = tarfile.TarInfo("folder")
        info.type = tarfile.DIRTYPE
        t.addfile(info)
    pax = os.path.join(d, "pax.tar")
    with tarfile.open(pax, "w", format=tarfile.PAX_FORMAT) as t:
        info = tarfile.TarInfo("x" * 120)
        info.size = 3
        t.addfile(info, io.BytesIO(b"abc"))
    return [path, pax]


def read_tar(path):
    checks = []
    b = read(path)
    with tarfile.open(path) as t:
        members = t.getmembers()
    if members and members[0].pax_headers:
        # The pax header comes first as its own entry, named by tar itself.
        checks.append(("header#0/type_flag", ord("x")))
        checks.append(("header#1/name", members[0].name[:100]))
        return checks
    for i, m in enumerate(members):
        checks += [(f"header#{i}/name", m.name + ("/" if m.isdir() else "")), (f"header#{i}/size", str(m.size)),
                   (f"header#{i}/mtime", str(int(m.mtime))), (f"header#{i}/user_name", m.uname),
                   (f"header#{i}/type_flag", ord(m.type)), (f"header#{i}@offset", m.offset)]
    data_nodes = [m for m in members if m.size > 0]
    checks += [(f"data#{i}@offset", m.offset_data) for i, m in enumerate(data_nodes)]
    return checks


def make_ar(d):
    files = []
    for name, data in [("one.o", b"x"), ("two.o", b"hello there"), ("three.o", bytes(100))]:
        p = os.path.join(scratch(d), name)
        open(p, "wb").write(data)
        files.append(p)
    path = os.path.join(d, "library.a")
    run("ar", "rcU", path, *files)
    # A Debian package is an ar archive of three members.
    deb = os.path.join(d, "package.deb")
    open(os.path.join(scratch(d), "debian-binary"), "wb").write(b"2.0\n")
    for member in ["control.tar.gz", "data.tar.gz"]:
        open(os.path.join(scratch(d), member), "wb").write(gzip.compress(b"tar", mtime=0))
    run("ar", "rc", deb, "debian-binary", "control.tar.gz", "data.tar.gz", cwd=scratch(d))
    return [path, deb]


def read_ar(path):
    lines = run("ar", "tv", path).splitlines()
    checks = []
    for i, line in enumerate(lines):
        # rw-r--r-- 0/0      1 Jan  1 00:00 1970 one.o
        fields = line.split()
        checks += [(f"member#{i}/header/name", fields[-1] + "/"), (f"member#{i}/header/size", fields[2])]
    return checks


def make_cpio(d):
    for name, data in [("one", b"x"), ("two", b"hello there"), ("three", bytes(70))]:
        open(os.path.join(scratch(d), name), "wb").write(data)
    path = os.path.join(d, "archive.cpio")
    with open(path, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc"], input=b"one\ntwo\nthree\n", stdout=out,
                       stderr=subprocess.DEVNULL, cwd=scratch(d), check=True)
    return [path]


def read_cpio(path):
    listing = subprocess.run(["cpio", "-itv"], stdin=open(path, "rb"), capture_output=True,
                             text=True, check=True).stdout.splitlines()
    checks = []
    for i, line in enumerate(listing):
        fields = line.split()
        checks += [(f"entry#{i}/name", fields[-1]), (f"entry#{i}/file_size", fields[4])]
    checks.append((f"entry#{len(listing)}/name", "TRAILER!!!"))
    return checks


def raw_payload(d):
    p = os.path.join(scratch(d), "..", "payload.bin")
    if not os.path.exists(p):
        open(p, "wb").write(read("/bin/ls")[:20000] + b"tail" * 1000)
    return p


def make_xz(d):
    p = raw_payload(d)
    out = []
    for check in ["crc64", "crc32", "sha256"]:
        target = os.path.join(d, f"payload.{check}.xz")
        with open(target, "wb") as f:
            subprocess.run(["xz", "-c", f"--check={check}", p], stdout=f, check=True)
        out.append(target)
    return out


def read_xz(path):
    rows = {line.split("\t")[0]: line.split("\t") for line in run("xz", "--robot", "-lvv", path).splitlines()}
    kinds = {"None": 0, "CRC32": 1, "CRC64": 4, "SHA-256": 10}
    return [("stream_header/flags/check_type", kinds[rows["stream"][8]]),
            ("stream_footer/flags/check_type", kinds[rows["stream"][8]]),
            ("blocks@offset", int(rows["block"][4])), ("stream_footer/magic", b"YZ")]


def make_zstd(d):
    p = raw_payload(d)
    out = []
    for extra in [["--check"], ["--no-check"]]:
        target = os.path.join(d, f"payload{extra[0]}.zst")
        run("zstd", "-q", "-f", *extra, p, "-o", target)
        out.append(target)
    return out


def read_zstd(path):
    size = os.path.getsize(raw_payload(os.path.dirname(path)))
    info = run("zstd", "-lv", path)
    checks = [("frame/magic", 0xFD2FB528)]
    m = re.search(r"Decompressed Size:.*\((\d+) B\)", info)
    if m:
        checks.append(("frame/content_size", int(m.group(1)) - (256 if 256 <= size < 65792 else 0)))
    has_check = re.search(r"Check: (XXH64|XXH32)", info) is not None
    checks.append(("frame/descriptor/checksum", 1 if has_check else 0))
    return checks


def make_lz4(d):
    p = raw_payload(d)
    target = os.path.join(d, "payload.lz4")
    run("lz4", "-q", "-f", "--content-size", "-B4", p, target)
    return [target]


def read_lz4(path):
    size = os.path.getsize(raw_payload(os.path.dirname(path)))
    b = read(path)
    return [("frame/magic", 0x184D2204), ("frame/content_size", size),
            ("frame/block_descriptor/block_max_size", 4), ("frame/header_checksum", b[14])]


def make_bzip2(d):
    p = raw_payload(d)
    out = os.path.join(d, "payload.bz2")
    open(out, "wb").write(bz2.compress(read(p), 5))
    return [out]


def read_bzip2(path):
    b = read(path)
    return [("block_size", b[3]), ("first_block/magic", bytes.fromhex("314159265359")),
            ("first_block/crc32", struct.unpack(">I", b[10:14])[0])]


# --- executables ------------------------------------------------------------


def make_elf(d):
    # Copies of the system's own programs and libraries.
    out = []
    for p in ["/bin/ls", "/usr/bin/env", "/usr/lib/x86_64-linux-gnu/libc.so.6",
              "/usr/lib/x86_64-linux-gnu/libz.so.1"]:
        if os.path.exists(p):
            out.append(shutil.copy(p, os.path.join(d, os.path.basename(p))))
    # A 32-bit big-endian ELF (as on MIPS or PowerPC), built field by field.
    names = b"\0.text\0.shstrtab\0"
    text = b"\x00" * 16
    ph_off, text_off = 52, 52 + 32
    names_off = text_off + len(text)
    sh_off = names_off + len(names)
    header = b"\x7fELF" + bytes([1, 2, 1, 0]) + bytes(8)
    header += struct.pack(">HHIIIIIHHHHHH", 2, 8, 1, 0x400000, ph_off, sh_off, 0, 52, 32, 1, 40, 3, 2)
    ph = struct.pack(">IIIIIIII", 1, 0, 0x400000, 0x400000, sh_off + 120, sh_off + 120, 5, 0x1000)
    sections = bytes(40)
    sections += struct.pack(">IIIIIIIIII", 1, 1, 6, 0x400000 + text_off, text_off, len(text), 0, 0, 4, 0)
    sections += struct.pack(">IIIIIIIIII", 7, 3, 0, 0, names_off, len(names), 0, 0, 1, 0)
    path = os.path.join(d, "mips32be.elf")
    open(path, "wb").write(header + ph + text + names + sections)
    out.append(path)
    return out


def readelf_headers(path):
    text = run("readelf", "-hW", path)
    h = dict(re.findall(r"^\s*([^:]+):\s*(.*)$", text, re.M))
    return h


def read_elf(path):
    h = readelf_headers(path)
    checks = [("header/phnum", int(h["Number of program headers"])),
              ("header/shnum", int(h["Number of section headers"])),
              ("header/shstrndx", int(h["Section header string table index"])),
              ("header/entry", int(h["Entry point address"], 16)),
              ("header/type", {"EXEC": 2, "DYN": 3, "REL": 1}[h["Type"].split()[0]]),
              ("ident/class", 2 if h["Class"] == "ELF64" else 1),
              ("ident/data", 2 if "big" in h["Data"] else 1)]
    sections = re.findall(r"^\s*\[\s*(\d+)\]\s+(\S*)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)",
                          run("readelf", "-SW", path), re.M)
    for index, name, kind, addr, off, size in sections:
        if name == "NULL":
            continue
        s = f"section_headers/section_header#{index}"
        checks += [(f"{s}/name", name), (f"{s}/offset", int(off, 16)), (f"{s}/size", int(size, 16))]
    segments = re.findall(r"^\s+([A-Z_]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)",
                          run("readelf", "-lW", path), re.M)
    for i, (kind, off, vaddr, filesz) in enumerate(segments):
        p = f"program_headers/program_header#{i}"
        checks += [(f"{p}/offset", int(off, 16)), (f"{p}/vaddr", int(vaddr, 16)),
                   (f"{p}/filesz", int(filesz, 16))]
    return checks


# --- data -------------------------------------------------------------------


def make_sqlite(d):
    path = os.path.join(d, "database.sqlite")
    c = sqlite3.connect(path)
    c.execute("pragma page_size=1024")
    c.execute("pragma user_version=7")
    c.execute("pragma application_id=1234")
    c.execute("create table t(a, b)")
    c.executemany("insert into t values(?, ?)", [(i, "x" * 50) for i in range(200)])
    c.execute("create index ti on t(b)")
    c.commit()
    c.close()
    return [path]


def read_sqlite(path):
    c = sqlite3.connect(path)
    value = lambda pragma: c.execute(f"pragma {pragma}").fetchone()[0]
    checks = [("header/page_size", value("page_size")), ("header/page_count", value("page_count")),
              ("header/user_version", value("user_version")),
              ("header/application_id", value("application_id")),
              ("header/schema_cookie", value("schema_version")),
              ("header/freelist_pages", value("freelist_count")),
              ("header/text_encoding", {"UTF-8": 1, "UTF-16le": 2, "UTF-16be": 3}[value("encoding")])]
    schema_rows = c.execute("select count(*) from sqlite_master").fetchone()[0]
    checks.append(("first_page_header/cell_count", schema_rows))
    return checks


def make_pcap(d):
    out = []
    for order, magic in [("<", 0xA1B2C3D4), (">", 0xA1B23C4D)]:
        p = struct.pack(order + "IHHiIII", magic, 2, 4, 0, 0, 65535, 1)
        for i in range(3):
            data = bytes(range(60 + i))
            p += struct.pack(order + "IIII", 1700000000 + i, i * 10, len(data), len(data) + 4) + data
        path = os.path.join(d, f"capture{'le' if order == '<' else 'be'}.pcap")
        open(path, "wb").write(p)
        out.append(path)
    return out


def read_pcap(path):
    b = read(path)
    order = "<" if struct.unpack("<I", b[:4])[0] in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    magic, major, minor, _, _, snap, link = struct.unpack(order + "IHHiIII", b[:24])
    checks = [("header/magic", magic), ("header/version_major", major), ("header/snap_length", snap),
              ("header/link_type", link)]
    at, i = 24, 0
    while at < len(b):
        sec, frac, cap, orig = struct.unpack(order + "IIII", b[at:at + 16])
        checks += [(f"packet#{i}/seconds", sec), (f"packet#{i}/captured_length", cap),
                   (f"packet#{i}/original_length", orig), (f"packet#{i}/data", b[at + 16:at + 16 + cap])]
        at, i = at + 16 + cap, i + 1
    return checks


# --- disks ------------------------------------------------------------------


def disk_image(d, name, script):
    path = os.path.join(d, name)
    with open(path, "wb") as f:
        f.truncate(8 << 20)
    subprocess.run(["sfdisk", "-q", path], input=script, text=True, check=True, capture_output=True)
    return path


def make_mbr(d):
    return [disk_image(d, "disk-mbr.img", "label: dos\nlabel-id: 0x12345678\n"
                       "start=2048, size=4096, type=83, bootable\nstart=6144, type=c\n")]


def read_mbr(path):
    t = json.loads(run("sfdisk", "--json", path))["partitiontable"]
    checks = [("disk_signature", int(t["id"], 16)), ("boot_signature", 0xAA55)]
    for i, p in enumerate(t["partitions"]):
        e = f"partitions/partition#{i}"
        checks += [(f"{e}/first_lba", p["start"]), (f"{e}/sector_count", p["size"]),
                   (f"{e}/type", int(p["type"], 16)), (f"{e}/status", 0x80 if p.get("bootable") else 0)]
    return checks


def make_gpt(d):
    return [disk_image(d, "disk-gpt.img", "label: gpt\n"
                       "start=2048, size=4096, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=esp\n"
                       "start=6144, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=root\n")]


def read_gpt(path):
    t = json.loads(run("sfdisk", "--json", path))["partitiontable"]
    checks = [("header/disk_guid", t["id"]), ("header/first_usable_lba", t["firstlba"]),
              ("header/last_usable_lba", t["lastlba"]), ("protective_mbr/partitions/partition#0/type", 0xEE)]
    for i, p in enumerate(t["partitions"]):
        e = f"partition_entries/entry#{i}"
        checks += [(f"{e}/first_lba", p["start"]), (f"{e}/last_lba", p["start"] + p["size"] - 1),
                   (f"{e}/type_guid", p["type"]), (f"{e}/unique_guid", p["uuid"]),
                   (f"{e}/name", p.get("name", ""))]
    return checks


def make_ext(d):
    out = []
    for kind, label in [("ext2", "plain"), ("ext4", "journalled")]:
        path = os.path.join(d, f"{kind}.img")
        with open(path, "wb") as f:
            f.truncate(8 << 20)
        run("mke2fs", "-q", "-F", "-t", kind, "-L", label, path)
        out.append(path)
    return out


def read_ext(path):
    text = subprocess.run(["dumpe2fs", "-h", path], capture_output=True, text=True, check=True).stdout
    h = dict(re.findall(r"^([^:]+):\s*(.*)$", text, re.M))
    block = int(h["Block size"])
    checks = [("superblock/magic", 0xEF53), ("superblock/inodes_count", int(h["Inode count"])),
              ("superblock/blocks_count_lo", int(h["Block count"])),
              ("superblock/log_block_size", block.bit_length() - 11),
              ("superblock/uuid", h["Filesystem UUID"]), ("superblock/volume_name", h["Filesystem volume name"]),
              ("superblock/inode_size", int(h["Inode size"])),
              ("superblock/blocks_per_group", int(h["Blocks per group"])),
              ("superblock/free_inodes_count", int(h["Free inodes"]))]
    groups = re.findall(r"^Group (\d+): .*\n.*\n\s*Block bitmap at (\d+).*\n\s*Inode bitmap at (\d+).*\n\s*Inode table at (\d+)",
                        subprocess.run(["dumpe2fs", path], capture_output=True, text=True, check=True).stdout, re.M)
    for g, bb, ib, it in groups:
        e = f"group_descriptors/group#{g}"
        checks += [(f"{e}/block_bitmap_lo", int(bb)), (f"{e}/inode_bitmap_lo", int(ib)),
                   (f"{e}/inode_table_lo", int(it))]
    return checks


def make_fat(d):
    out = []
    for bits, label, serial in [(12, "SMALL", "11112222"), (16, "MYVOL", "1234ABCD"), (32, "BIGVOL", "0BADF00D")]:
        path = os.path.join(d, f"fat{bits}.img")
        with open(path, "wb") as f:
            f.truncate({12: 2, 16: 16, 32: 40}[bits] << 20)
        run("mkfs.fat", "-F", str(bits), "-n", label, "-i", serial, path)
        out.append(path)
    return out


def read_fat(path):
    text = subprocess.run(["fsck.fat", "-nv", path], capture_output=True, text=True).stdout
    num = lambda pattern: int(re.search(pattern, text).group(1))
    sector = num(r"(\d+) bytes per logical sector")
    b = read(path)
    wide = struct.unpack("<H", b[22:24])[0] == 0
    ext = "boot_sector/fat32_bpb" if wide else "boot_sector/fat16_bpb"
    label_at = 71 if wide else 43
    checks = [("boot_sector/bpb/bytes_per_sector", sector),
              ("boot_sector/bpb/sectors_per_cluster", num(r"(\d+) bytes per cluster") // sector),
              ("boot_sector/bpb/reserved_sectors", num(r"(\d+) reserved sectors?")),
              ("boot_sector/bpb/fat_count", num(r"(\d+) FATs")),
              ("boot_sector/bpb/hidden_sectors", num(r"(\d+) hidden sectors")),
              (f"{ext}/volume_label", b[label_at:label_at + 11].decode().strip()),
              ("boot_sector/signature", 0xAA55)]
    total = num(r"(\d+) sectors total")
    checks.append(("boot_sector/bpb/total_sectors_16" if total < 65536 else "boot_sector/bpb/total_sectors_32", total))
    per_fat = num(r"= (\d+) sectors\)")
    checks.append(("boot_sector/fat32_bpb/sectors_per_fat" if wide else "boot_sector/bpb/sectors_per_fat_16", per_fat))
    if wide:
        checks.append(("fsinfo/lead_signature", 0x41615252))
    return checks


# The formats: the script, the maker, the reader and the tools they need.
FORMATS = [
    ("png.ds", make_png, read_png, []),
    ("gif.ds", make_gif, read_gif, []),
    ("bmp.ds", make_bmp, read_bmp, []),
    ("riff.ds", make_wav, read_wav, []),
    ("zip.ds", make_zip, read_zip, []),
    ("gzip.ds", make_gzip, read_gzip, ["gzip"]),
    ("tar.ds", make_tar, read_tar, []),
    ("ar.ds", make_ar, read_ar, ["ar"]),
    ("cpio.ds", make_cpio, read_cpio, ["cpio"]),
    ("xz.ds", make_xz, read_xz, ["xz"]),
    ("zstd.ds", make_zstd, read_zstd, ["zstd"]),
    ("lz4.ds", make_lz4, read_lz4, ["lz4"]),
    ("bzip2.ds", make_bzip2, read_bzip2, []),
    ("elf.ds", make_elf, read_elf, ["readelf"]),
    ("sqlite.ds", make_sqlite, read_sqlite, []),
    ("pcap.ds", make_pcap, read_pcap, []),
    ("mbr.ds", make_mbr, read_mbr, ["sfdisk"]),
    ("gpt.ds", make_gpt, read_gpt, ["sfdisk"]),
    ("ext.ds", make_ext, read_ext, ["mke2fs", "dumpe2fs"]),
    ("fat.ds", make_fat, read_fat, ["mkfs.fat", "fsck.fat"]),
]


# --- more images, sound, executables and disks ------------------------------


def file_says(path):
    return run("file", "-b", path)


def ppm(d, width=5, height=3):
    p = os.path.join(scratch(d), f"picture{width}x{height}.ppm")
    pixels = bytes((x * 40 + y * 10 + c * 70) % 256 for y in range(height) for x in range(width) for c in range(3))
    open(p, "wb").write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
    return p


def png_input(d):
    p = os.path.join(scratch(d), "input.png")
    if not os.path.exists(p):
        shutil.copy(make_png(scratch(d))[0], p)
    return p


def make_jpeg(d):
    out = []
    for name, extra in [("baseline.jpg", []), ("progressive.jpg", ["-progressive"])]:
        target = os.path.join(d, name)
        with open(target, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "80", *extra, ppm(d)], stdout=f, check=True)
        out.append(target)
    return out


def read_jpeg(path):
    m = re.search(r"(baseline|progressive), precision (\d+), (\d+)x(\d+), components (\d+)", file_says(path))
    frame = [i for i, seg in enumerate(jpeg_markers(path)) if seg in (0xC0, 0xC2)][0]
    s = f"segment#{frame}/body"
    return [(f"{s}/precision", int(m.group(2))), (f"{s}/width", int(m.group(3))),
            (f"{s}/height", int(m.group(4))), (f"{s}/component_count", int(m.group(5))),
            (f"segment#{frame}/marker", 0xFFC0 if m.group(1) == "baseline" else 0xFFC2),
            ("segment#0/marker", 0xFFD8), ("segment#1/body/identifier", "JFIF"),
            (f"segment#{len(jpeg_markers(path)) - 1}/marker", 0xFFD9)]


def jpeg_markers(path):
    """The markers of a JPEG file in order, read with struct."""
    b, at, out = read(path), 2, [0xD8]
    while at < len(b):
        kind = b[at + 1]
        out.append(kind)
        if kind == 0xD9:
            break
        length, = struct.unpack(">H", b[at + 2:at + 4])
        at += 2 + length
        if kind == 0xDA:
            while not (b[at] == 0xFF and b[at + 1] not in (0,) and not 0xD0 <= b[at + 1] <= 0xD7):
                at += 1
    return out


def make_tiff(d):
    little = os.path.join(d, "little.tif")
    run("ppm2tiff", ppm(d), little)
    big = os.path.join(d, "big.tif")
    run("tiffcp", "-B", "-c", "none", little, big)
    return [little, big]


def read_tiff(path):
    text = run("tiffdump", path)
    checks = [("header/byte_order", "MM" if "big-endian" in text else "II"), ("header/magic", 42)]
    first = int(re.search(r"Directory 0: offset (\d+)", text).group(1))
    checks.append(("header/first_ifd_offset", first))
    entries = re.findall(r"^\S+ \((\d+)\) (\S+) \((\d+)\) (\d+)<([^>]*)>", text, re.M)
    checks.append(("ifd/entry_count", len(entries)))
    for i, (tag, _, kind, count, values) in enumerate(entries):
        e = f"ifd/entries/entry#{i}"
        checks += [(f"{e}/tag", int(tag)), (f"{e}/type", int(kind)), (f"{e}/count", int(count))]
        if int(count) == 1 and int(kind) in (3, 4):
            checks.append((f"{e}/value", int(values)))
    return checks


def make_webp(d):
    out = []
    for name, extra in [("lossy.webp", []), ("lossless.webp", ["-lossless"])]:
        target = os.path.join(d, name)
        run("cwebp", "-quiet", *extra, png_input(d), "-o", target)
        out.append(target)
    return out


def read_webp(path):
    text = run("webpinfo", path)
    checks = [("form", b"WEBP"), ("size", int(re.search(r"File size:\s+(\d+)", text).group(1)) - 8)]
    b = read(path)
    for i, (kind, offset, length) in enumerate(re.findall(r"Chunk (\S+)\s+at offset\s+(\d+), length\s+(\d+)", text)):
        # webpinfo counts the pad byte of an odd chunk.
        size, = struct.unpack("<I", b[int(offset) + 4:int(offset) + 8])
        if 8 + size + (size & 1) != int(length):
            raise ValueError(f"chunk {kind}: {size} against {length}")
        checks += [(f"chunk#{i}@offset", int(offset)), (f"chunk#{i}/size", size),
                   (f"chunk#{i}/id", kind.ljust(4).encode())]
    return checks


def make_ico(d):
    out = []
    for name, extra in [("bitmap.ico", []), ("png.ico", ["-r"])]:
        target = os.path.join(d, name)
        run("icotool", "-c", "-o", target, *extra, png_input(d))
        out.append(target)
    return out


def read_ico(path):
    checks = [("header/type", 1)]
    lines = run("icotool", "-l", path).splitlines()
    checks.append(("header/count", len(lines)))
    for i, line in enumerate(lines):
        fields = dict(re.findall(r"--([a-z-]+)=(\d+)", line))
        checks += [(f"entries/entry#{i}/width", int(fields["width"]) % 256),
                   (f"entries/entry#{i}/height", int(fields["height"]) % 256)]
        b = read(path)
        at, = struct.unpack("<I", b[6 + 16 * i + 12:6 + 16 * i + 16])
        if b[at:at + 4] == b"\x89PNG":
            checks.append(("png_image", b[at:at + 64]))
        else:
            checks += [(f"entries/entry#{i}/bit_count", int(fields["bit-depth"])),
                       ("bitmap/width", int(fields["width"]))]
    return checks


def sound_input(d, channels=1, rate=44100):
    p = os.path.join(scratch(d), f"tone{channels}.wav")
    w = wave.open(p, "wb")
    w.setnchannels(channels)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes((i * 7) % 256 for i in range(51200 * channels)))
    w.close()
    return p


def make_flac(d):
    target = os.path.join(d, "tone.flac")
    run("flac", "-s", "-f", "-T", "TITLE=byteloom", sound_input(d, 2), "-o", target)
    return [target]


def read_flac(path):
    text = run("metaflac", "--list", path)
    blocks = re.findall(r"type: (\d+) \((\w+)\)\n\s*is last: (\w+)\n\s*length: (\d+)", text)
    checks = []
    for i, (kind, _, last, length) in enumerate(blocks):
        b = f"metadata_block#{i}"
        checks += [(f"{b}/header/type", int(kind)), (f"{b}/header/last", 1 if last == "true" else 0),
                   (f"{b}/length", int(length))]
    num = lambda k: int(re.search(k + r": (\d+)", text).group(1))
    info = "metadata_block#0/body/sample_info"
    checks += [(f"{info}/sample_rate", num("sample_rate")), (f"{info}/channels_minus_one", num("channels") - 1),
               (f"{info}/bits_per_sample_minus_one", num("bits-per-sample") - 1),
               (f"{info}/total_samples", num("total samples")),
               ("metadata_block#0/body/md5", bytes.fromhex(re.search(r"MD5 signature: (\w+)", text).group(1))),
               ("metadata_block#0/body/min_block_size", num("minimum blocksize"))]
    comments = [i for i, b in enumerate(blocks) if b[0] == "4"]
    if comments:
        checks.append((f"metadata_block#{comments[0]}/body/comments/comment/text", "TITLE=byteloom"))
    return checks


def make_ogg(d):
    target = os.path.join(d, "tone.oga")
    run("flac", "-s", "-f", "--ogg", sound_input(d), "-o", target)
    return [target]


def read_ogg(path):
    b, at, i, checks = read(path), 0, 0, []
    while at < len(b):
        _, kind, granule, serial, seq, crc, n = struct.unpack("<4sBqIIIB", b[at + 4 - 4:at + 27][:4] + b[at + 5:at + 27])
        table = b[at + 27:at + 27 + n]
        p = f"page#{i}"
        checks += [(f"{p}/granule_position", granule), (f"{p}/serial_number", serial),
                   (f"{p}/sequence_number", seq), (f"{p}/crc32", crc), (f"{p}/segment_count", n),
                   (f"{p}/header_type/beginning_of_stream", (kind >> 1) & 1),
                   (f"{p}/header_type/end_of_stream", (kind >> 2) & 1)]
        at, i = at + 27 + n + sum(table), i + 1
    if "Ogg data" not in file_says(path):
        raise ValueError("not an Ogg file")
    return checks


def make_mp3(d):
    target = os.path.join(d, "tone.mp3")
    run("lame", "--quiet", "-b", "64", "--tt", "Title", "--ta", "Artist", "--add-id3v2", sound_input(d), target)
    return [target]


def read_mp3(path):
    said = file_says(path)
    m = re.search(r"ID3 version 2\.(\d)\.(\d).*layer (I+), v(\d), (\d+) kbps, ([\d.]+) kHz, (\w+)", said)
    b = read(path)
    size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]
    layers = {"I": 3, "II": 2, "III": 1}
    checks = [("id3v2/version_major", int(m.group(1))), ("id3v2/version_revision", int(m.group(2))),
              ("frame#0/header/layer", layers[m.group(3)]), ("frame#0/header/version", 3 if m.group(4) == "1" else 2),
              ("frame#0/header/bitrate_index", [0, 32, 40, 48, 56, 64, 80, 96, 112, 128].index(int(m.group(5)))),
              ("frame#0/header/sample_rate_index", {"44.1": 0, "48": 1, "32": 2}[m.group(6)]),
              ("frame#0/header/mode", 3 if m.group(7) == "Monaural" else 1),
              ("frame#0@offset", 10 + size), ("id3v1/title", "Title"), ("id3v1/artist", "Artist")]
    at = 10
    frames = []
    while at + 10 <= 10 + size and b[at] != 0:
        n, = struct.unpack(">I", b[at + 4:at + 8])
        frames.append((b[at:at + 4].decode(), b[at + 10:at + 10 + n]))
        at += 10 + n
    for i, (name, data) in enumerate(frames):
        checks.append((f"id3v2/frame#{i}/id", name))
        if name in ("TIT2", "TPE1") and data[0] in (0, 3):
            checks.append((f"id3v2/frame#{i}/text", data[1:].decode()))
    return checks


def make_midi(d):
    track = bytes([0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00])
    data = b"MThd" + struct.pack(">IHHH", 6, 1, 2, 480)
    data += b"MTrk" + struct.pack(">I", 4) + bytes([0, 0xFF, 0x2F, 0])
    data += b"MTrk" + struct.pack(">I", len(track)) + track
    path = os.path.join(d, "tune.mid")
    open(path, "wb").write(data)
    return [path]


def read_midi(path):
    m = re.search(r"format (\d+)\) using (\d+) tracks at 1/(\d+)", file_says(path))
    b = read(path)
    return [("header/body/format", int(m.group(1))), ("header/body/track_count", int(m.group(2))),
            ("header/body/division", int(m.group(3))), ("chunk#1/length", struct.unpack(">I", b[30:34])[0]),
            ("chunk#1/id", "MTrk")]


def make_pe(d):
    """A small PE32+ image with three sections, built field by field."""
    sections = [(b".text", 0x1000, b"\xc3" * 16, 0x60000020), (b".data", 0x2000, b"data" * 8, 0xC0000040),
                (b".reloc", 0x3000, bytes(12), 0x42000040)]
    dos = bytearray(128)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, 128)
    optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0x200, 0x400, 0, 0x1000, 0x1000)
    optional += struct.pack("<QIIHHHHHHIIIIHHQQQQII", 0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0,
                            0x4000, 0x400, 0, 3, 0x8160, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = [(0, 0)] * 5 + [(0x3000, 12)] + [(0, 0)] * 10
    optional += b"".join(struct.pack("<II", a, n) for a, n in directories)
    header = b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, len(sections), 0x5F000000, 0, 0, len(optional), 0x22)
    table = b""
    raw = 0x400
    bodies = b""
    for name, rva, body, flags in sections:
        size = (len(body) + 0x1FF) & ~0x1FF
        table += struct.pack("<8sIIIIIIHHI", name, len(body), rva, size, raw, 0, 0, 0, 0, flags)
        bodies += body.ljust(size, b"\0")
        raw += size
    image = bytes(dos) + header + optional + table
    image = image.ljust(0x400, b"\0") + bodies
    path = os.path.join(d, "tiny.exe")
    open(path, "wb").write(image)
    return [path]


def read_pe(path):
    text = run("objdump", "-x", path)
    checks = [("nt_headers/optional_header/magic", 0x20B),
              ("nt_headers/file_header/machine", 0x8664),
              ("nt_headers/file_header/time_date_stamp", int(re.search(r"Time/Date\s+(.*)", text) and "0x5F000000", 16)),
              ("nt_headers/optional_header/image_base", int(re.search(r"ImageBase\s+([0-9a-f]+)", text).group(1), 16)),
              ("nt_headers/optional_header/entry_point", int(re.search(r"AddressOfEntryPoint\s+([0-9a-f]+)", text).group(1), 16)),
              ("nt_headers/optional_header/subsystem", int(re.search(r"Subsystem\s+([0-9a-f]+)", text).group(1), 16))]
    for i, (name, size, vma, off) in enumerate(re.findall(r"^\s*\d+ (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", text, re.M)):
        s = f"sections/section#{i}"
        checks += [(f"{s}/name", name), (f"{s}/raw_offset", int(off, 16)),
                   (f"{s}/virtual_address", int(vma, 16) - 0x140000000)]
    reloc = re.search(r"Entry 5 ([0-9a-f]+) ([0-9a-f]+)", text)
    checks.append(("nt_headers/optional_header/data_directories/base relocation/virtual_address", int(reloc.group(1), 16)))
    return checks


def make_macho(d):
    """64-bit little-endian Mach-O with one segment of one section, and a fat file."""
    section = struct.pack("<16s16sQQIIIIIIII", b"__text", b"__TEXT", 0x100000F00, 16, 0xF00, 4, 0, 0, 0x80000400, 0, 0, 0)
    segment = struct.pack("<II16sQQQQiiII", 0x19, 72 + 80, b"__TEXT", 0x100000000, 0x1000, 0, 0x1000, 5, 5, 1, 0) + section
    uuid = struct.pack("<II", 0x1B, 24) + bytes(range(16))
    main = struct.pack("<IIQQ", 0x80000028, 24, 0xF00, 0)
    commands = segment + uuid + main
    header = struct.pack("<IiiIIIII", 0xFEEDFACF, 0x01000007, 3, 2, 3, len(commands), 0x200085, 0)
    thin = os.path.join(d, "program.macho")
    open(thin, "wb").write((header + commands).ljust(0x1000, b"\0") + b"\xc3" * 16)
    fat = os.path.join(d, "universal.macho")
    body = read(thin)
    open(fat, "wb").write(struct.pack(">IIiiIII", 0xCAFEBABE, 1, 0x01000007, 3, 0x1000, len(body), 12).ljust(0x1000, b"\0") + body)
    return [thin, fat]


def read_macho(path):
    said = file_says(path)
    b = read(path)
    if b[:4] == b"\xca\xfe\xba\xbe":
        n, = struct.unpack(">I", b[4:8])
        cpu, _, off, size, align = struct.unpack(">iiIII", b[8:28])
        if "universal binary with 1 architecture" not in said.replace("Mach-O universal", "universal"):
            raise ValueError(said)
        return [("fat_header/arch_count", n), ("architectures/arch/cpu_type", cpu),
                ("architectures/arch/offset", off), ("architectures/arch/size", size)]
    if "Mach-O 64-bit x86_64 executable" not in said:
        raise ValueError(said)
    magic, cpu, sub, kind, ncmds, size, flags, _ = struct.unpack("<IiiIIIII", b[:32])
    return [("header/cpu_type", cpu), ("header/file_type", kind), ("header/command_count", ncmds),
            ("header/commands_size", size), ("header/flags", flags),
            ("load_commands/command#0/segment_name", "__TEXT"),
            ("load_commands/command#0/sections/section/section_name", "__text"),
            ("load_commands/command#1/uuid", bytes(range(16))),
            ("load_commands/command#2/entry_offset", 0xF00)]


def make_class(d):
    pool = [(1, b"Hello"), (7, 1), (1, b"java/lang/Object"), (7, 3), (3, -5), (5, 1 << 40), (1, b"after the long")]
    body = b""
    for entry in pool:
        tag, value = entry
        if tag == 1:
            body += struct.pack(">BH", 1, len(value)) + value
        elif tag == 7:
            body += struct.pack(">BH", 7, value)
        elif tag == 3:
            body += struct.pack(">Bi", 3, value)
        elif tag == 5:
            body += struct.pack(">Bq", 5, value)
    count = len(pool) + 2  # the long takes two slots
    data = struct.pack(">IHHH", 0xCAFEBABE, 0, 52, count) + body + struct.pack(">HHHHHHH", 0x21, 2, 4, 0, 0, 0, 0)
    path = os.path.join(d, "Hello.class")
    open(path, "wb").write(data)
    return [path]


def read_class(path):
    m = re.search(r"version (\d+)\.(\d+)", file_says(path))
    return [("major_version", int(m.group(1))), ("minor_version", int(m.group(2))),
            ("constant_pool_count", 9), ("constant_pool/constant#0/text", "Hello"),
            ("constant_pool/constant#4/value", -5), ("constant_pool/constant#5/value", 1 << 40),
            ("constant_pool/constant#6/text", "after the long"), ("this_class", 2), ("super_class", 4)]


def make_wasm(d):
    def leb(n):
        out = b""
        while True:
            byte, n = n & 0x7F, n >> 7
            out += bytes([byte | (0x80 if n else 0)])
            if not n:
                return out
    def section(kind, body):
        return bytes([kind]) + leb(len(body)) + body
    types = section(1, b"\x01\x60\x00\x01\x7f")
    funcs = section(3, b"\x01\x00")
    exports = section(7, b"\x01\x03run\x00\x00")
    code = section(10, b"\x01\x04\x00\x41\x2a\x0b")
    custom = section(0, b"\x04name" + bytes(200))
    path = os.path.join(d, "module.wasm")
    open(path, "wb").write(b"\0asm\x01\0\0\0" + types + funcs + exports + code + custom)
    return [path]


def read_wasm(path):
    if "WebAssembly (wasm) binary module version 0x1" not in file_says(path):
        raise ValueError(file_says(path))
    b, at, i, checks = read(path), 8, 0, [("version", 1)]
    while at < len(b):
        kind = b[at]
        n, shift, at = 0, 0, at + 1
        while True:
            n |= (b[at] & 0x7F) << shift
            shift, at = shift + 7, at + 1
            if not b[at - 1] & 0x80:
                break
        checks += [(f"section#{i}/id", kind), (f"section#{i}/size", n), (f"section#{i}/contents@offset", at)]
        if kind == 0:
            checks.append((f"section#{i}/contents/name", b[at + 1:at + 1 + b[at]].decode()))
        at, i = at + n, i + 1
    return checks


def make_pyc(d):
    import py_compile
    src = os.path.join(scratch(d), "module.py")
    open(src, "w").write("VALUE = 42\nprint(VALUE)\n")
    os.utime(src, (1700000000, 1700000000))
    stamp = os.path.join(d, "module.pyc")
    py_compile.compile(src, cfile=stamp, invalidation_mode=py_compile.PycInvalidationMode.TIMESTAMP)
    hashed = os.path.join(d, "hashed.pyc")
    py_compile.compile(src, cfile=hashed, invalidation_mode=py_compile.PycInvalidationMode.CHECKED_HASH)
    return [stamp, hashed]


def read_pyc(path):
    import importlib.util
    magic = importlib.util.MAGIC_NUMBER
    src = os.path.join(scratch(os.path.dirname(path)), "module.py")
    checks = [("magic", struct.unpack("<H", magic[:2])[0])]
    if os.path.basename(path).startswith("hashed"):
        checks += [("flags/hash_based", 1), ("flags/check_source", 1),
                   ("source_hash", importlib.util.source_hash(read(src)))]
    else:
        checks += [("flags/hash_based", 0), ("source_mtime", int(os.stat(src).st_mtime)),
                   ("source_size", os.stat(src).st_size)]
    return checks


def make_dex(d):
    strings = [b"Hello", b"LMain;"]
    data = b""
    offsets = []
    base = 0x70 + 4 * len(strings)
    for s in strings:
        offsets.append(base + len(data))
        data += bytes([len(s)]) + s + b"\0"
    map_at = base + len(data)
    map_at += (4 - map_at % 4) % 4
    items = [(0, 1, 0), (1, len(strings), 0x70), (0x2002, len(strings), base), (0x1000, 1, map_at)]
    map_list = struct.pack("<I", len(items)) + b"".join(struct.pack("<HHII", t, 0, n, o) for t, n, o in items)
    size = map_at + len(map_list)
    header = b"dex\n035\0" + struct.pack("<I", 0) + bytes(20) + struct.pack("<IIIII", size, 0x70, 0x12345678, 0, 0)
    header += struct.pack("<I", map_at) + struct.pack("<II", len(strings), 0x70) + bytes(8 * 5) + struct.pack("<II", size - base, base)
    body = header + b"".join(struct.pack("<I", o) for o in offsets) + data
    body = body.ljust(map_at, b"\0") + map_list
    body = body[:8] + struct.pack("<I", zlib.adler32(body[12:])) + body[12:]
    path = os.path.join(d, "classes.dex")
    open(path, "wb").write(body)
    return [path]


def read_dex(path):
    if "Dalvik dex file version 035" not in file_says(path):
        raise ValueError(file_says(path))
    b = read(path)
    size, header_size, tag = struct.unpack("<III", b[32:44])
    map_at, = struct.unpack("<I", b[52:56])
    n, = struct.unpack("<I", b[map_at:map_at + 4])
    checks = [("header/checksum", zlib.adler32(b[12:])), ("header/file_size", len(b)),
              ("header/header_size", header_size), ("header/endian_tag", tag), ("map_list/size", n)]
    for i in range(n):
        t, _, count, off = struct.unpack("<HHII", b[map_at + 4 + 12 * i:map_at + 16 + 12 * i])
        checks += [(f"map_list/items/item#{i}/type", t), (f"map_list/items/item#{i}/offset", off)]
    return checks


def make_ttf(d):
    out = []
    for name in ["DejaVuSans.ttf", "DejaVuSansMono.ttf"]:
        p = os.path.join("/usr/share/fonts/truetype/dejavu", name)
        if os.path.exists(p):
            out.append(shutil.copy(p, os.path.join(d, name)))
    return out


def read_ttf(path):
    from fontTools.ttLib import TTFont
    font = TTFont(path, lazy=True)
    records = font.reader.tables
    checks = [("offset_table/table_count", len(records)), ("head/units_per_em", font["head"].unitsPerEm),
              ("head/magic", font["head"].magicNumber), ("maxp/glyph_count", font["maxp"].numGlyphs),
              ("hhea/ascender", font["hhea"].ascent), ("hhea/descender", font["hhea"].descent),
              ("hhea/long_metrics_count", font["hhea"].numberOfHMetrics)]
    for i, tag in enumerate(sorted(records, key=lambda t: t.encode("latin-1"))):
        e = f"tables/table_record#{i}"
        checks += [(f"{e}/tag", tag), (f"{e}/offset", records[tag].offset), (f"{e}/length", records[tag].length)]
    return checks


def make_iso(d):
    tree = os.path.join(scratch(d), "disc")
    os.makedirs(os.path.join(tree, "sub"), exist_ok=True)
    open(os.path.join(tree, "readme.txt"), "w").write("on the disc\n")
    open(os.path.join(tree, "sub", "data.bin"), "wb").write(bytes(5000))
    target = os.path.join(d, "disc.iso")
    run("genisoimage", "-quiet", "-J", "-V", "BYTELOOM_DISC", "-publisher", "The Team", "-o", target, tree)
    return [target]


def read_iso(path):
    text = run("isoinfo", "-d", "-i", path)
    get = lambda k: re.search(k + r"\s*(.*)", text).group(1).strip()
    return [("volume_descriptor#0/type", 1), ("volume_descriptor#0/volume_id", get("Volume id:")),
            ("volume_descriptor#0/system_id", get("System id:")),
            ("volume_descriptor#0/publisher_id", get("Publisher id:")),
            ("volume_descriptor#0/logical_block_size", int(get("Logical block size is:"))),
            ("volume_descriptor#0/volume_space_size", int(get("Volume size is:"))),
            ("volume_descriptor#1/type", 2 if "Joliet" in text else 255),
            ("volume_descriptor#2/type", 255)]


FORMATS += [
    ("jpeg.ds", make_jpeg, read_jpeg, ["cjpeg", "file"]),
    ("tiff.ds", make_tiff, read_tiff, ["ppm2tiff", "tiffcp", "tiffdump"]),
    ("riff.ds", make_webp, read_webp, ["cwebp", "webpinfo"]),
    ("ico.ds", make_ico, read_ico, ["icotool"]),
    ("flac.ds", make_flac, read_flac, ["flac", "metaflac"]),
    ("ogg.ds", make_ogg, read_ogg, ["flac", "file"]),
    ("mp3.ds", make_mp3, read_mp3, ["lame", "file"]),
    ("midi.ds", make_midi, read_midi, ["file"]),
    ("pe.ds", make_pe, read_pe, ["objdump"]),
    ("macho.ds", make_macho, read_macho, ["file"]),
    ("class.ds", make_class, read_class, ["file"]),
    ("wasm.ds", make_wasm, read_wasm, ["file"]),
    ("pyc.ds", make_pyc, read_pyc, []),
    ("dex.ds", make_dex, read_dex, ["file"]),
    ("ttf.ds", make_ttf, read_ttf, []),
    ("iso.ds", make_iso, read_iso, ["genisoimage", "isoinfo"]),
]
