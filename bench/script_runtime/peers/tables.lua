local t = {}
for i = 0, 200000 - 1 do
  t[i * 7] = i
  t["k" .. i] = i
end
local s = 0
for r = 0, 10 - 1 do
  for i = 0, 200000 - 1 do
    s = (s + t[i * 7] + t["k" .. i]) % 1000003
  end
end
print(s)
