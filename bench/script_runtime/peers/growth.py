s = ""
for i in range(32000):
    s += str(i)
print(len(s))
