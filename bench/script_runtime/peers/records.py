# Reads the four-field records of the file named by the first argument
# into a list of record objects and sums their fields.
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
records = []
total = 0
pos = 0
while pos < len(data):
    record = {}
    (record["id"],) = struct.unpack_from("<I", data, pos)
    (record["kind"],) = struct.unpack_from("<H", data, pos + 4)
    (record["flags"],) = struct.unpack_from("B", data, pos + 6)
    (record["level"],) = struct.unpack_from("B", data, pos + 7)
    pos += 8
    records.append(record)
    total = (total + record["id"] + record["kind"] + record["flags"] + record["level"]) % 1000003
print(total)
