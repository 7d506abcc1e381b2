local s = ""
for i = 0, 30000 - 1 do
  s = s .. i
end
print(#s)
