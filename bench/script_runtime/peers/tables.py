t = {}
for i in range(200000):
    t[i * 7] = i
    t["k" + str(i)] = i
s = 0
for r in range(10):
    for i in range(200000):
        s = (s + t[i * 7] + t["k" + str(i)]) % 1000003
print(s)
