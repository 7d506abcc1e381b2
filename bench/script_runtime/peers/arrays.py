n = 1000000
a = [None] * n
for i in range(n):
    a[i] = i
s = 0
for r in range(10):
    for i in range(n):
        s = (s + a[i]) % 1000003
print(s)
