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
