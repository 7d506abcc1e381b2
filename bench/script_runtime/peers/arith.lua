local s = 0
for i = 0, 20000000 - 1 do
  s = (s * 31 + i) % 1000003
end
print(s)
