s = ""
for i in range(30000):
    s += str(i)
print(len(s))
