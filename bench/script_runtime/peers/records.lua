-- Reads the four-field records of the file named by the first argument
-- into a list of record tables and sums their fields.
local f = assert(io.open(arg[1], "rb"))
local data = f:read("a")
f:close()
local records = {}
local total = 0
local pos = 1
while pos <= #data do
  local record = {}
  record.id, pos = string.unpack("<I4", data, pos)
  record.kind, pos = string.unpack("<I2", data, pos)
  record.flags, pos = string.unpack("B", data, pos)
  record.level, pos = string.unpack("B", data, pos)
  records[#records + 1] = record
  total = (total + record.id + record.kind + record.flags + record.level) % 1000003
end
print(total)
