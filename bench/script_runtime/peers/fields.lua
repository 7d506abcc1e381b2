local p = {x = 3, y = 4, z = 5}
local s = 0
for i = 0, 5000000 - 1 do
  s = (s + p.x * p.y + p.z + i) % 1000003
end
print(s)
