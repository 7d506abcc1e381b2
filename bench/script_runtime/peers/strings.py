text = "the quick brown fox jumps over the lazy dog"
n = 0
for i in range(1000000):
    word = text[i % 30:i % 30 + 5]
    key = "k" + str(i)
    if word.upper() == "QUICK":
        n += 1
    n += len(key) + text.find("z", 0)
print(n)
