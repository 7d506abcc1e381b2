local text = "the quick brown fox jumps over the lazy dog"
local n = 0
for i = 0, 1000000 - 1 do
  local word = string.sub(text, i % 30 + 1, i % 30 + 5)
  local key = "k" .. i
  if string.upper(word) == "QUICK" then n = n + 1 end
  n = n + #key + (string.find(text, "z", 1, true) - 1)
end
print(n)
