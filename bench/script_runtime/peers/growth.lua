local s = ""
for i = 0, 32000 - 1 do
  s = s .. i
end
print(#s)
