local function mix(a, b)
  return (a * 3 + b) % 1000003
end
local s = 0
for i = 0, 5000000 - 1 do
  s = mix(s, i)
end
print(s)
