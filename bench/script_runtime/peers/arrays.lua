local n = 1000000
local a = {}
for i = 0, n - 1 do
  a[i] = i
end
local s = 0
for r = 0, 10 - 1 do
  for i = 0, n - 1 do
    s = (s + a[i]) % 1000003
  end
end
print(s)
